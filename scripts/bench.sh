#!/usr/bin/env bash
# Installs what is missing (the build packages and the peer decoders), builds the
# load-speed benchmark in Release into build-bench/ and runs it. Arguments go to the
# benchmark: scripts/bench.sh --help lists them (--quick, --rounds N, --csv FILE, ...).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib.sh

# The peers it measures against; the benchmark is a plain program, so no benchmark library.
BENCH_PACKAGES="libstb-dev libsoil-dev libdevil-dev libfreeimage-dev"
# shellcheck disable=SC2086
ensure_packages $BUILD_PACKAGES $BENCH_PACKAGES

cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DBUILD_BENCHMARKS=ON >/dev/null
cmake --build build-bench -j"$(nproc)" --target tga_bench >&2
exec build-bench/bench/tga_bench "$@"
