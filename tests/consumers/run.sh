#!/usr/bin/env bash
# The loader as other projects take it. texture/ is configured on its own, static and then
# shared, built and installed into a prefix of each in the work folder. Each install is
# checked (its files; the archive position-independent and free of the C++ runtime; the
# shared library's SONAME and exported names), and then used: a C99 program through
# pkg-config and through a C-only CMake project, and a C++ program through
# find_package(tga_loader 1.2 CONFIG), all run on a real GL context. Then a parent project
# adds the whole tree with GLUT, GoogleTest and X11 made unfindable: it must build the
# loader and nothing else, and get none of our tests.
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
api="compressionAvailable freeTgaImage loadNewTexture loadTexture loadTga
loadTextureFromMemory loadTgaFromMemory probeTextureCompression setTextureParameters
tgaFailureReason tgaSetFailureHandler uploadTexture"
api=$(echo $api | tr ' ' '\n' | sort)

# What libstdc++ defines: none of it may be left for the archive's users to supply.
libstdcxx=$("$cxx" -print-file-name=libstdc++.so)
cxx_runtime=$(nm -D --defined-only "$libstdcxx" | awk '{print $NF}' | sed 's/@.*//' | sort -u)

# install <static|shared>: configure texture/ alone, build, install into $work/<kind>.
install_library() {
  local kind=$1 shared=OFF prefix=$work/$1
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
  cmp -s "$root/LICENSE" "$prefix/share/doc/tga_loader/LICENSE" ||
    fail "the licence is not installed in share/doc/tga_loader"
  # No C++ runtime for C programs: not in pkg-config's flags, not asked of CMake's linker.
  ! grep -q stdc++ "$(find "$prefix" -name tga_loader.pc)" || fail "tga_loader.pc names the C++ runtime"
  ! grep -rq 'LINK_INTERFACE_LANGUAGES[A-Z_]* "[^"]*CXX' "$prefix/lib/cmake" ||
    fail "the CMake package asks for the C++ linker"
}

check_static() {
  local archive
  archive=$(find "$work/static" -name libtga_loader.a)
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
  "$cc" -shared -fPIC -I"$work/static/include" "$work/plugin.c" "$archive" -o "$work/plugin.so" \
    2>"$work/plugin.log" || { cat "$work/plugin.log" >&2; fail "the archive cannot go into a shared library"; }
}

check_shared() {
  local library
  library=$(find "$work/shared" -name 'libtga_loader.so.*.*.*')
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
  ! grep -E '^(Requires|Libs)' "$(find "$work/shared" -name tga_loader.pc)" |
    grep -qiE 'opengl|glesv|egl|glx|-lGL\b|\bgl\b' || fail "tga_loader.pc names a GL library"
  ! grep -rh 'INTERFACE_LINK_LIBRARIES' --include='tga_loaderTargets*.cmake' "$work/shared/lib" |
    grep -qE 'OpenGL|GLESv|EGL|GLX' || fail "the CMake package links a GL library"
}

# consumers <static|shared>: the three programs, built against that install and run.
run_consumers() {
  local kind=$1 prefix=$work/$1
  echo "== $kind: C99 consumer through pkg-config"
  export PKG_CONFIG_PATH
  PKG_CONFIG_PATH=$(dirname "$(find "$prefix" -name tga_loader.pc)")
  # shellcheck disable=SC2046 # the flags are meant to split into words
  "$cc" -std=c99 -pedantic -Wall -Wextra -Werror "$here/consumer.c" -o "$work/$kind-pc" \
    $(pkg-config --cflags --libs tga_loader) $(pkg-config --cflags --libs x11 glx opengl) \
    -Wl,-rpath,"$prefix/lib"
  run_consumer "$work/$kind-pc" "$work/$kind-pc.tga"

  # What the loader's flags bring, every library kept: no GL and no window system (a program
  # that makes its context with EGL and GLES must get neither desktop GL nor GLX from it).
  printf '#include <tga_loader.h>\nint main(void) { return tgaFailureReason() != 0; }\n' \
    >"$work/$kind-bare.c"
  # shellcheck disable=SC2046 # the flags are meant to split into words
  "$cc" -std=c99 "$work/$kind-bare.c" -o "$work/$kind-bare" -Wl,--no-as-needed \
    $(pkg-config --cflags --libs tga_loader) -Wl,-rpath,"$prefix/lib"
  ! readelf -d "$work/$kind-bare" | grep -qE 'NEEDED.*\[lib(GLX|EGL|X11|GL|OpenGL|GLESv2)\.so' ||
    fail "pkg-config's flags for tga_loader bring a GL library: $(readelf -d "$work/$kind-bare" | grep NEEDED)"

  echo "== $kind: C99 consumer through a C-only CMake project"
  cmake -S "$here/c" -B "$work/$kind-c" -DCMAKE_C_COMPILER="$cc" -DCMAKE_PREFIX_PATH="$prefix" \
    >"$work/$kind-c.log"
  cmake --build "$work/$kind-c" >>"$work/$kind-c.log"
  run_consumer "$work/$kind-c/consumer_c" "$work/$kind-c.tga"

  echo "== $kind: C++ consumer through find_package(tga_loader 1.2 CONFIG)"
  cmake -S "$here" -B "$work/$kind-cpp" -DCMAKE_CXX_COMPILER="$cxx" \
    -DCMAKE_PREFIX_PATH="$prefix" >"$work/$kind-cpp.log"
  cmake --build "$work/$kind-cpp" >>"$work/$kind-cpp.log"
  run_consumer "$work/$kind-cpp/consumer_cpp" "$work/$kind-cpp.tga"

  local program
  for program in "$work/$kind-pc" "$work/$kind-c/consumer_c" "$work/$kind-cpp/consumer_cpp"; do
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
run_consumers static
install_library shared
check_shared
run_consumers shared

echo "== the whole tree added by a parent project"
# (--no-warn-unused-cli: nothing asking for those packages is the point.)
cmake -S "$here/parent" -B "$work/parent" --no-warn-unused-cli -DCMAKE_CXX_COMPILER="$cxx" \
  -DTEXTURE_DEMO_ROOT="$root" -DCMAKE_DISABLE_FIND_PACKAGE_GLUT=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_X11=ON >"$work/parent.log"
cmake --build "$work/parent" >>"$work/parent.log"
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
