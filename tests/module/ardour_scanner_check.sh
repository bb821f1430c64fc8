#!/usr/bin/env bash
# A third-party host's scanner reads the module's identity: Ardour's VST 2 scanner, run on the built module.
# Usage: ardour_scanner_check.sh MODULE EXPECTED_HAS_EDITOR; exits 77 (skipped) when the scanner is absent.
set -euo pipefail
module=$1
has_editor=$2
scanner=/usr/lib/ardour7/ardour-vst-scanner
[ -x "$scanner" ] || { echo "ardour-vst-scanner not installed"; exit 77; }

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
# The scanner exits 0 even when it rejects a module, so its own report is what counts.
output=$(HOME=$home LD_LIBRARY_PATH=/usr/lib/ardour7 timeout 120 "$scanner" "$module" 2>&1)
echo "$output"
grep -q "Found Plugin: .* Tamberlow" <<<"$output"

cache=$(find "$home/.cache/ardour7/vst" -name '*.v2i' | head -n 1)
[ -n "$cache" ] || { echo "no cache entry written"; exit 1; }
cat "$cache"
entry=$(grep '<VST2Info' "$cache")
for expected in 'name="Tamberlow"' 'creator="Orvane Ltd."' 'category="Effect"' 'n_inputs="2"' 'n_outputs="2"' \
                'can_process_replace="1"' "has_editor=\"$has_editor\"" 'id="1414349399"'; do
  grep -qF "$expected" <<<"$entry" || { echo "missing $expected"; exit 1; }
done
echo "scanner entry as expected"
