#!/usr/bin/env bash
# Builds the release archive tamberlow-<version>.zip from a clean tree: the module for Linux x86_64 and aarch64 and
# for 32-bit and 64-bit Windows, the LV2 bundle for both Linux processors, the README with its screenshot, the manual
# page and SHA256SUMS. The same commit
# gives the same bytes: entry times are SOURCE_DATE_EPOCH (the commit's time unless set), entries are in a fixed
# order with fixed modes, and the builds keep no time stamp or build path in the modules.
#
# Usage: scripts/release.sh [--allow-dirty] [OUTPUT_DIR]
#   OUTPUT_DIR     where the builds and the archive go, made afresh (default: build-release)
#   --allow-dirty  build even with uncommitted changes (the archive then holds more than its commit)
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
cd "$repo"

allow_dirty=0 out=build-release
for arg in "$@"; do
  case "$arg" in
    --allow-dirty) allow_dirty=1 ;;
    -*) echo "unknown option $arg (see the top of scripts/release.sh)" >&2; exit 2 ;;
    *) out=$arg ;;
  esac
done
mkdir -p "$out"
out="$(cd "$out" && pwd)"

if [ "$allow_dirty" -eq 0 ] && [ -n "$(git status --porcelain)" ]; then
  echo "the tree has uncommitted changes; commit them (or give --allow-dirty) so the archive is its commit" >&2
  git status --short >&2
  exit 1
fi
# The cross compilers, and the arm64 libraries the aarch64 configuration looks for (from multiarch).
scripts/setup-debian.sh mingw-w64 g++-aarch64-linux-gnu zip pkgconf:arm64 libx11-dev:arm64 libxcb1-dev:arm64 libsndfile1-dev:arm64 lv2-dev
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
jobs=$(nproc)

# Paths inside the modules name the tree, not where it sits; a time or date macro would make them differ by day.
common_flags="-ffile-prefix-map=$repo=. -ffile-prefix-map=$out=. -Werror=date-time"

# name | toolchain file | module file | LV2 bundle too
platforms=(
  "linux-x86_64||Tamberlow.so|lv2"
  "linux-aarch64|cmake/toolchain-aarch64-linux-gnu.cmake|Tamberlow.so|lv2"
  "windows-x86|cmake/toolchain-mingw32.cmake|Tamberlow.dll|"
  "windows-x64|cmake/toolchain-mingw64.cmake|Tamberlow.dll|"
)
stage=$out/stage
rm -rf "$stage"
mkdir -p "$stage"
for platform in "${platforms[@]}"; do
  IFS='|' read -r name toolchain module lv2 <<<"$platform"
  dir=$out/$name
  rm -rf "$dir"
  # Stripped: hosts need only the export; the toolchain files add what else a platform needs (no PE time stamp).
  args=(-DCMAKE_BUILD_TYPE=Release -DTAMBERLOW_TESTS=OFF -DTAMBERLOW_BENCH=OFF
        -DCMAKE_C_FLAGS="$common_flags" -DCMAKE_CXX_FLAGS="$common_flags" -DCMAKE_MODULE_LINKER_FLAGS_RELEASE=-s)
  [ -n "$toolchain" ] && args+=(-DCMAKE_TOOLCHAIN_FILE="$repo/$toolchain")
  echo "== $name"
  cmake -S "$repo" -B "$dir" "${args[@]}" >/dev/null
  targets=(Tamberlow)
  [ -n "$lv2" ] && targets+=(tamberlow_lv2 tamberlow_lv2_ui)
  cmake --build "$dir" -j"$jobs" --target "${targets[@]}" >/dev/null
  mkdir -p "$stage/$name"
  cp "$dir/$module" "$stage/$name/$module"
  if [ -n "$lv2" ]; then
    [ -f "$dir/lib/lv2/tamberlow.lv2/tamberlow_ui.so" ] || { echo "$name: no LV2 bundle (are the LV2 headers there?)" >&2; exit 1; }
    cp -r "$dir/lib/lv2/tamberlow.lv2" "$stage/$name/tamberlow.lv2"
  fi
done
version=$(cat "$out/linux-x86_64/tamberlow-version")

mkdir -p "$stage/docs"
cp README.md "$stage/README.md"
cp docs/editor-x11-active.png "$stage/docs/editor-x11-active.png"
cp docs/man/tamberlow-render.1 "$stage/tamberlow-render.1"

# Fixed order, modes and times; SHA256SUMS covers every other entry and is itself the last.
export LC_ALL=C TZ=UTC
(cd "$stage" && find . -type f -printf '%P\n' | sort >"$out/entries")
(cd "$stage" && xargs -d '\n' sha256sum <"$out/entries" >SHA256SUMS)
echo SHA256SUMS >>"$out/entries"
find "$stage" -type d -exec chmod 0755 {} +
find "$stage" -type f -exec chmod 0644 {} +
find "$stage" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +

archive=$out/tamberlow-$version.zip
rm -f "$archive"
# -X: no owner or extra time fields; -D: no folder entries.
(cd "$stage" && zip -q -X -D -9 "$archive" -@ <"$out/entries")
echo "$archive"
(cd "$out" && sha256sum "$(basename "$archive")")
