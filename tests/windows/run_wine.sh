#!/usr/bin/env bash
# Runs one Windows program under Wine in the build's own prefix, then waits for the Wine server to exit.
# Usage: run_wine.sh [--headless] <win32|win64> <prefix dir> <program> [arguments...]
# --headless removes the display, as for the checks that need no window.
set -uo pipefail
if [ "${1:-}" = --headless ]; then
  unset DISPLAY WAYLAND_DISPLAY
  shift
fi
arch=$1
export WINEPREFIX=$2
shift 2
case "$arch" in
  win64) loader=/usr/lib/wine/wine64 server=/usr/lib/wine/wineserver64 ;;
  win32) loader=/usr/lib/wine/wine server=/usr/lib/wine/wineserver32 ;;
  *) echo "unknown architecture $arch" >&2; exit 2 ;;
esac
export WINEARCH=$arch
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
"$loader" "$@"
status=$?
"$server" -w
exit $status
