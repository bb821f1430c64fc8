#!/usr/bin/env bash
# Cross-builds the 32-bit and 64-bit Tamberlow.dll and runs the Windows test host on each under Wine,
# against the render and editor references the Linux build writes in the same step.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
jobs=$(nproc)

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
scripts/setup-debian.sh mingw-w64 wine64 xvfb xauth
# 32-bit Wine comes from the i386 architecture; adding it twice and reinstalling are both no-ops.
if ! dpkg-query -W -f='${Status}' wine32:i386 2>/dev/null | grep -q "install ok installed"; then
  "${sudo_cmd[@]}" dpkg --add-architecture i386
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq wine32:i386
fi

# The Linux module and the host's Linux twin: the same boundary checks on Tamberlow.so, and the render
# and editor references the Wine runs compare with.
host_dir=$root/build-winhost
cmake -S . -B "$host_dir" -DCMAKE_BUILD_TYPE=Release -DTAMBERLOW_TESTS=ON -DTAMBERLOW_BENCH=OFF >/dev/null
cmake --build "$host_dir" -j"$jobs" --target windows-references
reference=$host_dir/tests/windows/reference
rm -f "$reference"/*
ctest --test-dir "$host_dir" -R '^windows-' --output-on-failure

failed=()
for bits in 32 64; do
  echo "== Windows $bits-bit"
  build=$root/build-win$bits
  toolchain=$root/cmake/toolchain-mingw$bits.cmake
  cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j"$jobs" --target Tamberlow
  cmake -S tests/windows -B "$build/host" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
        -DTAMBERLOW_MODULE="$build/Tamberlow.dll" -DTAMBERLOW_REFERENCE_DIR="$reference" -DTAMBERLOW_EDITOR_CHECKS=ON >/dev/null
  cmake --build "$build/host" -j"$jobs"
  # A fresh prefix every run, so nothing from an earlier run or another user's Wine leaks in.
  rm -rf "$build/host/wineprefix"
  ctest --test-dir "$build/host" --output-on-failure || failed+=("$bits-bit")
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "Windows checks failed: ${failed[*]}"
  exit 1
fi
