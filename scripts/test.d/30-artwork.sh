#!/usr/bin/env bash
# Builds the artwork generator (Cairo, DejaVu fonts) and checks that it redraws the committed bitmaps byte for byte.
set -euo pipefail
cd "$(dirname "$0")/../.."
scripts/setup-debian.sh libcairo2-dev fonts-dejavu-core

cmake -S . -B build-artwork -DCMAKE_BUILD_TYPE=Release -DTAMBERLOW_ARTGEN=ON -DTAMBERLOW_BENCH=OFF
cmake --build build-artwork -j"$(nproc)" --target artgen_test
ctest --test-dir build-artwork -R '^ArtworkGenerator\.' --output-on-failure --no-tests=error
