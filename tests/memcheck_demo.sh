#!/usr/bin/env bash
# Starts texture_demo under valgrind memcheck in the folder of the scene images, waits
# for its window and for frames, presses Esc, and fails on any invalid access or
# definitely lost block that the suppressions do not put down to Mesa, freeglut or X.
# Usage: memcheck_demo.sh <texture_demo> <assets folder> <suppressions file> <demo_escape>
set -euo pipefail
demo=$(realpath "$1") assets=$(realpath "$2") suppressions=$(realpath "$3")
escape=$(realpath "$4")
title='Veltrano - Teste com Texturas.'
log=$(mktemp /tmp/memcheck_demo.XXXXXX)
printed=$(mktemp /tmp/memcheck_demo_out.XXXXXX)
trap 'rm -f "$log" "$printed"' EXIT

# softpipe interprets its shaders instead of generating code at run time, which
# valgrind would otherwise have to translate afresh: start-up is much faster. Mesa
# unloads its driver before the leak check; --keep-debuginfo keeps its frames named,
# so that the suppressions can tell its blocks from ours.
cd "$assets"
LIBGL_ALWAYS_SOFTWARE=1 GALLIUM_DRIVER=softpipe \
  valgrind --tool=memcheck --error-exitcode=99 --leak-check=full \
  --show-leak-kinds=definite --errors-for-leak-kinds=definite --num-callers=40 --keep-debuginfo=yes \
  --suppressions="$suppressions" --log-file="$log" "$demo" >"$printed" &
demo_pid=$!

give_up() {
  echo "memcheck_demo: $1" >&2
  kill "$demo_pid" 2>/dev/null || true
  wait "$demo_pid" 2>/dev/null || true
  cat "$log" >&2
  exit 1
}

# Both images are loaded before the first frame; three different pictures of the
# window mean that at least two frames were drawn with them. demo_escape stops looking
# as soon as valgrind has ended, so a crash under it is reported at once.
driver=0
"$escape" "$title" "$demo_pid" 3 600 || driver=$?
case $driver in
  0) ;;
  2) give_up "the demo ended before drawing" ;;
  *) give_up "no window, or no frames, within 600 seconds (demo_escape status $driver)" ;;
esac

status=0
wait "$demo_pid" || status=$?
grep -E 'ERROR SUMMARY|definitely lost|invalid|Invalid' "$log" || true
if [ -s "$printed" ]; then
  cat "$printed" >&2
  echo "memcheck_demo: the demo reported failed loads; both images must load" >&2
  exit 1
fi
if [ "$status" -ne 0 ]; then
  cat "$log" >&2
  echo "memcheck_demo: exit status $status (99: valgrind found errors)" >&2
  exit 1
fi
