#!/usr/bin/env bash
# The Debian packages of the library (debian/), as a distribution would build them: from a
# clean export of the tree (the files git tracks or would add), dpkg-buildpackage -us -uc
# -b, then lintian, which must report no error and no warning. The .deb files are unpacked
# into a scratch root (dpkg -x, nothing installed on the machine) and serve the C consumer
# of tests/consumers, built through pkg-config and through CMake, shared and static, and
# run on a real GL context. Everything goes into build-deb/. Needs an X display
# (scripts/test.sh provides one).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib.sh

# shellcheck disable=SC2086
ensure_packages $BUILD_PACKAGES dpkg-dev debhelper lintian

work=$PWD/build-deb
version=$(dpkg-parsechangelog -l debian/changelog -S Version)
source=$(dpkg-parsechangelog -l debian/changelog -S Source)
# The version is the header's; debian/changelog must name the same one.
header_version=$(sed -n 's/^#define TGA_LOADER_VERSION_STRING "\(.*\)"$/\1/p' texture/tga_loader.h)
[ "${version%%-*}" = "$header_version" ] || {
  echo "debian/changelog says $version, texture/tga_loader.h $header_version" >&2
  exit 1
}
rm -rf "$work"
mkdir -p "$work/$source-$version"
git ls-files -z --cached --others --exclude-standard |
  tar --null -T - -cf - | tar -xf - -C "$work/$source-$version"

echo "== dpkg-buildpackage -us -uc -b"
started=$SECONDS
(cd "$work/$source-$version" && dpkg-buildpackage -us -uc -b) >"$work/build.log" 2>&1 || {
  tail -n 40 "$work/build.log" >&2
  echo "dpkg-buildpackage failed; all of it is in $work/build.log" >&2
  exit 1
}
arch=$(dpkg-architecture -qDEB_HOST_ARCH)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
changes=$work/${source}_${version}_$arch.changes
echo "($(cd "$work" && ls ./*.deb | tr '\n' ' ')in $((SECONDS - started)) s)"

echo "== lintian"
# Errors and warnings fail; informational notes are shown.
# (Its note that it runs as root, as CI does, is left out.)
lintian --fail-on error,warning --info "$changes" 2> >(grep -v 'running with root privileges' >&2) || {
  echo "lintian: errors or warnings above" >&2
  exit 1
}

echo "== the packages in a scratch root"
root=$work/root
for deb in "$work"/libtga-loader1_*.deb "$work"/libtga-loader-dev_*.deb; do
  dpkg -x "$deb" "$root"
done
libdir=$root/usr/lib/$multiarch
[ "$(readlink "$libdir/libtga_loader.so")" = libtga_loader.so.1 ] ||
  [ "$(readlink -f "$libdir/libtga_loader.so")" = "$(readlink -f "$libdir/libtga_loader.so.1")" ] || {
  echo "libtga_loader.so does not lead to libtga_loader.so.1" >&2
  exit 1
}
soname=$(readelf -d "$libdir/libtga_loader.so.1" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = libtga_loader.so.1 ] || { echo "SONAME is '$soname'" >&2; exit 1; }
for doc in README.md.gz CHANGELOG.md.gz copyright; do
  [ -f "$root/usr/share/doc/libtga-loader-dev/$doc" ] || [ -f "$root/usr/share/doc/libtga-loader-dev/${doc%.gz}" ] || {
    echo "libtga-loader-dev has no $doc" >&2
    exit 1
  }
done

# consumer <name> <kind> <program>: runs it on a file it writes and a missing one; it must
# print only the loader's line for the missing file, and use the library of its kind.
consumer() {
  local name=$1 kind=$2 program=$3 printed
  printed=$(LD_LIBRARY_PATH=$libdir "$program" "$work/$name.tga" "$work/missing.tga") || {
    echo "$name failed" >&2
    exit 1
  }
  [ "$printed" = "File not found - $work/missing.tga" ] || {
    echo "$name printed '$printed'" >&2
    exit 1
  }
  if [ "$kind" = shared ]; then
    readelf -d "$program" | grep -q 'NEEDED.*\[libtga_loader.so.1\]' || {
      echo "$name does not use libtga_loader.so.1" >&2
      exit 1
    }
  elif readelf -d "$program" | grep -q 'NEEDED.*libtga_loader'; then
    echo "$name uses the shared library" >&2
    exit 1
  fi
  echo "$name: passed"
}

echo "== a C consumer through pkg-config"
export PKG_CONFIG_PATH=$libdir/pkgconfig
# shellcheck disable=SC2046 # the flags are meant to split into words
cc -std=c99 -Wall -Wextra -Werror tests/consumers/consumer.c -o "$work/pc-shared" \
  $(pkg-config --cflags --libs tga_loader) $(pkg-config --cflags --libs x11 glx opengl)
consumer pc-shared shared "$work/pc-shared"
# The archive by name beside the shared library, and what it needs (pkg-config --static).
# shellcheck disable=SC2046 # the flags are meant to split into words
cc -std=c99 -Wall -Wextra -Werror tests/consumers/consumer.c -o "$work/pc-static" \
  $(pkg-config --cflags tga_loader) \
  $(pkg-config --static --libs tga_loader | sed 's/-ltga_loader\b/-l:libtga_loader.a/') \
  $(pkg-config --cflags --libs x11 glx opengl)
consumer pc-static static "$work/pc-static"

echo "== a C consumer through CMake"
for target in tga_loader::tga_loader tga_loader::tga_loader_static; do
  kind=shared
  [ "$target" = tga_loader::tga_loader_static ] && kind=static
  cmake -S tests/consumers/c -B "$work/cmake-$kind" -DCMAKE_PREFIX_PATH="$root/usr" \
    -DTGA_TARGET="$target" >"$work/cmake-$kind.log"
  cmake --build "$work/cmake-$kind" >>"$work/cmake-$kind.log"
  consumer "cmake-$kind ($target)" "$kind" "$work/cmake-$kind/consumer_c"
done
