#!/usr/bin/env bash
# The Linux module exports main and nothing else, and needs no shared library beyond libc, libm, the loader and the
# X protocol library (XCB).
# Usage: module_exports_check.sh MODULE
set -euo pipefail
module=$1
exports=$(nm -D --defined-only "$module" | awk '{print $3}')
[ "$exports" = "main" ] || { echo "unexpected exports:"; echo "$exports"; exit 1; }
needed=$(objdump -p "$module" | awk '/NEEDED/ {print $2}')
echo "$needed"
for lib in $needed; do
  case "$lib" in
    libc.so.*|libm.so.*|ld-linux*|libxcb.so.*) ;;
    *) echo "unexpected dependency $lib"; exit 1 ;;
  esac
done
echo "exports and dependencies as expected"
