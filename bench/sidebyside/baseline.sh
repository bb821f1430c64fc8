#!/usr/bin/env bash
# Builds the frozen baseline module (the tree at commit 5588d9a) once and prints the module's path.
# Usage: bench/sidebyside/baseline.sh CACHE_DIR [linux|win32]
# The commit is checked out as a detached git worktree in CACHE_DIR/src and built, Release and the module
# target only, in CACHE_DIR/linux or CACHE_DIR/win32. A module already built there is used as it is: the
# commit never changes, so neither does what it builds.
set -euo pipefail
readonly commit=5588d9a
cache=${1:?usage: baseline.sh CACHE_DIR [linux|win32]}
platform=${2:-linux}
repo=$(cd "$(dirname "$0")/../.." && pwd)
mkdir -p "$cache"
cache=$(cd "$cache" && pwd)

case "$platform" in
  linux) module=$cache/linux/Tamberlow.so toolchain=() ;;
  win32) module=$cache/win32/Tamberlow.dll toolchain=(-DCMAKE_TOOLCHAIN_FILE="$cache/src/cmake/toolchain-mingw32.cmake") ;;
  *) echo "baseline.sh: unknown platform $platform (linux or win32)" >&2; exit 2 ;;
esac
if [ -f "$module" ]; then
  echo "$module"
  exit 0
fi

if [ ! -e "$cache/src/.git" ]; then
  git -C "$repo" worktree prune
  git -C "$repo" worktree add --detach "$cache/src" "$commit" >&2
fi
cmake -S "$cache/src" -B "$cache/$platform" -DCMAKE_BUILD_TYPE=Release -DTAMBERLOW_TESTS=OFF \
  -DTAMBERLOW_BENCH=OFF "${toolchain[@]}" >&2
cmake --build "$cache/$platform" -j"${BENCH_JOBS:-$(nproc)}" --target Tamberlow >&2
echo "$module"
