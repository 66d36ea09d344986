#!/usr/bin/env bash
# tga_loader.h needs no other header: it compiles in every C standard from C89 and every
# C++ standard from C++98, included before or after <GL/gl.h>, GLEW, epoxy and glad (whose
# headers stop the build when another GL header came first), with warnings as errors; and
# for Windows (mingw-w64, when installed) it pulls in none of windows.h.
# Usage: headers.sh <repository root> <work folder> [C compiler] [C++ compiler]
set -euo pipefail
root=$(realpath "$1")
work=$2
cc=${3:-cc}
cxx=${4:-c++}
here=$root/tests/consumers
include=$root/texture

rm -rf "$work"
mkdir -p "$work"

fail() {
  echo "headers: $*" >&2
  exit 1
}

# glad has no Debian package with headers, only its generator (python3-glad), which makes
# them from the GL registry files it ships.
glad --api gl:compatibility=2.1 --extensions GL_ARB_texture_compression --reproducible \
  --out-path "$work/glad" c >"$work/glad.log" 2>&1 || fail "glad could not generate its header"

loaders=("<GL/gl.h>" "<GL/glew.h>" "<epoxy/gl.h>" "<glad/gl.h>")
c_standards=(c89 c99 c11 c17 c2x)
cxx_standards=(c++98 c++03 c++11 c++14 c++17 c++20 c++23)

# compile <compiler> <language> <standard> <loader> <order>
# A pair that the loader's header alone does not build in (GLEW's needs C++11) is skipped.
skipped=()
compile() {
  local compiler=$1 language=$2 standard=$3 loader=$4 order=$5 defines=()
  if ! echo "#include $loader" | "$compiler" -x "$language" -std="$standard" -fsyntax-only \
    -isystem "$work/glad/include" - 2>/dev/null; then
    [ "$order" = before ] && skipped+=("$loader in $standard")
    return 0
  fi
  count=$((count + 1))
  [ "$order" = before ] && defines+=(-DTGA_FIRST)
  # The loaders' own headers are not ours to hold to -pedantic: include them as system ones.
  if ! "$compiler" -x "$language" -std="$standard" -Wall -Wextra -Wpedantic -Werror \
    -fsyntax-only -I"$include" -isystem "$work/glad/include" "${defines[@]}" \
    "-DLOADER_HEADER=$loader" "$here/header_use.c" 2>"$work/error.log"; then
    cat "$work/error.log" >&2
    fail "$language $standard, tga_loader.h $order $loader"
  fi
}

count=0
for loader in "${loaders[@]}"; do
  for order in before after; do
    for standard in "${c_standards[@]}"; do
      compile "$cc" c "$standard" "$loader" "$order"
    done
    for standard in "${cxx_standards[@]}"; do
      compile "$cxx" c++ "$standard" "$loader" "$order"
    done
  done
done
echo "headers: $count builds: C89 to C23 (c2x) and C++98 to C++23, before and after ${loaders[*]}"
[ ${#skipped[@]} -eq 0 ] || echo "headers: skipped, the loader's own header fails there: ${skipped[*]}"

# Windows: without windows.h, none of its macros (near, far, ERROR, min, max) reach the
# program, and the DLL's users get dllimport.
mingw=x86_64-w64-mingw32-gcc-posix
if command -v "$mingw" >/dev/null; then
  cat >"$work/windows.c" <<'EOC'
#include <tga_loader.h>
#if defined(_WINDOWS_) || defined(near) || defined(far) || defined(ERROR) || defined(min) || \
    defined(max) || defined(APIENTRY) || defined(WINGDIAPI)
#error tga_loader.h brought in windows.h or its macros
#endif
int main(void) {
    return loadTga("x.tga", 0, 0);
}
EOC
  for shared in "" -DTGA_LOADER_SHARED; do
    "$mingw" -std=c89 -Wall -Wextra -Wpedantic -Werror -fsyntax-only -I"$include" $shared \
      "$work/windows.c" || fail "mingw-w64 C89 ${shared:-static}"
  done
  echo "headers: mingw-w64, static and DLL: no windows.h"
fi
echo "headers: all passed"
