#!/usr/bin/env bash
# Checks a Windows module's tables with the cross objdump: only "main" exported, no compiler runtime DLL imported.
# Usage: check_pe.sh <objdump> <module.dll>
set -euo pipefail
objdump=$1
module=$2
nm=${objdump%objdump}nm
dump=$("$objdump" -p "$module")

exports=$(awk '/\[Ordinal\/Name Pointer\] Table/ {inside = 1; next}
               inside && NF == 0 {inside = 0}
               inside {print $NF}' <<<"$dump")
imports=$(awk '/DLL Name:/ {print $3}' <<<"$dump")
echo "exports: $(echo $exports)"
echo "imports: $(echo $imports)"

status=0
if [ "$exports" != "main" ]; then
  echo "FAILED: the export table must hold exactly main"
  status=1
fi
# The toolchain's runtime DLLs (libgcc_s_*, libstdc++-6, libwinpthread-1, and any other lib*.dll it ships)
# are not on a host's machine.
runtime=$(grep -Ei '^lib|gcc|stdc|pthread' <<<"$imports" || true)
if [ -n "$runtime" ]; then
  echo "FAILED: imports compiler runtime DLLs: $(echo $runtime)"
  status=1
fi
if ! grep -qix 'KERNEL32.dll' <<<"$imports"; then
  echo "FAILED: no import table read (KERNEL32.dll missing)"
  status=1
fi
# main must be the C function itself: on 32-bit its cdecl symbol is _tamberlowPluginMain, with no @N
# suffix that a stdcall declaration would add.
base=$(awk '/^ImageBase/ {print $2}' <<<"$dump")
rva=$(awk '/Export RVA/ {print $(NF-2)}' <<<"$dump")
target=$("$nm" "$module" | awk '$3 ~ /^_?tamberlowPluginMain$/ {print $1}')
if [ -z "$target" ]; then
  echo "FAILED: no plain (cdecl) tamberlowPluginMain symbol in the module"
  status=1
elif [ $((16#$base + 16#$rva)) -ne $((16#$target)) ]; then
  echo "FAILED: main is at RVA $rva, tamberlowPluginMain at $target (image base $base)"
  status=1
else
  echo "main -> tamberlowPluginMain at $target"
fi
exit $status
