#!/usr/bin/env bash
# Cross-builds the demo, the loader and the loader's test suites for 64-bit Windows with
# mingw-w64, into build-windows/. freeglut (from Debian's source package) and GoogleTest
# (from /usr/src/googletest) are built statically into build-windows/deps/prefix once and
# kept there, so a second run builds the project alone.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib.sh

# wine runs the tests (scripts/test-windows.sh); googletest ships the GoogleTest sources.
WINDOWS_PACKAGES="cmake make g++-mingw-w64-x86-64-posix wine wine64 googletest"
# shellcheck disable=SC2086
ensure_packages $WINDOWS_PACKAGES

build="build-windows"
deps=$PWD/$build/deps
prefix=$deps/prefix
toolchain=$PWD/cmake/mingw-w64-x86_64.cmake
mkdir -p "$deps"

# ---- freeglut's source, through a private apt: its own sources list, lists and cache ----
# The deb-src entries are the machine's own deb entries with another type, so no host is
# named here and the machine's apt configuration, lists and caches stay as they are.
apt_snapshot() {
  find /etc/apt -type f -print0 | sort -z | xargs -0 sha256sum
  find /var/lib/apt/lists /var/cache/apt/archives -maxdepth 1 \( -iname '*source*' -o -iname 'freeglut*' \) |
    sort
}

deb_src_entries() {
  local sources
  sources=$(find /etc/apt/sources.list.d -maxdepth 1 -name '*.sources' | sort)
  if [ -n "$sources" ]; then
    # deb822 stanzas: each one of type deb (and not disabled) again as deb-src.
    # shellcheck disable=SC2086
    awk '
      function flush() {
        if (deb && !disabled && body != "") printf "Types: deb-src\n%s\n", body
        body = ""; deb = 0; disabled = 0
      }
      /^[ \t]*#/ { next }
      /^[ \t]*$/ { flush(); next }
      /^Types:/ { if ($0 ~ /[ \t]deb([ \t]|$)/) deb = 1; next }
      /^Enabled:[ \t]*[Nn]o/ { disabled = 1 }
      { body = body $0 "\n" }
      END { flush() }' $sources
  fi
  if [ -f /etc/apt/sources.list ]; then
    sed -n 's/^[ \t]*deb[ \t]/deb-src /p' /etc/apt/sources.list
  fi
}

fetch_freeglut_source() {
  local apt=$deps/apt
  rm -rf "$apt" "$deps/src"
  mkdir -p "$apt/sources.list.d" "$apt/lists/partial" "$apt/cache/archives/partial" "$deps/src"
  local entries
  entries=$(deb_src_entries)
  if [ -z "$entries" ]; then
    echo "no Debian sources in /etc/apt to take deb-src entries from" >&2
    exit 1
  fi
  # One-line entries go in sources.list, deb822 stanzas in a .sources file.
  printf '%s\n' "$entries" | grep '^deb-src ' >"$apt/sources.list" || true
  printf '%s\n' "$entries" | grep -v '^deb-src ' >"$apt/sources.list.d/deb-src.sources" || true
  local options=(-o "Dir::Etc::SourceList=$apt/sources.list"
    -o "Dir::Etc::SourceParts=$apt/sources.list.d"
    -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache"
    -o "Dir::Cache::pkgcache=" -o "Dir::Cache::srcpkgcache="
    -o "APT::Sandbox::User=root")
  local before
  before=$(apt_snapshot)
  apt-get "${options[@]}" -qq update
  (cd "$deps/src" && apt-get "${options[@]}" -qq source --download-only freeglut >/dev/null)
  if [ "$before" != "$(apt_snapshot)" ]; then
    echo "the machine's apt configuration, lists or cache changed while fetching freeglut" >&2
    exit 1
  fi
  rm -rf "$apt"
  local orig
  orig=$(ls "$deps/src"/freeglut_*.orig.tar.*)
  tar -xf "$orig" -C "$deps/src"
  freeglut_version=$(basename "$orig" | sed 's/^freeglut_\(.*\)\.orig\.tar\..*$/\1/')
}

# Configures, builds and installs a dependency into the prefix, its output into a log that
# is shown only when a step fails.
build_dependency() {
  local name=$1 source=$2
  shift 2
  local log=$deps/$name.log started=$SECONDS
  rm -rf "$deps/$name-build"
  if ! { cmake -S "$source" -B "$deps/$name-build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" "$@" &&
    cmake --build "$deps/$name-build" &&
    cmake --install "$deps/$name-build"; } >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "$name: the build failed; all of it is in $log" >&2
    exit 1
  fi
  echo "($name: $((SECONDS - started)) s)"
}

