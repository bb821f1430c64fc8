#!/usr/bin/env bash
# Builds the tests twice more, with AddressSanitizer and UndefinedBehaviorSanitizer, then with
# ThreadSanitizer, each in its own build folder, and runs the CTest suite under each.
set -euo pipefail
cd "$(dirname "$0")/../.."
# XRes lets the editor stress test count the X resources the editor leaves behind.
scripts/setup-debian.sh libxres-dev
jobs=$(nproc)

# These check the release module as shipped (its dependencies, a third-party scanner loading it),
# which a sanitized module cannot be.
release_only='^(ModuleExports|ArdourScanner)\.'

configure_and_test() {
  local dir=$1 flags=$2
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAMBERLOW_BENCH=OFF \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_MODULE_LINKER_FLAGS="$flags" -DCMAKE_SHARED_LINKER_FLAGS="$flags"
  cmake --build "$dir" -j"$jobs"
  ctest --test-dir "$dir" --output-on-failure -j"$jobs" -E "$release_only"
}

# Any report fails the run: UBSan stops at the first finding, LeakSanitizer runs at exit.
# The module's statically linked runtime pairs its own new and delete with malloc and free, out of
# the sanitizer's sight; only test programs that replace operator new with malloc would show a
# mismatch, and that pairing is theirs to choose.
export ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1:strict_string_checks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
echo "== AddressSanitizer + UndefinedBehaviorSanitizer (build-asan)"
# GCC leaves float-to-integer overflow out of "undefined"; the texts and the peak period convert
# unclamped host values, so it is asked for by name.
configure_and_test build-asan "-fsanitize=address,undefined,float-cast-overflow \
  -fno-sanitize-recover=undefined,float-cast-overflow -fno-omit-frame-pointer"

# A report makes the program exit with 66, which CTest counts as a failure.
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
echo "== ThreadSanitizer (build-tsan)"
configure_and_test build-tsan "-fsanitize=thread -fno-omit-frame-pointer"
