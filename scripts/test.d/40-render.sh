#!/usr/bin/env bash
# The README's main job end to end: scripts/demo.sh on the built tree renders the demo and draws its plot.
set -euo pipefail
repo="$(cd "$(dirname "$0")/../.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
"$repo/scripts/demo.sh" > report.txt
cat report.txt
grep -q "gain reduction   largest" report.txt
test -s tamberlow-demo.wav
grep -q "</svg>" tamberlow-demo.svg
echo "demo render ok"
