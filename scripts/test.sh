#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors, and runs every test
# through ctest. Starts its own virtual X display when there is none.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib.sh

# Test tools, the fuzzing toolchain, and the peer decoders the benchmark builds against.
TEST_PACKAGES="libgtest-dev clang-format clang libclang-rt-14-dev valgrind xdotool imagemagick
  libbenchmark-dev libstb-dev libsoil-dev libdevil-dev libfreeimage-dev"
# shellcheck disable=SC2086
ensure_packages $BUILD_PACKAGES $TEST_PACKAGES

jobs=$(nproc)

echo "== formatting"
files=$(git ls-files '*.cpp' '*.h')
# shellcheck disable=SC2086
if ! clang-format --dry-run --Werror $files; then
  echo "clang-format: the files above are not formatted (run clang-format -i on them)" >&2
  exit 1
fi

ensure_display

echo "== build"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWARNINGS_AS_ERRORS=ON >/dev/null
cmake --build build -j"$jobs"

echo "== tests"
cd build
ctest --output-on-failure -j"$jobs"
