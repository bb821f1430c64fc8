#!/usr/bin/env bash
# The Debian package of the release build: CPack builds it, lintian finds no error, apt-get installs it, Ardour's
# scanner reads /usr/lib/vst/Tamberlow.so, lv2info finds /usr/lib/lv2/tamberlow.lv2, the installed tool renders the
# demo, and after a purge nothing of it is left.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
scripts/setup-debian.sh dpkg-dev file lintian ardour lilv-utils
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)

if dpkg-query -W -f='${Status}' tamberlow 2>/dev/null | grep -q "install ok installed"; then
  echo "a tamberlow package is installed already; this check installs and purges its own: remove it first"
  exit 1
fi

rm -rf build/package
(cd build && cpack -G DEB >/dev/null)
version=$(cat build/tamberlow-version)
deb=$root/build/package/tamberlow_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || { echo "expected $deb; CPack made: $(ls build/package)"; exit 1; }
dpkg-deb --info "$deb"

# Exactly these files, the binaries stripped; no lintian error (the warnings and notes are printed).
expected="./usr/bin/tamberlow-render
./usr/lib/lv2/tamberlow.lv2/manifest.ttl
./usr/lib/lv2/tamberlow.lv2/presets.ttl
./usr/lib/lv2/tamberlow.lv2/tamberlow.so
./usr/lib/lv2/tamberlow.lv2/tamberlow.ttl
./usr/lib/lv2/tamberlow.lv2/tamberlow_ui.so
./usr/lib/vst/Tamberlow.so
./usr/share/doc/tamberlow/README.md
./usr/share/doc/tamberlow/changelog.gz
./usr/share/doc/tamberlow/copyright
./usr/share/doc/tamberlow/docs/editor-x11-active.png
./usr/share/man/man1/tamberlow-render.1.gz"
files=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sort)
if [ "$files" != "$expected" ]; then
  echo "package contents differ from the expected:"
  diff <(echo "$expected") <(echo "$files") || true
  exit 1
fi
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ]
[ -n "$(dpkg-deb -f "$deb" Maintainer)" ]
dpkg-deb -f "$deb" Depends | grep -q 'libc6'
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
for binary in usr/bin/tamberlow-render usr/lib/vst/Tamberlow.so usr/lib/lv2/tamberlow.lv2/tamberlow.so \
              usr/lib/lv2/tamberlow.lv2/tamberlow_ui.so; do
  file "$unpacked/$binary" | grep -q ', stripped' || { echo "$binary is not stripped"; exit 1; }
done
lintian --fail-on error --display-info "$deb"
echo "lintian: no error"

# Which of the package's paths (folders included) exist before it comes: after the purge, the same.
paths=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | sed -e 's|^\.||' -e 's|/$||' | grep . | sort)
existing() { while read -r path; do [ -e "$path" ] && echo "$path"; done <<<"$paths"; true; }
before=$(existing)

installed=0
cleanup() {
  rm -rf "$unpacked"
  [ "$installed" -eq 1 ] && DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get purge -y -qq tamberlow >/dev/null
  true
}
trap cleanup EXIT
installed=1
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "$deb"

tests/module/ardour_scanner_check.sh /usr/lib/vst/Tamberlow.so 1
# The installed bundle, where LV2 hosts look by default: lilv finds it without LV2_PATH.
lv2_info=$(env -u LV2_PATH HOME="$unpacked" lv2info urn:orvane:tamberlow)
grep -qF "Bundle:            file:///usr/lib/lv2/tamberlow.lv2/" <<<"$lv2_info" ||
  { echo "lv2info does not find the installed bundle:"; echo "$lv2_info"; exit 1; }
echo "lv2info finds the installed bundle in /usr/lib/lv2"
[ "$(tamberlow-render --version)" = "tamberlow-render $version" ]
if command -v man >/dev/null; then
  [ "$(man -w tamberlow-render)" = /usr/share/man/man1/tamberlow-render.1.gz ]
fi
work=$(mktemp -d)
report=$(cd "$work" && /usr/bin/tamberlow-render)
echo "$report"
rm -rf "$work"
grep -qF "(/usr/lib/vst/Tamberlow.so)" <<<"$report" || { echo "the installed tool did not load /usr/lib/vst/Tamberlow.so"; exit 1; }

DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get purge -y -qq tamberlow
installed=0
if dpkg-query -W -f='${Status}' tamberlow 2>/dev/null | grep -q "installed"; then
  echo "tamberlow is still known to dpkg after the purge"
  exit 1
fi
after=$(existing)
if [ "$before" != "$after" ] || compgen -G "/var/lib/dpkg/info/tamberlow.*" >/dev/null; then
  echo "the purge left something behind:"
  diff <(echo "$before") <(echo "$after") || true
  ls /var/lib/dpkg/info/tamberlow.* 2>/dev/null || true
  exit 1
fi
echo "package built, installed, used and purged without a trace"
