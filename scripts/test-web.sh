#!/usr/bin/env bash
# The browser tests, in headless Chromium (Debian's, driven by puppeteer-core at the version
# tests/web/package-lock.json pins; no browser is downloaded): the loader's suites in a
# WebGL 1 and a WebGL 2 context (tests/web/run_suites.mjs), and the demo's page end to end
# (tests/web/page_test.mjs), once with the scene images and once built with --assets from a
# folder without Veltrano1.tga. Everything goes into build-web-test/; screenshots into its
# shots/. scripts/test.sh runs it; any failure fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib.sh

# npm from Debian's package only when there is none: a node installed with its own npm
# (as here) conflicts with that package.
browser_packages="chromium"
command -v npm >/dev/null || browser_packages="$browser_packages npm"
# shellcheck disable=SC2086
ensure_packages $WEB_PACKAGES $browser_packages
use_emscripten

out=$PWD/build-web-test
rm -rf "$out"
mkdir -p "$out/shots" "$out/without-veltrano"
cp assets/gremio2.tga "$out/without-veltrano/"

echo "-- building the pages and the suites"
scripts/build-web.sh --out "$out/scene" >/dev/null
scripts/build-web.sh --out "$out/missing" --assets "$out/without-veltrano" >/dev/null
cmake --build build-emscripten --target tga_web_suites >/dev/null
# Back to the usual folder and images, so a later build-web.sh by hand starts from them.
scripts/build-web.sh >/dev/null

(cd tests/web && npm ci --no-audit --no-fund --ignore-scripts --loglevel=error)

# Bounded: a page that hangs ends the step, and puppeteer ends its browser with it.
echo "-- the loader's suites in WebGL 1 and WebGL 2"
timeout -k 10 300 node tests/web/run_suites.mjs build-emscripten/tests/web
echo "-- the demo's page"
timeout -k 10 300 node tests/web/page_test.mjs "$out/scene" "$out/missing" "$out/shots"
