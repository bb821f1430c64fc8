#!/usr/bin/env bash
# The object compiled for fused multiply-adds defines no symbol that another part of the module defines: of two
# definitions the linker keeps one, and if it kept that object's, the plain code would run its AVX-encoded
# instructions and die on a processor without them. The other parts are what the module's link map names: the
# objects, the archive members it took (the C++ runtime's among them) and the shared libraries.
# Usage: fused_symbols_check.sh NM FUSED_OBJECT LINK_MAP DIR...  (relative paths in the map are tried in each DIR)
set -euo pipefail
nm=$1 fused=$2 map=$3
shift 3
dirs=("$@")

resolve() {
  case $1 in /*) echo "$1"; return ;; esac
  for d in "${dirs[@]}"; do
    [ -e "$d/$1" ] && { echo "$d/$1"; return; }
  done
  echo "cannot find $1, named in $map" >&2
  exit 1
}

# "where symbol" lines in nm's portable format: where is file:, archive[member]: or library:. (Members without
# symbols make nm say so; linker scripts named like libraries are no ELF files and are passed over.)
symbols() { "$nm" -A -P -g --defined-only "$@" 2>/dev/null | awk '{ print $1, $2 }' || true; }

own=$(symbols "$fused" | awk '{ print $2 }' | sort -u)
echo "defined by $(basename "$fused"):"
echo "$own" | sed 's/^/  /'
[ -n "$own" ] || { echo "it defines nothing, so this would prove nothing"; exit 1; }

member=$(basename "$fused")
declare -A archives=()
objects=() libraries=() taken=()
while read -r kind path; do
  case $kind in
    member)
      archive=$(resolve "${path%%(*}") name=${path#*(}
      name=${name%)}
      archives[$archive]=1
      # nm names a member as archive[member]:, and the fused object is left out.
      [ "$name" = "$member" ] || taken+=("$archive[$name]:") ;;
    load)
      case $path in
        *.o) file=$(resolve "$path"); [ "$file" -ef "$fused" ] || objects+=("$file") ;;
        *.so | *.so.*) libraries+=("$(resolve "$path")") ;;
      esac ;;
  esac
done < <(awk '/^[^ ]+\.a\([^ ]+\)$/ { print "member", $1 } /^LOAD / { print "load", $2 }' "$map")
[ ${#archives[@]} -gt 0 ] || { echo "no archive members in $map: not a GNU ld map?"; exit 1; }

# Of each archive only the members the link took.
others=$({
  for archive in "${!archives[@]}"; do
    symbols "$archive" | awk 'NR == FNR { taken[$0]; next } $1 in taken' <(printf '%s\n' "${taken[@]}") -
  done
  [ ${#objects[@]} -eq 0 ] || symbols "${objects[@]}"
  for library in "${libraries[@]}"; do symbols -D "$library"; done
})
shared=$(awk 'NR == FNR { own[$1]; next } $2 in own' <(echo "$own") <(echo "$others"))
if [ -n "$shared" ]; then
  echo "also defined by the module's:"
  echo "$shared" | sed 's/^/  /'
  exit 1
fi
echo "no other part of the module defines one: $(echo "$others" | awk '{ print $1 }' | sort -u | wc -l) parts looked at"
