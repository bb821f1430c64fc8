#!/usr/bin/env bash
# Builds the plug-in and runs the main job: the built-in demo signal rendered through it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-debian.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$(nproc)"
./build/tamberlow-render "$@"
