#!/usr/bin/env bash
# The loader as other projects take it. texture/ is configured on its own, static and then
# shared, built and installed into one prefix in the work folder, the shared build over the
# static one as a distribution's two packages would. Each install is checked (its files;
# the archive position-independent and free of the C++ runtime; the shared library's SONAME
# and exported names), and then used: a C99 program through pkg-config and through a C-only
# CMake project, and a C++ program through find_package(tga_loader 1.2 CONFIG), all run on
# a real GL context: after the static install alone, then after both, each kind by its
# own target (tga_loader::tga_loader_static, _shared) and pkg-config's --static. An option
# under its old name is taken once, with a deprecation message. Then a parent project takes
# the whole tree with FetchContent, with GLUT, GoogleTest and X11 made unfindable: it must
# build the loader and nothing else, get none of our tests, and no option of ours without
# our prefix in its cache.
# Usage: run.sh <repository root> <work folder> [C++ compiler] [C compiler]
set -euo pipefail
root=$(realpath "$1")
work=$2
cxx=${3:-c++}
cc=${4:-cc}
here=$root/tests/consumers

# These builds are plain whichever build runs the test: no sanitizer runtime in cmake or cc.
unset LD_PRELOAD

rm -rf "$work"
mkdir -p "$work"
work=$(realpath "$work")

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

# The names the library may export: the public header's functions and its one variable.
api=$("$root/scripts/api-names.sh" "$root/texture/tga_loader.h")

# What libstdc++ defines: none of it may be left for the archive's users to supply.
libstdcxx=$("$cxx" -print-file-name=libstdc++.so)
cxx_runtime=$(nm -D --defined-only "$libstdcxx" | awk '{print $NF}' | sed 's/@.*//' | sort -u)

prefix=$work/prefix

# install <static|shared>: configure texture/ alone, build, install into $prefix.
install_library() {
  local kind=$1 shared=OFF
  [ "$kind" = shared ] && shared=ON
  echo "== texture/ on its own, $kind: configure, build, install"
  # The prefix given only at install time: what the installed files say must follow it.
  cmake -S "$root/texture" -B "$work/$kind-build" -DCMAKE_CXX_COMPILER="$cxx" \
    -DCMAKE_C_COMPILER="$cc" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTGA_LOADER_WARNINGS_AS_ERRORS=ON \
    -DBUILD_SHARED_LIBS=$shared >"$work/$kind-build.log"
  cmake --build "$work/$kind-build" >>"$work/$kind-build.log"
  cmake --install "$work/$kind-build" --prefix "$prefix" >>"$work/$kind-build.log"
  local headers
  headers=$(cd "$prefix/include" && find . -type f | sort)
  [ "$headers" = "./tga_loader.h" ] || fail "installed headers are not just tga_loader.h: $headers"
  [ -n "$(find "$prefix" -name tga_loader.pc)" ] || fail "no tga_loader.pc installed"
  [ -n "$(find "$prefix" -name tga_loaderConfig.cmake)" ] || fail "no CMake package installed"
  local doc
  for doc in LICENSE README.md CHANGELOG.md; do
    cmp -s "$root/$doc" "$prefix/share/doc/tga_loader/$doc" ||
      fail "$doc is not installed in share/doc/tga_loader"
  done
  # No C++ runtime for C programs: not in pkg-config's flags, not asked of CMake's linker.
  ! grep -q stdc++ "$(find "$prefix" -name tga_loader.pc)" || fail "tga_loader.pc names the C++ runtime"
  ! grep -rq 'LINK_INTERFACE_LANGUAGES[A-Z_]* "[^"]*CXX' "$prefix/lib/cmake" ||
    fail "the CMake package asks for the C++ linker"
}

check_static() {
  local archive
  archive=$(find "$prefix" -name libtga_loader.a)
  [ -n "$archive" ] || fail "no libtga_loader.a installed"
  local wanted
  wanted=$(nm -u "$archive" | awk 'NF == 2 {print $2}' | sort -u)
  local runtime
  runtime=$(comm -12 <(echo "$wanted") <(echo "$cxx_runtime"))
  [ -z "$runtime" ] || fail "the archive needs the C++ runtime: $runtime"
  # Position-independent: it links into a shared library (a plugin) without a relocation
  # error.
  printf '#include <tga_loader.h>\nint pluginLoad(const char* f) { return loadTga(f, 0, 0); }\n' \
    >"$work/plugin.c"
  "$cc" -shared -fPIC -I"$prefix/include" "$work/plugin.c" "$archive" -o "$work/plugin.so" \
    2>"$work/plugin.log" || { cat "$work/plugin.log" >&2; fail "the archive cannot go into a shared library"; }
}

