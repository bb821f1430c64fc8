#!/usr/bin/env bash
# The release archive: scripts/release.sh here and again from a fresh clone in another folder, byte for byte the same;
# its entries and SHA256SUMS; and each of its modules loaded by a host of its kind: Ardour's scanner on the x86_64
# one, Debian's LV2 tools on the x86_64 bundle, the aarch64 one under QEMU through the cross-built reference render,
# the Windows ones under Wine through the Windows test host. The hosts are the ones 50-windows.sh and 55-aarch64.sh built (run first when they are missing).
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
scripts/setup-debian.sh zip unzip ardour lilv-utils sordi

winhost_reference=$root/build-winhost/tests/windows/reference
[ -f build-win32/host/tamberlow-winhost.exe ] && [ -f build-win64/host/tamberlow-winhost.exe ] &&
  [ -f "$winhost_reference/render-output.f32" ] || bash scripts/test.d/50-windows.sh
aarch64_render=$root/build-aarch64/tests/aarch64/tamberlow-reference-render
[ -x "$aarch64_render" ] && [ -f build-aarch64/reference/render-output.f32 ] || bash scripts/test.d/55-aarch64.sh

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

scripts/release.sh build-release
version=$(cat build-release/linux-x86_64/tamberlow-version)
archive=$root/build-release/tamberlow-$version.zip

# The same commit elsewhere: another source and build path, every module compiled and linked again.
git clone -q "$root" "$work/source"
"$work/source/scripts/release.sh" "$work/out" >/dev/null
if ! cmp "$archive" "$work/out/tamberlow-$version.zip"; then
  echo "two runs of scripts/release.sh gave different archives"
  (cd "$work/out/stage" && sha256sum -c "$root/build-release/stage/SHA256SUMS") || true
  exit 1
fi
echo "a second run from another folder gives the same bytes"

expected="README.md
docs/editor-x11-active.png
linux-aarch64/Tamberlow.so
linux-aarch64/tamberlow.lv2/manifest.ttl
linux-aarch64/tamberlow.lv2/presets.ttl
linux-aarch64/tamberlow.lv2/tamberlow.so
linux-aarch64/tamberlow.lv2/tamberlow.ttl
linux-aarch64/tamberlow.lv2/tamberlow_ui.so
linux-x86_64/Tamberlow.so
linux-x86_64/tamberlow.lv2/manifest.ttl
linux-x86_64/tamberlow.lv2/presets.ttl
linux-x86_64/tamberlow.lv2/tamberlow.so
linux-x86_64/tamberlow.lv2/tamberlow.ttl
linux-x86_64/tamberlow.lv2/tamberlow_ui.so
tamberlow-render.1
windows-x64/Tamberlow.dll
windows-x86/Tamberlow.dll
SHA256SUMS"
[ "$(unzip -Z1 "$archive")" = "$expected" ] || { echo "archive entries:"; unzip -Z1 "$archive"; exit 1; }
unpacked=$work/unpacked
unzip -q "$archive" -d "$unpacked"
(cd "$unpacked" && sha256sum --quiet -c SHA256SUMS)
file "$unpacked/linux-aarch64/Tamberlow.so" | grep -q 'ARM aarch64'
for binary in tamberlow.so tamberlow_ui.so; do
  file "$unpacked/linux-aarch64/tamberlow.lv2/$binary" | grep -q 'ARM aarch64'
  file "$unpacked/linux-x86_64/tamberlow.lv2/$binary" | grep -q 'x86-64'
done
file "$unpacked/windows-x86/Tamberlow.dll" | grep -q 'PE32 executable (DLL).*Intel 80386'
file "$unpacked/windows-x64/Tamberlow.dll" | grep -q 'PE32+ executable (DLL).*x86-64'

echo "== linux-x86_64: exports, Ardour's scanner"
tests/module/module_exports_check.sh "$unpacked/linux-x86_64/Tamberlow.so"
tests/module/ardour_scanner_check.sh "$unpacked/linux-x86_64/Tamberlow.so" 1

echo "== linux-x86_64/tamberlow.lv2: Debian's LV2 tools, lv2apply against tamberlow-render on the archive's module"
tests/lv2/lv2_tools_check.sh "$unpacked/linux-x86_64/tamberlow.lv2" build/tamberlow-render "$unpacked/linux-x86_64/Tamberlow.so"

echo "== linux-aarch64: exports, the reference render under QEMU"
tests/module/module_exports_check.sh "$unpacked/linux-aarch64/Tamberlow.so"
qemu-aarch64 -L /usr/aarch64-linux-gnu -E LD_LIBRARY_PATH=/usr/aarch64-linux-gnu/lib "$aarch64_render" \
  compare "$unpacked/linux-aarch64/Tamberlow.so" build-aarch64/reference

for bits in 32 64; do
  [ $bits = 32 ] && arch=win32 name=windows-x86 || arch=win64 name=windows-x64
  echo "== $name: the Windows test host's boundary checks under Wine"
  prefix=$root/build-win$bits/host/wineprefix
  [ -d "$prefix" ] || tests/windows/run_wine.sh --headless $arch "$prefix" wineboot.exe --init
  tests/windows/run_wine.sh --headless $arch "$prefix" "Z:$root/build-win$bits/host/tamberlow-winhost.exe" \
    boundary "Z:$unpacked/$name/Tamberlow.dll" "Z:$winhost_reference"
done
echo "release archive $(basename "$archive") checked"
