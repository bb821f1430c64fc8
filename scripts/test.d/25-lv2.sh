#!/usr/bin/env bash
# The LV2 bundle with Debian's LV2 software: installs lv2info and lv2apply (lilv-utils), lv2_validate's schema
# checker (sordi) and Ardour, then runs every LV2 test of the release build, none of them skipped.
set -euo pipefail
cd "$(dirname "$0")/../.."
scripts/setup-debian.sh lilv-utils sordi ardour
[ -f build/lib/lv2/tamberlow.lv2/manifest.ttl ] || { echo "the release build has no LV2 bundle"; exit 1; }
log=$(mktemp)
trap 'rm -f "$log"' EXIT
ctest --test-dir build --output-on-failure -R '^Lv2' | tee "$log"
grep -q 'tests passed' "$log"
if grep -qE '\*\*\*Skipped|Not Run' "$log"; then
  echo "an LV2 test was skipped: its tool is missing"
  exit 1
fi
