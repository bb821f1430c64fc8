#!/usr/bin/env bash
# Cross-builds the module and its tests for Linux on 64-bit ARM (build-aarch64) and runs them under QEMU's user mode:
# the engine, boundary, conformance, view and editor suites (the X11 ones on a private Xvfb), the module's exports,
# a render of reference signals equal bit for bit to the x86_64 portable path, and glibc's exp, pow and log10f on
# the engine's inputs against x86_64's. Times under emulation say nothing of the module's cost on ARM hardware.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
jobs=$(nproc)

# The arm64 libraries come from multiarch.
scripts/setup-debian.sh g++-aarch64-linux-gnu qemu-user pkgconf:arm64 libx11-dev:arm64 libxcb1-dev:arm64 libxtst-dev:arm64 \
  libxres-dev:arm64 libpng-dev:arm64 libgtest-dev:arm64 libgmock-dev:arm64 libsndfile1-dev:arm64

# The x86_64 side: the release build's two reference programs write what the aarch64 runs compare with.
reference=$root/build-aarch64/reference
rm -rf "$reference"
mkdir -p "$reference"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$jobs" --target tamberlow-reference-render tamberlow-libm-agreement
build/tests/aarch64/tamberlow-reference-render write "$reference"
build/tests/aarch64/tamberlow-libm-agreement write "$reference/libm-digests.txt"

cmake -S . -B build-aarch64 -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-aarch64-linux-gnu.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DTAMBERLOW_BENCH=OFF -DTAMBERLOW_AARCH64_REFERENCE_DIR="$reference" >/dev/null
cmake --build build-aarch64 -j"$jobs"
file build-aarch64/Tamberlow.so | grep -q 'ARM aarch64' || { echo "build-aarch64/Tamberlow.so is not an aarch64 module"; exit 1; }

# Left out, as they cannot run here: Ardour's scanner is an x86_64 program and cannot load an aarch64 module, and the
# renderer's end-to-end tests start the tool as a child process, which QEMU's user mode does not follow into an
# aarch64 program (that needs binfmt_misc, which a CI container cannot register).
ctest --test-dir build-aarch64 --output-on-failure -j"$jobs" -E '^(ArdourScanner|RenderTool)\.'
