#!/usr/bin/env bash
# The benchmark's command line: --help names every option the parser takes and exits 0;
# an unknown option exits 2; --csv writes a header and one row per regime, file set and
# measure, twelve fields each; progress goes to stderr, never into the tables on stdout.
# Usage: cli_check.sh <tga_bench> <bench.cpp> <work folder>
set -euo pipefail
bench=$1
source=$2
work=$3
rm -rf "$work"
mkdir -p "$work"

fail() {
  echo "bench cli: $*" >&2
  exit 1
}

"$bench" --help >"$work/help.txt" || fail "--help did not exit 0"
options=$(grep -o 'is("--[a-z-]*"' "$source" | sed 's/is("\(.*\)"/\1/' | sort -u)
[ -n "$options" ] || fail "no options found in $source"
for option in $options; do
  grep -q -- "^  $option\b\|, $option\b" "$work/help.txt" || fail "--help does not describe $option"
done

status=0
"$bench" --no-such-option >/dev/null 2>&1 || status=$?
[ "$status" = 2 ] || fail "an unknown option exited $status, not 2"

# One file set without small files (the top-left twin: the filter matches labels that hold
# it): ten measures (floor, four limits, loadTga, four peers) in each of the two regimes.
"$bench" --quick --small-files 0 --file "512x512 24-bit RLE flat top-left" --csv "$work/out.csv" \
  >"$work/stdout.txt" 2>"$work/stderr.txt" || fail "the run failed: $(cat "$work/stderr.txt")"
head -n 1 "$work/out.csv" | grep -q '^regime,workload,' || fail "the CSV has no header row"
rows=$(tail -n +2 "$work/out.csv" | wc -l)
[ "$rows" = 20 ] || fail "the CSV has $rows rows, not 20"
bad=$(tail -n +2 "$work/out.csv" | awk -F'","|",|,"|,' 'NF != 12' | head -n 3)
[ -z "$bad" ] || fail "CSV rows without twelve fields: $bad"
grep -q 'round 3/3' "$work/stderr.txt" || fail "no progress on stderr"
! grep -q 'round [0-9]*/' "$work/stdout.txt" || fail "progress went to stdout"
echo "bench cli: all passed"
