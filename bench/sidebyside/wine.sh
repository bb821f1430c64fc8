#!/usr/bin/env bash
# The 32-bit Windows module under Wine against the Linux module, in alternating rounds: each round runs the Linux
# benchmark and the Windows benchmark (cross-built, run by Wine) once, each with its own interleaved inner rounds
# and its own baseline (5588d9a built for that platform); then prints the median over the rounds of every figure,
# Linux and Wine side by side.
# Usage: bench/sidebyside/wine.sh [BUILD_DIR] [--rounds N] [--inner-rounds N] [sidebyside_bench options for both]
#   --rounds        alternations (default 5)
#   --inner-rounds  each run's own interleaved rounds (the benchmark's --rounds; default 5)
# The peers have no Windows build, so both sides leave them out unless --lsp or --iem is given.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
build=build
if [ $# -gt 0 ] && [ "${1#--}" = "$1" ]; then
  build=$1
  shift
fi
rounds=5
inner=5
pass=()
while [ $# -gt 0 ]; do
  case $1 in
    --rounds) rounds=$2; shift 2 ;;
    --inner-rounds) inner=$2; shift 2 ;;
    *) pass+=("$1"); shift ;;
  esac
done
mkdir -p "$build"
build=$(cd "$build" && pwd)
jobs=${BENCH_JOBS:-$(nproc)}
for tool in i686-w64-mingw32-g++-posix /usr/lib/wine/wine; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: scripts/test.d/50-windows.sh installs it" >&2; exit 1; }
done

# Linux: the module, the benchmark and the baseline, as run.sh builds them.
linux_baseline=$(BENCH_JOBS=$jobs bench/sidebyside/baseline.sh "$build/baseline-5588d9a" linux)
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$jobs" --target Tamberlow sidebyside_bench >/dev/null
# Windows: the 32-bit module, its baseline, and the benchmark as a Windows program.
toolchain=$root/cmake/toolchain-mingw32.cmake
win_baseline=$(BENCH_JOBS=$jobs bench/sidebyside/baseline.sh "$build/baseline-5588d9a" win32)
cmake -S . -B "$build/win32-module" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build/win32-module" -j"$jobs" --target Tamberlow >/dev/null
cmake -S bench/sidebyside -B "$build/win32-bench" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build/win32-bench" -j"$jobs" >/dev/null

run_wine=$root/tests/windows/run_wine.sh
prefix=$build/win32-bench/wineprefix
[ -d "$prefix" ] || "$run_wine" --headless win32 "$prefix" wineboot.exe --init >/dev/null 2>&1
[ -n "${DISPLAY:-}" ] || unset DISPLAY

rows=$(mktemp)
trap 'rm -f "$rows"' EXIT
linux() {
  "$build/bench/sidebyside/sidebyside_bench" --figures --rows linux --rounds "$inner" --lsp "" --iem "" \
    --baseline "$linux_baseline" "${pass[@]}" >>"$rows"
}
wine() {
  # Wine sees the Linux file system as drive Z:.
  "$run_wine" --headless win32 "$prefix" "$build/win32-bench/sidebyside_bench.exe" --figures --rows wine32 --rounds "$inner" \
    --plugin "Z:$build/win32-module/Tamberlow.dll" --baseline "Z:$win_baseline" "${pass[@]}" >>"$rows"
}
for ((r = 1; r <= rounds; ++r)); do
  echo "round $r of $rounds" >&2
  # Each round starts with the other side, so a drift of the machine's speed falls on both alike.
  if ((r % 2)); then linux; wine; else wine; linux; fi
done

echo "Linux (x86_64) and Wine (32-bit Windows module), median over $rounds alternating rounds of each run's medians"
# Rows: label, section, contender, metric, value; printed in the order they first came.
awk -F'\t' '
  { key = $2 "\t" $3 "\t" $4
    if (!(key in seen)) { seen[key] = 1; order[++keys] = key }
    n = ++count[key, $1]; value[key, $1, n] = $5 }
  function median(key, label,   n, i, j, t, v) {
    n = count[key, label]
    if (!n) return "-"
    for (i = 1; i <= n; ++i) v[i] = value[key, label, i]
    for (i = 2; i <= n; ++i) for (j = i; j > 1 && v[j - 1] > v[j]; --j) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
    return sprintf("%.3f", n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2)
  }
  END {
    printf "%-16s %-30s %-20s %12s %12s\n", "case", "contender", "figure", "Linux", "Wine 32-bit"
    for (k = 1; k <= keys; ++k) {
      split(order[k], part, "\t")
      printf "%-16s %-30s %-20s %12s %12s\n", part[1], part[2], part[3], median(order[k], "linux"), median(order[k], "wine32")
    }
  }' "$rows"
