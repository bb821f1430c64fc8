#!/usr/bin/env bash
# Builds the plug-in and runs the main job: the built-in demo signal rendered through it.
# The demo's files (tamberlow-demo.wav, tamberlow-demo.svg) land in the directory it is run from.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
"$repo/scripts/setup-debian.sh"
cmake -S "$repo" -B "$repo/build" -DCMAKE_BUILD_TYPE=Release
cmake --build "$repo/build" -j"$(nproc)"
"$repo/build/tamberlow-render" "$@"
