#!/usr/bin/env bash
# The LV2 bundle with Debian's LV2 software: installs lv2info and lv2apply (lilv-utils), lv2_validate's schema
# checker (sordi), Ardour and suil for the UI test's host, then runs every LV2 test of the release build, none of
# them skipped.
set -euo pipefail
cd "$(dirname "$0")/../.."
scripts/setup-debian.sh lilv-utils sordi ardour
# suil's recommends are the GTK and Qt it wraps UIs in; an X11 UI in an X11 window needs neither.
if ! dpkg-query -W -f='${Status}' libsuil-dev 2>/dev/null | grep -q "install ok installed"; then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends libsuil-dev
fi
[ -f build/lib/lv2/tamberlow.lv2/manifest.ttl ] || { echo "the release build has no LV2 bundle"; exit 1; }
# The release build was configured before suil was here: configure again so that it builds the UI test.
cmake -S . -B build >/dev/null
cmake --build build -j"$(nproc)"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
ctest --test-dir build --output-on-failure -R '^Lv2' | tee "$log"
grep -q 'tests passed' "$log"
if grep -qE '\*\*\*Skipped|Not Run' "$log"; then
  echo "an LV2 test was skipped: its tool is missing"
  exit 1
fi
