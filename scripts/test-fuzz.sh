#!/usr/bin/env bash
# A bounded fuzz run from the reading table's files, the scene images and files of 32 to
# 64 KiB at every origin, with a fixed seed so that a run repeats; any finding (a crash,
# a broken promise, a pixel the target's own decoder disagrees with) fails the test run.
# Inputs go up to 64 KiB, so they cross the reader's 32 KiB blocks. Long runs by hand.
# Needs an X display (scripts/test.sh provides one).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib.sh

ensure_display
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
seeds=build-fuzz/ci-seeds
rm -rf "$seeds" && mkdir -p "$seeds"
build-fuzz/tests/fuzz/write_seeds "$seeds"
# The sanitizers' settings of the asan test preset: leak checks on, Mesa's own leaks
# suppressed, undefined behaviour fatal.
export ASAN_OPTIONS=detect_leaks=1
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# The target skips valid headers that ask for more than the input could fill (above 64 KiB
# and 128 bytes for each input byte: 8 MiB at most), so no single allocation needs 64 MiB:
# one that large means a size went wrong, and is a finding.
build-fuzz/tests/fuzz/tga_fuzz -seed=1 -runs=50000 -max_total_time=100 -max_len=65536 \
  -timeout=10 -malloc_limit_mb=64 -artifact_prefix=build-fuzz/ -print_final_stats=1 "$seeds" \
  2>build-fuzz/fuzz.log || {
  tail -n 60 build-fuzz/fuzz.log >&2
  echo "fuzz run: a finding; the input is in build-fuzz/ (crash-*, leak-*, timeout-*)" >&2
  exit 1
}
grep -E '^(Done|stat::number_of_executed_units)' build-fuzz/fuzz.log
