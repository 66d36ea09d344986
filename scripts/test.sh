#!/usr/bin/env bash
# Installs what is missing, checks the formatting, builds with warnings as errors and runs
# every test through ctest: the plain build's first, so that its result comes before any
# other build starts; then the sanitizer builds, a bounded fuzz run, the Debian packages,
# the browser tests (Emscripten and headless Chromium) and the Windows build under Wine.
# Each variant is a preset of CMakePresets.json (cmake --workflow --preset NAME runs one by
# hand). Starts its own virtual X display when there is none.
# CMAKE_BUILD_PARALLEL_LEVEL and CTEST_PARALLEL_LEVEL set the jobs (default: one a core).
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

echo "== formatting"
files=$(git ls-files '*.cpp' '*.h')
# shellcheck disable=SC2086
if ! clang-format-14 --dry-run --Werror $files; then
  echo "clang-format: the files above are not formatted (run clang-format-14 -i on them)" >&2
  exit 1
fi

scripts/test-docs.sh

ensure_display

echo "== build and tests"
test_preset default

# The same suites built with AddressSanitizer and UndefinedBehaviorSanitizer, with Mesa's
# driver preloaded (cmake/asan_tests.cmake). Leaks of Mesa's own driver are suppressed by
# tests/lsan.supp; leak checking stays on.
echo "== sanitizer build and tests"
test_preset asan

# Loads on many threads at once, built with ThreadSanitizer: any race it reports fails the
# run. Only the threads suite: the rest is single-threaded and has its sanitizer build.
echo "== thread sanitizer build and test"
test_preset tsan

echo "== fuzz run"
scripts/test-fuzz.sh

# The loader and its suites without GL, built for i686: files past 2 GiB and 4 GiB.
echo "== i686"
scripts/test-i686.sh

# The library's Debian packages, built, checked by lintian and used from a scratch root.
echo "== Debian packages"
scripts/test-deb.sh

echo "== browser"
scripts/test-web.sh

# The Windows build of the demo and the loader, and its tests under Wine.
echo "== Windows"
scripts/test-windows.sh
