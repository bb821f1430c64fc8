#!/usr/bin/env bash
# Debian's LV2 tools on a bundle: lv2info reads its ports, ranges, defaults, UI and preset; lv2_validate finds no error
# against the LV2 schemas Debian installs; lv2apply (one frame per run()) renders what tamberlow-render --block 1
# renders with the VST 2 module, bit for bit. Exits 77 (skipped) when a tool is missing.
# Usage: lv2_tools_check.sh BUNDLE TAMBERLOW_RENDER VST_MODULE
set -euo pipefail
bundle=$(realpath "$1") render=$2 vst=$3
for tool in lv2info lv2_validate sord_validate lv2apply; do
  command -v "$tool" >/dev/null || { echo "$tool not installed"; exit 77; }
done
uri=urn:orvane:tamberlow
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# This bundle and the LV2 vocabulary bundles Debian installs (for the class names), but no installed copy of ours.
mkdir "$work/lv2"
ln -s "$bundle" "$work/lv2/tamberlow.lv2"
for vocabulary in /usr/lib/lv2/*.lv2; do
  [ "$(basename "$vocabulary")" = tamberlow.lv2 ] || ln -s "$vocabulary" "$work/lv2/"
done
export LV2_PATH=$work/lv2

echo "== lv2info"
info=$(lv2info "$uri" 2>&1)
echo "$info"
# The report's lines, in order, that say what the bundle is: its identity, UI, preset and each port's lines.
expected_lines=(
  "Name:              Tamberlow"
  "Class:             Compressor Plugin"
  "Author:            Orvane Ltd."
  "Bundle:            file://$work/lv2/tamberlow.lv2/"
  "Binary:            file://$work/lv2/tamberlow.lv2/tamberlow.so"
  "urn:orvane:tamberlow:ui"
  "Class:  http://lv2plug.in/ns/extensions/ui#X11UI"
  "Binary: file://$work/lv2/tamberlow.lv2/tamberlow_ui.so"
  "Devo Ru Za"
  "Symbol:      in_left" "Symbol:      in_right" "Symbol:      out_left" "Symbol:      out_right"
  "Symbol:      compression" "Name:        Compression"
  "Minimum:     0.000000" "Maximum:     100.000000" "Default:     0.000000"
  "Symbol:      input_gain" "Name:        Input Gain"
  "Minimum:     -20.000000" "Maximum:     20.000000" "Default:     0.000000"
  "Symbol:      output_gain" "Name:        Output Gain"
  "Minimum:     -20.000000" "Maximum:     20.000000" "Default:     0.000000"
  "Symbol:      on_off" "Name:        Off/On"
  "Minimum:     0.000000" "Maximum:     1.000000" "Default:     1.000000"
  "Properties:  http://lv2plug.in/ns/lv2core#toggled"
  "Symbol:      input_peak" "Symbol:      output_peak"
)
rest=$(sed 's/^[[:space:]]*//' <<<"$info")
for line in "${expected_lines[@]}"; do
  # Each expected line, then everything after it for the next one.
  found=$(grep -nxF -m1 -- "$line" <<<"$rest" | cut -d: -f1) || true
  [ -n "$found" ] || { echo "lv2info: missing (or out of order): $line"; exit 1; }
  rest=$(tail -n +"$((found + 1))" <<<"$rest")
done
[ "$(grep -c '^	Port [0-9]*:$' <<<"$info")" = 10 ] || { echo "lv2info: not 10 ports"; exit 1; }
[ "$(grep -c 'OutputPort' <<<"$info")" = 4 ] || { echo "lv2info: not 4 output ports"; exit 1; }
echo "lv2info: as expected"

echo "== lv2_validate"
validation=$(lv2_validate "$bundle"/*.ttl 2>&1) || { echo "$validation"; exit 1; }
echo "$validation"
grep -q '^Found 0 errors' <<<"$validation" || { echo "lv2_validate reported errors"; exit 1; }

echo "== lv2apply against tamberlow-render --block 1"
# Sun audio files of floats: no chunk with the time of writing, so equal samples are equal files.
"$render" --plugin "$vst" --demo "$work/dry.au" --format au:float --bypass >/dev/null
# name | lv2apply controls | tamberlow-render options (the same settings)
cases=(
  "defaults||"
  "squeezed|-c compression 60 -c input_gain 3 -c output_gain -1.5|--compression 60 --input-gain 3 --output-gain -1.5"
  "off|-c on_off 0 -c compression 100|--bypass --compression 100"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r name controls options <<<"$entry"
  # shellcheck disable=SC2086 # the option lists split into words
  lv2apply -i "$work/dry.au" -o "$work/$name-lv2.au" $controls "$uri"
  # shellcheck disable=SC2086
  "$render" --plugin "$vst" --block 1 $options "$work/dry.au" "$work/$name-vst.au" >/dev/null
  cmp "$work/$name-lv2.au" "$work/$name-vst.au" || { echo "$name: lv2apply and tamberlow-render differ"; exit 1; }
  echo "$name: the same bytes ($(stat -c %s "$work/$name-lv2.au") bytes)"
done
cmp -s "$work/defaults-lv2.au" "$work/squeezed-lv2.au" && { echo "the settings changed nothing"; exit 1; }
echo "Debian's LV2 tools read, validate and run the bundle as expected"
