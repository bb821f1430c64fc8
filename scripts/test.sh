#!/usr/bin/env bash
# Builds everything and runs the whole test suite: the release build's CTest suite, then each
# extra step in scripts/test.d (cross builds, sanitizer builds, third-party hosts).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-debian.sh

jobs=$(nproc)
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

for step in scripts/test.d/*.sh; do
  [ -e "$step" ] || continue
  echo "== $step"
  bash "$step"
done
echo "All test steps passed."
