#!/usr/bin/env bash
# The loader as other projects take it. texture/ is configured on its own, built and
# installed into a prefix in the work folder; a C99 program is built against it through
# pkg-config and a C++ program through find_package(tga_loader CONFIG), and both run on a
# real GL context. Then a parent project adds the whole tree with GLUT, GoogleTest and X11
# made unfindable: it must build the loader and nothing else, and get none of our tests.
# Usage: run.sh <repository root> <work folder> [C++ compiler]
set -euo pipefail
root=$(realpath "$1")
work=$2
cxx=${3:-c++}
here=$root/tests/consumers
jobs=$(nproc)

# These builds are plain whichever build runs the test: no sanitizer runtime in cmake or cc.
unset LD_PRELOAD

rm -rf "$work"
mkdir -p "$work"
work=$(realpath "$work")
prefix=$work/prefix

fail() {
  echo "consumers: $*" >&2
  exit 1
}

# Runs a consumer and checks that the one line it printed is the loader's for the
# missing file.
run_consumer() {
  local program=$1 file=$2 missing=$work/missing.tga printed
  printed=$("$program" "$file" "$missing") || fail "$(basename "$program") failed"
  [ "$printed" = "File not found - $missing" ] ||
    fail "$(basename "$program") printed '$printed', not 'File not found - $missing'"
}

echo "== texture/ on its own: configure, build, install"
# The prefix given only at install time: what the installed files say must follow it.
cmake -S "$root/texture" -B "$work/library" -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWARNINGS_AS_ERRORS=ON >"$work/library.log"
cmake --build "$work/library" -j"$jobs" >>"$work/library.log"
cmake --install "$work/library" --prefix "$prefix" >>"$work/library.log"
headers=$(cd "$prefix/include" && find . -type f | sort)
[ "$headers" = "./tga_loader.h" ] || fail "installed headers are not just tga_loader.h: $headers"
pc_file=$(find "$prefix" -name tga_loader.pc)
[ -n "$pc_file" ] || fail "no tga_loader.pc installed"
[ -n "$(find "$prefix" -name libtga_loader.a)" ] || fail "no libtga_loader.a installed"
[ -n "$(find "$prefix" -name tga_loaderConfig.cmake)" ] || fail "no CMake package installed"

echo "== C99 consumer through pkg-config"
export PKG_CONFIG_PATH
PKG_CONFIG_PATH=$(dirname "$pc_file")
# shellcheck disable=SC2046 # the flags are meant to split into words
cc -std=c99 -pedantic -Wall -Wextra -Werror "$here/consumer.c" -o "$work/consumer_c" \
  $(pkg-config --cflags --libs tga_loader) $(pkg-config --cflags --libs x11)
run_consumer "$work/consumer_c" "$work/c.tga"

echo "== C++ consumer through find_package(tga_loader CONFIG)"
cmake -S "$here" -B "$work/cpp" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_PREFIX_PATH="$prefix" \
  >"$work/cpp.log"
cmake --build "$work/cpp" -j"$jobs" >>"$work/cpp.log"
run_consumer "$work/cpp/consumer_cpp" "$work/cpp.tga"

echo "== the whole tree added by a parent project"
# (--no-warn-unused-cli: nothing asking for those packages is the point.)
cmake -S "$here/parent" -B "$work/parent" --no-warn-unused-cli -DCMAKE_CXX_COMPILER="$cxx" \
  -DTEXTURE_DEMO_ROOT="$root" -DCMAKE_DISABLE_FIND_PACKAGE_GLUT=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_X11=ON >"$work/parent.log"
cmake --build "$work/parent" -j"$jobs" >>"$work/parent.log"
# Everything the build made, bookkeeping aside: the loader and the parent's own program.
built=$(cd "$work/parent" && find . -path '*/CMakeFiles' -prune -o -type f \
  \( -name '*.a' -o -name '*.so' -o -perm -u+x \) -print | sort)
expected=$(printf '%s\n' ./parent_app ./texture_demo/texture/libtga_loader.a | sort)
[ "$built" = "$expected" ] || fail "the parent's build made more than the loader:
$built"
tests=$(cd "$work/parent" && ctest -N | sed -n 's/^Total Tests: //p')
[ "$tests" = 0 ] || fail "the tree added $tests tests to the parent's ctest"
"$work/parent/parent_app" "$work/missing.tga" >/dev/null || fail "parent_app failed"

echo "consumers: all passed"
