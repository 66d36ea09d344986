#!/usr/bin/env bash
# Installs what is missing (the build packages and the peer decoders), builds the
# load-speed benchmark in Release into build-bench/ and runs it. Arguments go to the
# benchmark: scripts/bench.sh --help lists them (--quick, --rounds N, --csv FILE, ...).
# With --upload first it builds and runs the file-to-mipmapped-texture benchmark instead
# (bench/upload_bench.cpp: --rounds N, --quick), on a virtual X display when there is none;
# with --chain first, the sRGB and own-size chains against the plain one (chain_bench.cpp).
#
# Release builds with -O3; a distribution builds with -O2 (Debian's default flags), where
# GCC unrolls and vectorises less. --O2 first (before --upload, if both) builds and runs
# the same benchmark that way instead, in build-bench-O2/; --both runs the -O3 build, then
# the -O2 one, each under a heading that names its flags. Compare ratios within one build's
# tables: the two builds run one after the other, not interleaved.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib.sh

# The peers it measures against; the benchmark is a plain program, so no benchmark library.
BENCH_PACKAGES="libstb-dev libsoil-dev libdevil-dev libfreeimage-dev"
# shellcheck disable=SC2086
ensure_packages $BUILD_PACKAGES $BENCH_PACKAGES

# The bench preset (-O3), or bench-O2 (Debian's default flags, fixed in CMakePresets.json so
# that every run builds alike).
builds="O3"
case "${1:-}" in
  --O2) builds="O2"; shift ;;
  --O3) shift ;;
  --both) builds="O3 O2"; shift ;;
esac
target=tga_bench
program=tga_bench
if [ "${1:-}" = "--upload" ]; then
  shift
  target=tga_upload_bench
  program=tga_upload_bench
  ensure_display
fi
# --chain: the sRGB and own-size mipmap chains against the plain one (bench/chain_bench.cpp).
if [ "${1:-}" = "--chain" ]; then
  shift
  target=tga_chain_bench
  program=tga_chain_bench
  ensure_display
fi

status=0
for build in $builds; do
  preset=bench
  [ "$build" = O2 ] && preset=bench-O2
  cmake --preset "$preset" >/dev/null
  dir=build-$preset
  flags="$(sed -n 's/^CMAKE_CXX_FLAGS_RELEASE:[A-Z]*=//p' "$dir/CMakeCache.txt")"
  cmake --build --preset "$preset" --target "$target" >&2
  args=("$@")
  if [ "$builds" != "$build" ]; then
    printf '## Built with %s\n\n' "$flags"
    # Each build's figures in a CSV of its own: FILE for -O3, FILE-O2.csv beside it.
    for i in "${!args[@]}"; do
      if [ "${args[$i]}" = --csv ] && [ "$build" = O2 ] && [ $((i + 1)) -lt ${#args[@]} ]; then
        args[i + 1]="${args[i + 1]%.csv}-O2.csv"
      fi
    done
  fi
  "$dir/bench/$program" "${args[@]}" || status=$?
done
exit "$status"
