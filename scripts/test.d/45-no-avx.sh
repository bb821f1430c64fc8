#!/usr/bin/env bash
# The test suite on a processor without AVX: the release build test.sh made and a debug build, each run under
# QEMU's user mode emulating a Nehalem, where an AVX-encoded instruction raises SIGILL. The loop's code for fused
# multiply-adds must run only where the processor has them, and nothing else may run its instructions; on a
# machine with AVX the suite cannot tell. The debug build also runs the check that the fused object shares no
# symbol with the rest of the module, which matters most there (nothing is inlined).
set -euo pipefail
cd "$(dirname "$0")/../.."
scripts/setup-debian.sh qemu-user
jobs=$(nproc)
emulator="$(command -v qemu-x86_64);-cpu;Nehalem"
# A third-party host's scanner is its own program and runs natively whatever the module does.
native_only='^ArdourScanner\.'

# The release build's tests are pointed at the emulator for this run and back after it; only the test programs
# that discover their tests are linked again.
restore() {
  cmake -S . -B build -UCMAKE_CROSSCOMPILING_EMULATOR >/dev/null
  cmake --build build -j"$jobs" >/dev/null
}
trap restore EXIT
cmake -S . -B build -DCMAKE_CROSSCOMPILING_EMULATOR="$emulator" >/dev/null
cmake --build build -j"$jobs"
echo "== release build under qemu-x86_64 -cpu Nehalem"
ctest --test-dir build --output-on-failure -j"$jobs" -E "$native_only"

echo "== debug build (build-debug-nehalem) under qemu-x86_64 -cpu Nehalem"
cmake -S . -B build-debug-nehalem -DCMAKE_BUILD_TYPE=Debug -DTAMBERLOW_BENCH=OFF \
  -DCMAKE_CROSSCOMPILING_EMULATOR="$emulator" >/dev/null
cmake --build build-debug-nehalem -j"$jobs"
ctest --test-dir build-debug-nehalem --output-on-failure -j"$jobs" -E "$native_only"
