#!/usr/bin/env bash
# Installs what is missing (the build packages and the peer decoders), builds the
# load-speed benchmark in Release into build-bench/ and runs it. Arguments go to the
# benchmark: scripts/bench.sh --help lists them (--quick, --rounds N, --csv FILE, ...).
# With --upload first it builds and runs the file-to-mipmapped-texture benchmark instead
# (bench/upload_bench.cpp: --rounds N, --quick), on a virtual X display when there is none.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib.sh

# The peers it measures against; the benchmark is a plain program, so no benchmark library.
BENCH_PACKAGES="libstb-dev libsoil-dev libdevil-dev libfreeimage-dev"
# shellcheck disable=SC2086
ensure_packages $BUILD_PACKAGES $BENCH_PACKAGES

cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DBUILD_BENCHMARKS=ON >/dev/null
if [ "${1:-}" = "--upload" ]; then
  shift
  cmake --build build-bench -j"$(nproc)" --target tga_upload_bench >&2
  ensure_display
  build-bench/bench/tga_upload_bench "$@"
  exit
fi
cmake --build build-bench -j"$(nproc)" --target tga_bench >&2
exec build-bench/bench/tga_bench "$@"
