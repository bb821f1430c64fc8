#!/usr/bin/env bash
# Ardour's headless Lua session (ardour7-lua) loads the bundle's plug-in by its URI and renders through it
# (ardour_session.lua). Exits 77 (skipped) when Ardour is not installed.
# Usage: ardour_session_check.sh BUNDLE
set -euo pipefail
bundle=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
command -v ardour7-lua >/dev/null || { echo "ardour7-lua not installed"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# This bundle and the LV2 vocabulary bundles Debian installs, but no installed copy of ours.
mkdir "$work/lv2"
ln -s "$bundle" "$work/lv2/tamberlow.lv2"
for vocabulary in /usr/lib/lv2/*.lv2; do
  [ "$(basename "$vocabulary")" = tamberlow.lv2 ] || ln -s "$vocabulary" "$work/lv2/"
done
# The Lua script ends the process with its own status at the first failed check.
HOME=$work LV2_PATH=$work/lv2 timeout 300 ardour7-lua "$here/ardour_session.lua" "$work/session" 2>&1 |
  grep -v -e '^\[WARNING\]: Falling back' -e '^Butler drops'
