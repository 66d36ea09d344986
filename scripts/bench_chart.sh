#!/usr/bin/env bash
# Draws the benchmark's CSV (tga_bench --csv FILE) as a PNG chart with gnuplot: for each
# memory regime, the median time a file of loadTga and each peer decoder on every file set,
# on a log scale. Installs gnuplot (gnuplot-nox) when it is missing.
# Usage: scripts/bench_chart.sh <results.csv> <chart.png>
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib.sh
[ $# -eq 2 ] || {
  echo "usage: $0 <results.csv> <chart.png>" >&2
  exit 2
}
csv=$1
png=$2
ensure_packages gnuplot-nox

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

decoders=(loadTga stb_image SOIL DevIL FreeImage)
# One table per regime: a row per file set, a column per decoder, in the CSV's order. The
# CSV quotes its text fields; none holds a quote, so splitting on '","' and ',' is enough.
for regime in repeated "first load"; do
  awk -v regime="$regime" -v decoders="${decoders[*]}" '
    BEGIN { FS = ","; n = split(decoders, names, " ") }
    NR == 1 { next }
    {
      line = $0
      # regime, workload (may hold commas), then the rest unquoted or quoted
      match(line, /^"[^"]*"/); r = substr(line, 2, RLENGTH - 2); line = substr(line, RLENGTH + 2)
      match(line, /^"[^"]*"/); w = substr(line, 2, RLENGTH - 2); line = substr(line, RLENGTH + 2)
      split(line, f, ",")
      m = f[3]; gsub(/"/, "", m)
      if (r != regime) next
      if (!(w in seen)) { seen[w] = 1; order[++sets] = w }
      value[w, m] = f[6]
    }
    END {
      for (i = 1; i <= sets; ++i) {
        w = order[i]
        label = w
        sub(/ \(24\/32-bit, raw\/RLE photo\)/, "", label)
        sub(/uncompressed/, "raw", label)
        printf "\"%s\"", label
        for (j = 1; j <= n; ++j) {
          v = ((w, names[j]) in value) ? value[w, names[j]] : "NaN"
          printf " %s", v
        }
        printf "\n"
      }
    }' "$csv" >"$work/${regime// /_}.dat"
done
[ -s "$work/repeated.dat" ] || [ -s "$work/first_load.dat" ] || {
  echo "$csv: no loadTga or peer figures" >&2
  exit 1
}

rows=$(wc -l <"$work/repeated.dat")
[ "$rows" -gt 0 ] || rows=$(wc -l <"$work/first_load.dat")
width=$((400 + rows * 70))
cat >"$work/chart.gp" <<EOG
set terminal pngcairo size $width,1100 font "DejaVu Sans,11"
set output "$png"
set multiplot layout 2,1 title "TGA load time a file, median (lower is better)"
set style data histograms
set style histogram clustered gap 1
set style fill solid 0.9 border -1
set boxwidth 0.9
set logscale y
set format y "%g"
set ylabel "milliseconds a file (log scale)"
set grid ytics
set key outside right top
set xtics rotate by -35 noenhanced
set datafile missing "NaN"
set title "repeated: malloc as it comes, so a load reuses freed memory"
plot "$work/repeated.dat" using 2:xtic(1) title "loadTga" lc rgb "#1b5e20", \\
  "" using 3 title "stb\\\\_image" lc rgb "#1f77b4", "" using 4 title "SOIL" lc rgb "#ff7f0e", \\
  "" using 5 title "DevIL" lc rgb "#9467bd", "" using 6 title "FreeImage" lc rgb "#8c564b"
set title "first load: every buffer a fresh mapping, as for a texture loaded once"
plot "$work/first_load.dat" using 2:xtic(1) title "loadTga" lc rgb "#1b5e20", \\
  "" using 3 title "stb\\\\_image" lc rgb "#1f77b4", "" using 4 title "SOIL" lc rgb "#ff7f0e", \\
  "" using 5 title "DevIL" lc rgb "#9467bd", "" using 6 title "FreeImage" lc rgb "#8c564b"
unset multiplot
EOG
gnuplot "$work/chart.gp"
echo "chart: $png"
