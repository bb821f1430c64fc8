#!/usr/bin/env bash
# Builds the module and the side-by-side benchmark in Release, then prints the medians and ratios.
# Usage: bench/sidebyside/run.sh [BUILD_DIR] [--rounds N] [--plugin PATH] [--lsp PATH] [--iem PATH]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=build
if [ $# -gt 0 ] && [ "${1#--}" = "$1" ]; then
  build=$1
  shift
fi
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)" --target Tamberlow sidebyside_bench >/dev/null
exec "$build/bench/sidebyside/sidebyside_bench" --figures "$@"
