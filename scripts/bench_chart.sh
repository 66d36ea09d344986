#!/usr/bin/env bash
# Draws the benchmark's CSV (tga_bench --csv FILE) as a PNG chart with gnuplot. Installs
# gnuplot (gnuplot-nox) when it is missing.
#   --summary: one bar a kind of file (the 2048 x 2048 sets stored bottom-left, and the two
#     small-file sets), loadTga's median time over the fastest other library's, with the
#     limit no decoder passes (copying an uncompressed file's pixels, reading any other
#     file) drawn on it; readable at a README's width (the README's docs/benchmark.png).
#   otherwise: for each memory setting, the median time a file of loadTga and each other
#     library on every file set, on a log scale (docs/benchmark-detail.png).
# Usage: scripts/bench_chart.sh [--summary] <results.csv> <chart.png>
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib.sh
summary=0
if [ "${1:-}" = --summary ]; then
  summary=1
  shift
fi
[ $# -eq 2 ] || {
  echo "usage: $0 [--summary] <results.csv> <chart.png>" >&2
  exit 2
}
csv=$1
png=$2
ensure_packages gnuplot-nox

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if [ "$summary" = 1 ]; then
  # A row a kind: label, loadTga over the fastest peer, the limit over the same, the
  # fastest peer's name. The repeated setting (a program that loads textures over and over).
  awk '
    BEGIN { FS = "," }
    NR == 1 { next }
    {
      line = $0
      match(line, /^"[^"]*"/); r = substr(line, 2, RLENGTH - 2); line = substr(line, RLENGTH + 2)
      match(line, /^"[^"]*"/); w = substr(line, 2, RLENGTH - 2); line = substr(line, RLENGTH + 2)
      split(line, f, ",")
      m = f[3]; gsub(/"/, "", m); role = f[4]; ms = f[6] + 0
      if (r != "repeated") next
      if (w !~ /^2048x2048 (24|32)-bit (uncompressed|RLE photo|RLE flat)$/ && w !~ /^2000 x /) next
      if (!(w in seen)) { seen[w] = 1; order[++sets] = w }
      if (role == "loadTga") ours[w] = ms
      if (role == "peer" && (!(w in peer) || ms < peer[w])) { peer[w] = ms; fastest[w] = m }
      # What no decoder passes: copying the pixels of an uncompressed file (a warm copy of
      # that many bytes), reading any other file (run-length ones, the small-file sets).
      if (w ~ /uncompressed/ ? m == "memcpy warm" : m == "read" || m == "read+malloc") limit[w] = ms
    }
    END {
      for (i = sets; i >= 1; --i) {
        w = order[i]
        if (!(w in ours) || !(w in peer)) continue
        label = w
        sub(/^2048x2048 /, "", label)
        sub(/ \(24\/32-bit, raw\/RLE photo\)/, " files", label)
        sub(/uncompressed/, "raw", label)
        printf "\"%s\" %.4f %s \"%s\"\n", label, ours[w] / peer[w],
               (w in limit) ? sprintf("%.4f", limit[w] / peer[w]) : "NaN", fastest[w]
      }
    }' "$csv" >"$work/summary.dat"
  [ -s "$work/summary.dat" ] || {
    echo "$csv: no loadTga and peer figures in the repeated setting" >&2
    exit 1
  }
  rows=$(wc -l <"$work/summary.dat")
  cat >"$work/summary.gp" <<EOG
set terminal pngcairo size 860,$((190 + rows * 44)) font "DejaVu Sans,13"
set output "$png"
set title "loadTga's time over the fastest other library's (below 1: faster)" noenhanced
set datafile missing "NaN"
set logscale x
set xrange [0.006:4]
set xtics ("0.01" 0.01, "0.02" 0.02, "0.05" 0.05, "0.1" 0.1, "0.2" 0.2, "0.5" 0.5, "1" 1, "2" 2)
set yrange [-0.7:$rows - 0.3]
set ytics scale 0 noenhanced
set grid xtics
set key below left Left reverse samplen 1.5
set style fill solid 0.85 border -1
set arrow from 1, graph 0 to 1, graph 1 nohead lc rgb "#555555" dt 2
plot "$work/summary.dat" using (sqrt(0.006 * \$2)):0:(0.006):2:(\$0 - 0.32):(\$0 + 0.32):ytic(1) \
       with boxxyerror lc rgb "#1b5e20" title "loadTga (2048 x 2048 files, and sets of small ones)", \
     "" using (\$3 > \$2 ? \$3 : \$2):0:(sprintf(" %.2f (%s)", \$2, strcol(4))) \
       with labels left offset 1.2,0 \
       noenhanced font ",11" notitle, \
     "" using 3:0 with points pt 9 ps 2.2 lc rgb "#d62728" \
       title "limit: copying a raw file's pixels, reading other files"
EOG
  gnuplot "$work/summary.gp"
  echo "chart: $png"
  exit 0
fi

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
set label 1 "No DevIL bar: DevIL refuses right-to-left (bottom-right) files. DevIL and FreeImage skip the blue/red swap the others do." at screen 0.01, screen 0.015 noenhanced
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
