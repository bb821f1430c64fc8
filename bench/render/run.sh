#!/usr/bin/env bash
# tamberlow-render against a plain copy by sox, side by side: the demo signal looped to 10 minutes
# (stereo 44.1 kHz 32-bit float WAV) on a RAM disk, rounds interleaved, each program's median wall time.
# Usage: bench/render/run.sh [BUILD_DIR] [--rounds N] [--cpus LIST] [--folder DIR]
#   BUILD_DIR  built in Release (default build)
#   --rounds   timed rounds per program (default 15), after one warm-up each
#   --cpus     the processors to run on, as taskset takes them (default 0,1: a 2-core machine)
#   --folder   where the files go (default a new folder in /dev/shm)
# Run by hand on a quiet machine; CI does not run it.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=build
if [ $# -gt 0 ] && [ "${1#--}" = "$1" ]; then
  build=$1
  shift
fi
rounds=15
cpus=0,1
folder=
while [ $# -gt 0 ]; do
  case $1 in
    --rounds) rounds=$2; shift 2 ;;
    --cpus) cpus=$2; shift 2 ;;
    --folder) folder=$2; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done

command -v sox >/dev/null || scripts/setup-debian.sh sox
command -v taskset >/dev/null || { echo "taskset is missing (Debian package util-linux)" >&2; exit 1; }
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)" --target Tamberlow tamberlow-render >/dev/null
render="$(cd "$build" && pwd)/tamberlow-render"

if [ -z "$folder" ]; then
  [ -d /dev/shm ] || { echo "no /dev/shm: give a RAM disk with --folder" >&2; exit 1; }
  folder=$(mktemp -d /dev/shm/tamberlow-render-bench.XXXXXX)
  trap 'rm -rf "$folder"' EXIT
fi
cd "$folder"
# The demo signal as it is (bypassed), 8 s, then looped 75 times.
"$render" --demo demo.wav --bypass --force >/dev/null
sox demo.wav in.wav repeat 74
echo "input: $(soxi -d in.wav), $(soxi -c in.wav) channels, $(soxi -r in.wav) Hz, $(soxi -e in.wav), $(du -h in.wav | cut -f1)"

declare -A commands=(
  [sox]="sox in.wav out-sox.wav"
  [render]="$render in.wav out-render.wav"
  [render60]="$render in.wav out-render60.wav --compression 60"
)
order=(sox render render60)
declare -A times
# One run of a program on the chosen processors, its outputs removed first (outside the timing).
run_one() {
  rm -f out-*.wav
  local start=$EPOCHREALTIME
  taskset -c "$cpus" ${commands[$1]} >/dev/null 2>&1
  local end=$EPOCHREALTIME
  times[$1]+="$(awk -v a="$start" -v b="$end" 'BEGIN {print b - a}') "
}
for name in "${order[@]}"; do  # warm-up
  rm -f out-*.wav
  taskset -c "$cpus" ${commands[$name]} >/dev/null 2>&1
done
for ((r = 0; r < rounds; r++)); do
  # Each round starts with another program, so none is always first after the others.
  for ((i = 0; i < ${#order[@]}; i++)); do
    run_one "${order[(r + i) % ${#order[@]}]}"
  done
done
rm -f out-*.wav

median() { tr ' ' '\n' | grep . | sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
range() { tr ' ' '\n' | grep . | sort -g | awk 'NR == 1 {lo = $1} {hi = $1} END {printf "%.3f to %.3f", lo, hi}'; }
sox_median=$(echo "${times[sox]}" | median)
echo "$rounds rounds on processors $cpus, medians of the wall time:"
printf "  %-44s %7.3f s  (%s)\n" "sox in.wav out.wav (a plain copy)" "$sox_median" "$(echo "${times[sox]}" | range)"
for name in render render60; do
  m=$(echo "${times[$name]}" | median)
  label="tamberlow-render in.wav out.wav"
  [ "$name" = render60 ] && label="$label --compression 60"
  printf "  %-44s %7.3f s  (%s)  %.2f x sox\n" "$label" "$m" "$(echo "${times[$name]}" | range)" \
    "$(awk -v a="$m" -v b="$sox_median" 'BEGIN {print a / b}')"
done
