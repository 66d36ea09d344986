#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors, and runs every test
# through ctest: the normal build, a sanitizer build, a bounded fuzz run, then the
# Windows build under Wine. Starts its own virtual X display when there is none.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib.sh

# Test tools, Mesa's EGL (the suites' EGL contexts), the fuzzing toolchain, and the peer
# decoders the benchmark builds against.
# Clang, its runtime (libFuzzer, the sanitizers) and clang-format are one version, named
# explicitly, so that the formatting check and the fuzz build do not follow the default.
TEST_PACKAGES="libgtest-dev libegl-dev libegl-mesa0 clang-14 clang-format-14 libclang-rt-14-dev
  libtsan2 valgrind imagemagick libglew-dev libepoxy-dev python3-glad
  libsoil-dev libdevil-dev libfreeimage-dev"
# shellcheck disable=SC2086
ensure_packages $BUILD_PACKAGES $TEST_PACKAGES

jobs=$(nproc)

echo "== formatting"
files=$(git ls-files '*.cpp' '*.h')
# shellcheck disable=SC2086
if ! clang-format-14 --dry-run --Werror $files; then
  echo "clang-format: the files above are not formatted (run clang-format-14 -i on them)" >&2
  exit 1
fi

ensure_display

echo "== build"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWARNINGS_AS_ERRORS=ON -DBUILD_TESTING=ON >/dev/null
cmake --build build -j"$jobs"

# The same suite built with AddressSanitizer and UndefinedBehaviorSanitizer. Leaks of
# Mesa's own driver are suppressed by tests/lsan.supp; leak checking stays on.
echo "== sanitizer build and tests"
export ASAN_OPTIONS=detect_leaks=1
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWARNINGS_AS_ERRORS=ON -DBUILD_TESTING=ON \
  -DSANITIZE=ON -DBUILD_BENCHMARKS=OFF >/dev/null
cmake --build build-asan -j"$jobs"
# Mesa unloads its driver before the leak check at exit, which would leave the driver's
# own leaks without a module name to suppress them by: keep it loaded (after ASan's
# runtime, which must come first).
driver=$(ls /usr/lib/*/dri/swrast_dri.so | head -n 1)
(cd build-asan &&
  LD_PRELOAD="$(gcc -print-file-name=libasan.so) $driver" ctest --output-on-failure --no-tests=error -j"$jobs")

# Loads on many threads at once, built with ThreadSanitizer: any race it reports fails the
# run. Only the threads suite: the rest is single-threaded and has its sanitizer build.
echo "== thread sanitizer build and test"
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWARNINGS_AS_ERRORS=ON -DBUILD_TESTING=ON \
  -DSANITIZE_THREAD=ON -DBUILD_BENCHMARKS=OFF >/dev/null
cmake --build build-tsan -j"$jobs" --target tga_threads_test
TSAN_OPTIONS="halt_on_error=1 exitcode=66" build-tsan/tests/tga_threads_test

# A bounded fuzz run from the reading table's files, the scene images and files of 32 to
# 64 KiB at every origin, with a fixed seed so that a run repeats; any finding (a crash,
# a broken promise, a pixel the target's own decoder disagrees with) fails the test run.
# Inputs go up to 64 KiB, so they cross the reader's 32 KiB blocks. Long runs by hand.
echo "== fuzz run"
CXX=clang++-14 cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DWARNINGS_AS_ERRORS=ON -DBUILD_FUZZERS=ON -DBUILD_TESTING=OFF -DBUILD_BENCHMARKS=OFF >/dev/null
cmake --build build-fuzz -j"$jobs" --target tga_fuzz write_seeds
seeds=build-fuzz/ci-seeds
rm -rf "$seeds" && mkdir -p "$seeds"
build-fuzz/tests/fuzz/write_seeds "$seeds"
# The target skips valid headers that ask for more than the input could fill (above 64 KiB
# and 128 bytes for each input byte: 8 MiB at most), so no single allocation needs 64 MiB:
# one that large means a size went wrong, and is a finding.
build-fuzz/tests/fuzz/tga_fuzz -seed=1 -runs=20000 -max_total_time=100 -max_len=65536 \
  -timeout=10 -malloc_limit_mb=64 -artifact_prefix=build-fuzz/ -print_final_stats=1 "$seeds" \
  2>build-fuzz/fuzz.log || {
  tail -n 60 build-fuzz/fuzz.log >&2
  echo "fuzz run: a finding; the input is in build-fuzz/ (crash-*, leak-*, timeout-*)" >&2
  exit 1
}
grep -E '^(Done|stat::number_of_executed_units)' build-fuzz/fuzz.log
unset ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS

echo "== tests"
cd build
ctest --output-on-failure --no-tests=error -j"$jobs"

# The Windows build of the demo and the loader, and its tests under Wine.
echo "== Windows"
cd ..
scripts/test-windows.sh
