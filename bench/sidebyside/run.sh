#!/usr/bin/env bash
# Builds the module, its frozen baseline and the side-by-side benchmark in Release, then prints the medians and
# the ratios against the baseline.
# Usage: bench/sidebyside/run.sh [BUILD_DIR] [sidebyside_bench options: --rounds N, --blocks 512,32,1,
#        --instances N, --instance-rounds N, --plugin PATH, --baseline PATH, --lsp PATH, --iem PATH, --rows LABEL]
# The baseline is built once into BUILD_DIR/baseline-5588d9a (see baseline.sh) and reused after that.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=build
if [ $# -gt 0 ] && [ "${1#--}" = "$1" ]; then
  build=$1
  shift
fi
jobs=${BENCH_JOBS:-$(nproc)}
baseline=$(BENCH_JOBS=$jobs bench/sidebyside/baseline.sh "$build/baseline-5588d9a" linux)
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$jobs" --target Tamberlow sidebyside_bench >/dev/null
# No window is opened; a plug-in toolkit that reads an empty DISPLAY as ":0" would only fail on it.
[ -n "${DISPLAY:-}" ] || unset DISPLAY
exec "$build/bench/sidebyside/sidebyside_bench" --figures --baseline "$baseline" "$@"
