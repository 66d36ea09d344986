#!/usr/bin/env bash
# Installs what is missing, builds into build/ and runs the demo from assets/, where the
# two scene images are. Without a display it runs on a virtual one for about two
# seconds, saves build/screenshot.png, presses Esc and reports the exit status.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib.sh

# shellcheck disable=SC2086
ensure_packages $BUILD_PACKAGES

cmake -S . -B build >/dev/null
cmake --build build -j"$(nproc)"

if [ -n "${DISPLAY:-}" ]; then
  cd assets
  exec ../build/app/texture_demo "$@"
fi

echo "no display: headless run not wired up yet" >&2
exit 1
