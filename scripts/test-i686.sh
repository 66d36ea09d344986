#!/usr/bin/env bash
# The loader and its suites that need no GL context, built for i686 (g++ -m32) and run:
# 32-bit offsets would stop files at 2 GiB (tga_large_file_test reads past 4 GiB), and
# sizes computed in 32 bits would show in the reading table and the reading faults. The
# machine has no 32-bit GL, X or GoogleTest libraries: the loader links none (it finds GL at
# run time), and GoogleTest is compiled here from Debian's sources (libgtest-dev). The GL
# suites run in the 64-bit builds only. Builds into build-i686/; a minute or two.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib.sh

ensure_packages g++-multilib libgtest-dev libstb-dev
gtest=/usr/src/googletest/googletest
out=build-i686
mkdir -p "$out"

flags=(-m32 -std=c++17 -O1 -Wall -Wextra -Wpedantic -Wshadow -Werror -I. -Itexture
  -I"$gtest/include" -DGL_GLEXT_PROTOTYPES)
loader=()
for source in texture/*.cpp; do
  case $source in *platform_windows.cpp | *platform_web.cpp) ;; *) loader+=("$source") ;; esac
done
support=(tests/support/tga_bytes.cpp tests/support/temp_folder.cpp tests/support/tga_reference.cpp
  tests/support/tga_read_cases.cpp tests/support/guarded_buffer.cpp tools/tga_writer.cpp)
suites=(tga_no_context_test tga_read_faults_test tga_large_file_test tga_file_size_test
  tga_decode_differential_test tga_any_kind_test)

# Each source into an object of its own, CMAKE_BUILD_PARALLEL_LEVEL at once; the loader as
# CMake builds it (64-bit offsets, no exceptions or RTTI).
compile() {
  local source=$1 object
  object=$out/$(echo "$1" | tr '/' '_').o
  shift
  g++ "$@" -c "$source" -o "$object"
}
export -f compile
export out
jobs=$CMAKE_BUILD_PARALLEL_LEVEL
printf '%s\n' "${loader[@]}" | xargs -P "$jobs" -I{} bash -c 'compile "$@"' _ {} \
  "${flags[@]}" -D_FILE_OFFSET_BITS=64 -DTGA_LOADER_BUILDING -fno-exceptions -fno-rtti
printf '%s\n' "${support[@]}" "${suites[@]/#/tests/}" | sed 's/_test$/_test.cpp/' |
  xargs -P "$jobs" -I{} bash -c 'compile "$@"' _ {} "${flags[@]}"
compile "$gtest/src/gtest-all.cc" -m32 -std=c++17 -O1 -I"$gtest" -I"$gtest/include" &
compile "$gtest/src/gtest_main.cc" -m32 -std=c++17 -O1 -I"$gtest/include" &
wait

objects() { for source in "$@"; do echo "$out/$(echo "$source" | tr '/' '_').o"; done; }
mapfile -t common < <(objects "${loader[@]}" "${support[@]}" "$gtest/src/gtest-all.cc" \
  "$gtest/src/gtest_main.cc")
failed=0
for suite in "${suites[@]}"; do
  g++ -m32 -o "$out/$suite" "$(objects "tests/$suite.cpp")" "${common[@]}" -ldl -lpthread
  echo "== i686 $suite"
  "$out/$suite" --gtest_brief=1 || failed=1
done
exit $failed
