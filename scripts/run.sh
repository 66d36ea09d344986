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
# Only what it runs: the demo and, for the headless run, the driver; not the test suite.
cmake --build build --target texture_demo demo_shot

if [ -n "${DISPLAY:-}" ]; then
  cd assets
  exec ../build/app/texture_demo "$@"
fi

# No display: a virtual one (ensure_display stops it on exit), the demo in the
# background, and demo_shot to wait for its window, grab it and press Esc.
ensure_display
shot="$PWD/build/screenshot.png"
rm -f "$shot"
demo_pid=""
stop_demo() {
  [ -n "$demo_pid" ] || return 0
  kill -9 "$demo_pid" 2>/dev/null || true
  wait "$demo_pid" 2>/dev/null || true
  demo_pid=""
}
trap 'stop_demo; stop_display' EXIT
trap 'exit 130' INT TERM HUP

(cd assets && exec ../build/app/texture_demo "$@") &
demo_pid=$!

if ! timeout 60 build/tools/demo_shot "Veltrano - Teste com Texturas." "$shot" 2; then
  echo "headless run failed: no screenshot" >&2
  exit 1
fi

# Esc has been pressed; give the demo a few seconds to end by itself.
for _ in $(seq 100); do
  kill -0 "$demo_pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$demo_pid" 2>/dev/null; then
  echo "texture_demo did not end after Esc; killing it" >&2
  exit 1
fi
status=0
wait "$demo_pid" || status=$?
demo_pid=""

echo "screenshot: $shot"
echo "texture_demo exit status: $status"
exit "$status"
