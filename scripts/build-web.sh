#!/usr/bin/env bash
# Builds the demo for a web browser with Emscripten into build-web/: index.html (our own
# page), texture_demo.js, texture_demo.wasm and texture_demo.data, the two scene images of
# assets/ packed in; --assets DIR packs the .tga files of DIR instead, --out DIR writes the
# page elsewhere. Open the page through any static file server, e.g.
# python3 -m http.server -d build-web.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib.sh

assets=$PWD/assets
site=$PWD/build-web
while [ $# -gt 0 ]; do
  case "$1" in
  --assets)
    if [ $# -lt 2 ] || [ ! -d "$2" ]; then
      echo "--assets needs a folder" >&2
      exit 2
    fi
    assets=$(cd "$2" && pwd)
    shift 2
    ;;
  --out)
    if [ $# -lt 2 ]; then
      echo "--out needs a folder" >&2
      exit 2
    fi
    mkdir -p "$2"
    site=$(cd "$2" && pwd)
    shift 2
    ;;
  *)
    echo "usage: scripts/build-web.sh [--assets DIR] [--out DIR]" >&2
    exit 2
    ;;
  esac
done

# shellcheck disable=SC2086
ensure_packages $WEB_PACKAGES
use_emscripten

# Only what this build writes: a folder of fewer images leaves no .data of an earlier one.
rm -f "$site"/texture_demo.*
emcmake cmake -S . -B build-emscripten -DCMAKE_BUILD_TYPE=Release -DTGA_LOADER_WARNINGS_AS_ERRORS=ON \
  -DTEXTURE_DEMO_WEB_ASSETS="$assets" -DTEXTURE_DEMO_WEB_SITE="$site" >/dev/null
cmake --build build-emscripten --target texture_demo
echo "page: $site/index.html (serve it: python3 -m http.server -d $site)"