if [ ! -f "$prefix/.freeglut-built" ]; then
  echo "== freeglut: Debian's source, built statically for Windows"
  fetch_freeglut_source
  build_dependency freeglut "$deps/src/freeglut-$freeglut_version" \
    -DFREEGLUT_BUILD_STATIC_LIBS=ON -DFREEGLUT_BUILD_SHARED_LIBS=OFF \
    -DFREEGLUT_REPLACE_GLUT=ON -DFREEGLUT_BUILD_DEMOS=OFF
  echo "$freeglut_version" >"$prefix/.freeglut-built"
fi

if [ ! -f "$prefix/.googletest-built" ]; then
  echo "== GoogleTest: /usr/src/googletest, built for Windows"
  build_dependency googletest /usr/src/googletest -DBUILD_GMOCK=OFF
  dpkg-query -W -f='${Version}\n' googletest >"$prefix/.googletest-built"
fi

echo "== build for Windows"
# Tests are listed when ctest starts (through Wine), not at build time: building needs
# no Wine.
# The windows preset: the toolchain, the dependencies' prefix above, warnings as errors.
cmake --preset windows >/dev/null
cmake --build --preset windows

# A console program for 64-bit Windows that needs nothing but Windows' own DLLs: the C++
# runtime, libgcc, winpthread and freeglut are linked in.
exe=$build/app/texture_demo.exe
headers=$(x86_64-w64-mingw32-objdump -p "$exe")
grep -q 'Magic[[:space:]]*020b' <<<"$headers" || { echo "$exe: not PE32+" >&2; exit 1; }
grep -q 'Subsystem[[:space:]]*00000003' <<<"$headers" || {
  echo "$exe: not a console program" >&2
  exit 1
}
dlls=$(sed -n 's/^[[:space:]]*DLL Name: \(.*\)\.[dD][lL][lL]$/\1/p' <<<"$headers" |
  tr '[:upper:]' '[:lower:]' | sort -u)
foreign=$(grep -v -x -E 'advapi32|gdi32|glu32|kernel32|msvcrt|opengl32|user32|winmm|ucrtbase|api-ms-win-.*' \
  <<<"$dlls" || true)
if [ -n "$foreign" ]; then
  echo "$exe imports DLLs that Windows does not ship: $foreign" >&2
  exit 1
fi
echo "$exe: PE32+ x86-64 console program; imports $(tr '\n' ' ' <<<"$dlls")"
echo "$build/texture/libtga_loader.a"

echo "== the loader as a DLL"
# texture/ alone, shared: libtga_loader.dll with its import library, exporting the API and
# nothing else, needing only Windows' own DLLs; and a C program linked through the import
# library (test-windows.sh runs it).
dll_build=$build/dll
cmake -S texture -B "$dll_build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTGA_LOADER_WARNINGS_AS_ERRORS=ON -DBUILD_SHARED_LIBS=ON >/dev/null
cmake --build "$dll_build" >/dev/null
cmake --install "$dll_build" --prefix "$dll_build/prefix" >/dev/null
dll=$dll_build/prefix/bin/libtga_loader.dll
[ -f "$dll" ] && [ -f "$dll_build/prefix/lib/libtga_loader.dll.a" ] || {
  echo "the DLL or its import library is not installed" >&2
  exit 1
}
dll_headers=$(x86_64-w64-mingw32-objdump -p "$dll")
exports=$(awk '/\[Ordinal\/Name Pointer\] Table/ {on = 1; next} on && /^[[:space:]]*\[/ {print $NF}
  on && /^$/ {on = 0}' <<<"$dll_headers" | sort)
api=$(scripts/api-names.sh)
[ "$exports" = "$api" ] || {
  printf 'the DLL exports:\n%s\nnot:\n%s\n' "$exports" "$api" >&2
  exit 1
}
dll_imports=$(sed -n 's/^[[:space:]]*DLL Name: \(.*\)\.[dD][lL][lL]$/\1/p' <<<"$dll_headers" |
  tr '[:upper:]' '[:lower:]' | sort -u)
foreign=$(grep -v -x -E 'glu32|kernel32|msvcrt|opengl32|ucrtbase|api-ms-win-.*' <<<"$dll_imports" ||
  true)
[ -z "$foreign" ] || {
  echo "$dll imports DLLs that Windows does not ship: $foreign" >&2
  exit 1
}
x86_64-w64-mingw32-gcc-posix -std=c89 -Wall -Wextra -Wpedantic -Werror -DTGA_LOADER_SHARED \
  -I"$dll_build/prefix/include" tests/consumers/dll_consumer.c -o "$dll_build/dll_consumer.exe" \
  -L"$dll_build/prefix/lib" -ltga_loader
# Threads loading through the DLL, which it loads itself (LoadLibrary) to free it too.
x86_64-w64-mingw32-gcc-posix -std=c99 -Wall -Wextra -Wpedantic -Werror -DTGA_LOADER_SHARED \
  -I"$dll_build/prefix/include" tests/consumers/dll_threads.c -o "$dll_build/dll_threads.exe" \
  -lpsapi
cp "$dll" "$dll_build/"
echo "$dll: exports the API alone; imports $(tr '\n' ' ' <<<"$dll_imports")"
