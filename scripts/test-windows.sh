#!/usr/bin/env bash
# Builds for Windows (scripts/build-windows.sh) and tests that build under Wine on a
# virtual X display of its own: the loader's GL suites through ctest, then the demo
# itself, driven from the Linux side through its X window (tests/windows_demo_check.cpp).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib.sh

started=$SECONDS
scripts/build-windows.sh
echo "(Windows build: $((SECONDS - started)) s)"

# The Linux-side checker needs the Linux build's packages, GoogleTest, and the EGL headers
# that the test tree's GL contexts build with. It is built in the plain build's tree
# (scripts/test.sh has built the rest of it there already).
# shellcheck disable=SC2086
ensure_packages $BUILD_PACKAGES libgtest-dev libegl-dev libegl-mesa0

echo "== Linux-side checker of the Windows demo"
cmake --preset default >/dev/null
cmake --build --preset default --target windows_demo_check

# A display of our own, whatever DISPLAY says: Wine's windows must not land on a desktop.
unset DISPLAY
ensure_display

# A Wine prefix of our own (the windows test preset's environment, which ctest sets for the
# tests and the Wine started here needs too). No Mono or Gecko install prompts, and no
# debugger left waiting on a crash; a persistent server started first and Wine's own
# processes up before ctest, or they would inherit ctest's output pipe and hold it open
# until its timeout.
export WINEPREFIX=$PWD/build-windows/wine
export WINEARCH=win64
export WINEDEBUG=-all
# Wine spells Windows names in Linux's as the locale's character set: in a UTF-8 locale
# every name has a spelling (the file-name tests make names outside the code page), in
# "C" only ASCII ones. Windows' own code page stays 1252 in it.
export LANG=C.UTF-8
unset LC_ALL
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
stop_wine() {
  wineserver -k 2>/dev/null || true
}
trap 'stop_wine; stop_display' EXIT
mkdir -p "$WINEPREFIX"
wine_started=$SECONDS
wineserver -p >build-windows/wine.log 2>&1
wine cmd /c exit >>build-windows/wine.log 2>&1
echo "(Wine up: $((SECONDS - wine_started)) s)"

# Wine itself now and then crashes a test process as it starts up (a page fault reading
# address 0x1C, or an exit before the program's main prints a word, in tests with and
# without GL alike), more often the more start at once: at most four at a time, and a test
# whose only trouble was that crash is run again, up to three times in all, with one line
# saying so. Any other failure fails the run at once, a
# flaky one too, with ctest's whole report.
echo "== loader suites under Wine"
wine_jobs=$((CTEST_PARALLEL_LEVEL < 4 ? CTEST_PARALLEL_LEVEL : 4))
wine_crash='^wine: Unhandled page fault on read access to 0+1C at address '
ctest_log=build-windows/Testing/Temporary
ctest_out=build-windows/ctest.out

# What test $1 printed in the last ctest run.
test_output() {
  awk -v name="$1" '
    /^[0-9]+\/[0-9]+ Test: / && substr($0, index($0, " Test: ") + 7) == name { inside = 1; next }
    inside && $0 == "<end of output>" { exit }
    inside { print }' "$ctest_log/LastTest.log"
}

# Whether every test that failed in the last run shows Wine's crash, or never reached
# GoogleTest's main (which prints its first line at once), and no failure of its own.
only_wine_crashes() {
  local line name output
  [ -s "$ctest_log/LastTestsFailed.log" ] || return 1
  while IFS= read -r line; do
    name=${line#*:}
    output=$(test_output "$name")
    if { ! grep -Eq "$wine_crash" <<<"$output" && grep -q '^Running main() from' <<<"$output"; } ||
      grep -Eq ': Failure$' <<<"$output"; then
      echo "$name: failed, not by Wine's start-up crash" >&2
      return 1
    fi
  done <"$ctest_log/LastTestsFailed.log"
}

run=1
rerun=()
until ctest --preset windows -j"$wine_jobs" "${rerun[@]}" >"$ctest_out" 2>&1; do
  if [ "$run" -ge 3 ] || ! only_wine_crashes; then
    cat "$ctest_out"
    exit 1
  fi
  [ "$run" -eq 1 ] && cp "$ctest_out" "$ctest_out.first"
  run=$((run + 1))
  crashed=$(wc -l <"$ctest_log/LastTestsFailed.log")
  echo "(Wine crashed $crashed test$([ "$crashed" = 1 ] || echo s) as they started up; run" \
    "$run of 3 runs them again: $(sed 's/^[0-9]*://' "$ctest_log/LastTestsFailed.log" | tr '\n' ' '))"
  rerun=(--rerun-failed)
done
if [ "$run" -eq 1 ]; then
  grep -E '^[0-9]+% tests passed|^Total Test time' "$ctest_out"
else
  echo "all $(sed -n 's/.* out of \([0-9]*\)$/\1/p' "$ctest_out.first") tests passed," \
    "those Wine crashed on run $run"
fi

echo "== a C program on the loader's DLL under Wine"
dll_build=build-windows/dll
# Up to three tries, for Wine's own start-up crashes (above).
for try in 1 2 3; do
  printed=$(wine "$dll_build/dll_consumer.exe" "$dll_build/dll.tga" missing.tga | tr -d '\r') &&
    [ "$printed" = "File not found - missing.tga" ] && break
  echo "(dll_consumer, try $try: '$printed')"
done
[ "$printed" = "File not found - missing.tga" ] || {
  echo "dll_consumer printed '$printed', not 'File not found - missing.tga'" >&2
  exit 1
}
echo "dll_consumer: passed"

# 16,000 threads, one after another, each failing a load through the DLL and ending, then
# 1,000 that outlive the DLL they loaded through: the process's commit charge stays flat
# (about 45 s under Wine).
echo "== threads on the loader's DLL under Wine"
threads_started=$SECONDS
wine "$dll_build/dll_threads.exe" "$dll_build/libtga_loader.dll" 16000 1000 | tr -d '\r'
echo "(dll_threads: $((SECONDS - threads_started)) s)"

echo "== the demo under Wine"
WINDOWS_DEMO=$PWD/build-windows/app/texture_demo.exe build/tests/windows_demo_check

echo "(Windows build and tests: $((SECONDS - started)) s)"
