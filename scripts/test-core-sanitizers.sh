#!/usr/bin/env bash
# Builds the proxy core alone with AddressSanitizer and with ThreadSanitizer and runs its tests in both.
# The core has no Qt, so the sanitizers see all of it.
# JOBS tunes the builds; BUILD_ONLY=1 builds both and runs no test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${JOBS:-4}

run() {
  local name=$1 flags=$2
  local dir="$root/build-core-$name"
  # -O0: the sanitizers catch at least as much as at -O1 (nothing optimised away), the builds take half the
  # CPU time, and the tests, which mostly wait on sockets and timers, run as fast.
  cmake -S "$root/native/core" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=None \
    -DCMAKE_CXX_FLAGS="$flags -O0 -g1 -fno-omit-frame-pointer" >/dev/null
  cmake --build "$dir" -j "$jobs" >/dev/null
  [[ ${BUILD_ONLY:-0} == 1 ]] && return 0
  echo "core tests under $name"
  ctest --test-dir "$dir" --output-on-failure --timeout 300 -j "$jobs"
}

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
run asan "-fsanitize=address,undefined"
run tsan "-fsanitize=thread"
