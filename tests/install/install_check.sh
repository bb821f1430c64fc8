#!/usr/bin/env bash
# cmake --install into a fresh staging folder, then: exactly the expected files, and the installed tool renders
# the demo with its default module, the installed one, as the build tree's tool does.
# Usage: install_check.sh CMAKE BUILD_DIR STAGE VERSION EXPECTED_FILE...
set -euo pipefail
cmake=$1 build=$2 stage=$3 version=$4
shift 4
expected=("$@")
module=${expected[0]}
tool=${expected[1]}

rm -rf "$stage"
DESTDIR=$stage "$cmake" --install "$build" >/dev/null

actual=$(find "$stage" -type f | sort)
wanted=$(printf '%s\n' "${expected[@]}" | sort)
if [ "$actual" != "$wanted" ]; then
  echo "installed tree differs from the expected one:"
  diff <(echo "$wanted") <(echo "$actual") || true
  exit 1
fi
echo "installed tree as expected:"
echo "$actual"

# Plug-ins are read, not run; the tool is run.
[ "$(stat -c %a "$module")" = 644 ] || { echo "module mode $(stat -c %a "$module"), expected 644"; exit 1; }
[ -x "$tool" ] || { echo "tool not executable"; exit 1; }

[ "$("$tool" --version)" = "tamberlow-render $version" ] || { echo "--version says '$("$tool" --version)'"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Sun audio files: float WAV files carry the time of writing in their PEAK chunk.
report=$(cd "$work" && "$tool" --demo installed.au --format au:float)
echo "$report"
# Its default --plugin is the staged module, found from the tool's own folder, not the build tree's.
grep -qF "($(realpath "$module"))" <<<"$report" || { echo "the installed tool did not load $module"; exit 1; }
(cd "$work" && "$build/tamberlow-render" --demo built.au --format au:float >/dev/null)
cmp "$work/installed.au" "$work/built.au"
echo "installed tool renders the demo with the installed module, as the build tree's tool does"
