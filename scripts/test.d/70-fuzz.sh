#!/usr/bin/env bash
# Fuzzes the module's dispatcher for a bounded time with libFuzzer under AddressSanitizer and
# UndefinedBehaviorSanitizer (clang, build-fuzz), starting from the committed corpus.
set -euo pipefail
cd "$(dirname "$0")/../.."
scripts/setup-debian.sh clang libfuzzer-14-dev libclang-rt-14-dev
jobs=$(nproc)
seconds=${TAMBERLOW_FUZZ_SECONDS:-60}

compile="-fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
link="-fsanitize=address,undefined"
# clang leaves the sanitizer runtime out of shared objects and the fuzzer program provides it,
# so the module's link must accept those symbols as undefined.
cmake -S . -B build-fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAMBERLOW_BENCH=OFF -DTAMBERLOW_FUZZ=ON \
  -DCMAKE_C_FLAGS="$compile" -DCMAKE_CXX_FLAGS="$compile" \
  -DCMAKE_EXE_LINKER_FLAGS="$link" -DCMAKE_SHARED_LINKER_FLAGS="$link" \
  -DCMAKE_MODULE_LINKER_FLAGS="$link -Wl,-z,undefs"
cmake --build build-fuzz -j"$jobs" --target dispatcher_fuzzer

# The committed corpus only seeds the run; what the fuzzer adds stays in the build folder.
work=build-fuzz/fuzz-work
rm -rf "$work"
mkdir -p "$work/corpus" "$work/artifacts"
cp tests/fuzz/corpus/* "$work/corpus/"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
build-fuzz/tests/fuzz/dispatcher_fuzzer -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix="$work/artifacts/" "$work/corpus"