check_shared() {
  local library
  library=$(find "$prefix" -name 'libtga_loader.so.*.*.*')
  [ -n "$library" ] || fail "no libtga_loader.so.<version> installed"
  local soname
  soname=$(readelf -d "$library" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
  [ "$soname" = libtga_loader.so.1 ] || fail "SONAME is '$soname', not libtga_loader.so.1"
  [ -e "$(dirname "$library")/libtga_loader.so.1" ] && [ -e "$(dirname "$library")/libtga_loader.so" ] ||
    fail "the libtga_loader.so and .so.1 links are missing"
  # Exported: the API and nothing else (the linker's own _edata, _end, __bss_start aside).
  local exported
  exported=$(nm -D --defined-only "$library" | awk '{print $NF}' |
    grep -vxE '_edata|_end|__bss_start|_init|_fini' | sort)
  [ "$exported" = "$api" ] || fail "the shared library exports:
$exported
not:
$api"
  ! readelf -d "$library" | grep -q 'NEEDED.*libstdc++' || fail "the shared library needs libstdc++"
  ! readelf -d "$library" | grep -qE 'NEEDED.*\[lib(GLX|EGL|X11|GL|OpenGL|GLESv1_CM|GLESv2)\.so' ||
    fail "the shared library needs a GL library: $(readelf -d "$library" | grep NEEDED)"
  # Nor do the package files name one: the program's GL is its own.
  ! grep -E '^(Requires|Libs)' "$(find "$prefix" -name tga_loader.pc)" |
    grep -qiE 'opengl|glesv|egl|glx|-lGL\b|\bgl\b' || fail "tga_loader.pc names a GL library"
  ! grep -rh 'INTERFACE_LINK_LIBRARIES' --include='tga_loader-*-targets*.cmake' "$prefix/lib" |
    grep -qE 'OpenGL|GLESv|EGL|GLX' || fail "the CMake package links a GL library"
}

# consumers <name> <static|shared> <target> [component]: the three programs, built against
# the prefix as it is, and run: through pkg-config's flags for that kind, and the CMake
# package's <target>, asking find_package for the component if one is given.
run_consumers() {
  local name=$1 kind=$2 target=$3 component=${4:-} pc_libs
  export PKG_CONFIG_PATH
  PKG_CONFIG_PATH=$(dirname "$(find "$prefix" -name tga_loader.pc)")
  if [ "$kind" = static ]; then
    # The archive by name, whatever else the prefix holds, with what it needs itself.
    pc_libs=$(pkg-config --static --libs tga_loader | sed 's/-ltga_loader\b/-l:libtga_loader.a/')
  else
    pc_libs=$(pkg-config --libs tga_loader)
  fi
  echo "== $name: C99 consumer through pkg-config"
  # shellcheck disable=SC2046,SC2086 # the flags are meant to split into words
  "$cc" -std=c99 -pedantic -Wall -Wextra -Werror "$here/consumer.c" -o "$work/$name-pc" \
    $(pkg-config --cflags tga_loader) $pc_libs $(pkg-config --cflags --libs x11 glx opengl) \
    -Wl,-rpath,"$prefix/lib"
  run_consumer "$work/$name-pc" "$work/$name-pc.tga"

  # What the loader's flags bring, every library kept: no GL and no window system (a program
  # that makes its context with EGL and GLES must get neither desktop GL nor GLX from it).
  printf '#include <tga_loader.h>\nint main(void) { return tgaFailureReason() != 0; }\n' \
    >"$work/$name-bare.c"
  # shellcheck disable=SC2046,SC2086 # the flags are meant to split into words
  "$cc" -std=c99 "$work/$name-bare.c" -o "$work/$name-bare" -Wl,--no-as-needed \
    $(pkg-config --cflags tga_loader) $pc_libs -Wl,-rpath,"$prefix/lib"
  ! readelf -d "$work/$name-bare" | grep -qE 'NEEDED.*\[lib(GLX|EGL|X11|GL|OpenGL|GLESv2)\.so' ||
    fail "pkg-config's flags for tga_loader bring a GL library: $(readelf -d "$work/$name-bare" | grep NEEDED)"

  echo "== $name: C99 consumer through a C-only CMake project ($target)"
  cmake -S "$here/c" -B "$work/$name-c" -DCMAKE_C_COMPILER="$cc" -DCMAKE_PREFIX_PATH="$prefix" \
    -DTGA_TARGET="$target" -DTGA_COMPONENTS="$component" >"$work/$name-c.log"
  cmake --build "$work/$name-c" >>"$work/$name-c.log"
  run_consumer "$work/$name-c/consumer_c" "$work/$name-c.tga"

  echo "== $name: C++ consumer through find_package(tga_loader 1.2 CONFIG${component:+ COMPONENTS $component}) ($target)"
  cmake -S "$here" -B "$work/$name-cpp" -DCMAKE_CXX_COMPILER="$cxx" \
    -DCMAKE_PREFIX_PATH="$prefix" -DTGA_TARGET="$target" -DTGA_COMPONENTS="$component" \
    >"$work/$name-cpp.log"
  cmake --build "$work/$name-cpp" >>"$work/$name-cpp.log"
  run_consumer "$work/$name-cpp/consumer_cpp" "$work/$name-cpp.tga"

  local program
  for program in "$work/$name-pc" "$work/$name-c/consumer_c" "$work/$name-cpp/consumer_cpp"; do
    if [ "$kind" = shared ]; then
      readelf -d "$program" | grep -q 'NEEDED.*\[libtga_loader.so.1\]' ||
        fail "$(basename "$program") does not use libtga_loader.so.1"
    else
      ! readelf -d "$program" | grep -q 'NEEDED.*libtga_loader' ||
        fail "$(basename "$program") uses a shared tga_loader"
    fi
  done
}

install_library static
check_static
run_consumers static static tga_loader::tga_loader
install_library shared
check_shared
# Both in one prefix: the static install's targets are still there, and the package's
# tga_loader::tga_loader is now the shared library.
run_consumers both-shared shared tga_loader::tga_loader
run_consumers both-static static tga_loader::tga_loader_static
run_consumers both-static-component static tga_loader::tga_loader static

# The README's first program, built as the README builds it (its CMakeLists.txt, and cc with
# pkg-config), then run in assets/ for two seconds: it must still be drawing, and print
# nothing (a missing image would print its line).
echo "== the README's first program (examples/first)"
cmake -S "$root/examples/first" -B "$work/first" -DCMAKE_C_COMPILER="$cc" \
  -DCMAKE_PREFIX_PATH="$prefix" >"$work/first.log"
cmake --build "$work/first" >>"$work/first.log"
# shellcheck disable=SC2046 # the flags are meant to split into words
"$cc" -std=c99 "$root/examples/first/first.c" -o "$work/first-pc" \
  $(pkg-config --cflags --libs tga_loader glut gl) -Wl,-rpath,"$prefix/lib"
for program in "$work/first/first" "$work/first-pc"; do
  status=0
  printed=$(cd "$root/assets" && timeout 2 "$program") || status=$?
  [ "$status" = 124 ] && [ -z "$printed" ] ||
    fail "$(basename "$program") ended with status $status, printing '$printed'"
done

echo "== an option under its name before the prefix"
cmake -S "$root/texture" -B "$work/renamed" -DWARNINGS_AS_ERRORS=ON >"$work/renamed.log" 2>&1
grep -q 'WARNINGS_AS_ERRORS is now TGA_LOADER_WARNINGS_AS_ERRORS' "$work/renamed.log" ||
  fail "no deprecation message for WARNINGS_AS_ERRORS: $(cat "$work/renamed.log")"
grep -qx 'TGA_LOADER_WARNINGS_AS_ERRORS:BOOL=ON' "$work/renamed/CMakeCache.txt" ||
  fail "WARNINGS_AS_ERRORS=ON did not reach TGA_LOADER_WARNINGS_AS_ERRORS"
! grep -q '^WARNINGS_AS_ERRORS:' "$work/renamed/CMakeCache.txt" ||
  fail "WARNINGS_AS_ERRORS stays in the cache"
cmake "$work/renamed" >"$work/renamed.log" 2>&1
! grep -q 'WARNINGS_AS_ERRORS is now' "$work/renamed.log" || fail "the deprecation message came twice"

echo "== the whole tree taken by a parent project with FetchContent"
# (--no-warn-unused-cli: nothing asking for those packages is the point.)
parent_options=(--no-warn-unused-cli -DCMAKE_CXX_COMPILER="$cxx" -DTEXTURE_DEMO_ROOT="$root"
  -DCMAKE_DISABLE_FIND_PACKAGE_GLUT=ON -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
  -DCMAKE_DISABLE_FIND_PACKAGE_X11=ON)
cmake -S "$here/parent" -B "$work/parent" "${parent_options[@]}" >"$work/parent.log"
cmake --build "$work/parent" >>"$work/parent.log"
# The parent's cache against the parent's own without the tree: what the tree added may be
# ours with our prefix, CMake's own (CMAKE_*, FETCHCONTENT_*) or what find modules keep
# (paths); no option of ours under a name of its own.
cmake -S "$here/parent" -B "$work/parent-alone" "${parent_options[@]}" -DPARENT_ALONE=ON \
  >"$work/parent-alone.log"
cache_names() {
  sed -n 's/^\([A-Za-z_][A-Za-z0-9_]*\):\(BOOL\|STRING\|UNINITIALIZED\)=.*/\1/p' "$1/CMakeCache.txt" | sort
}
added=$(comm -13 <(cache_names "$work/parent-alone") <(cache_names "$work/parent") |
  grep -vE '^(TGA_LOADER_|TEXTURE_DEMO_|FETCHCONTENT_|CMAKE_)' || true)
[ -z "$added" ] || fail "the tree left options without our prefix in the parent's cache:
$added"
# Everything the build made, bookkeeping aside: the loader and the parent's own program.
built=$(cd "$work/parent" && find . -path '*/CMakeFiles' -prune -o -type f \
  \( -name '*.a' -o -name '*.so' -o -perm -u+x \) -print | sort)
expected=$(printf '%s\n' ./parent_app ./_deps/texture_demo-build/texture/libtga_loader.a | sort)
[ "$built" = "$expected" ] || fail "the parent's build made more than the loader:
$built"
tests=$(cd "$work/parent" && ctest -N | sed -n 's/^Total Tests: //p')
[ "$tests" = 0 ] || fail "the tree added $tests tests to the parent's ctest"
"$work/parent/parent_app" "$work/missing.tga" >/dev/null || fail "parent_app failed"

echo "consumers: all passed"
