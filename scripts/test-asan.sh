#!/usr/bin/env bash
# Builds the native core binding's tests with AddressSanitizer (and its leak checker) and runs them.
# Qt itself stays uninstrumented; the binding, the receive ports and the fake core are checked.
set -euo pipefail
build_dir=${1:-build-asan}
flags="-fsanitize=address -fno-omit-frame-pointer"
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZINDLE_BUILD_TESTS=ON \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=address
tests=(native_binding_open_test native_binding_test port_registry_test core_end_to_end_test singbox_service_test
  singbox_service_end_to_end_test profile_store_test profile_repository_test profile_repository_end_to_end_test
  failures_test)
cmake --build "$build_dir" -j "${JOBS:-4}" --target "${tests[@]}"
export QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software ASAN_OPTIONS=detect_leaks=1:halt_on_error=1
# The sanitizer's dlopen wrapper hides libApp's run path from the loader; name the folder instead.
export LD_LIBRARY_PATH="$(cd "$build_dir" && pwd)/bin${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
regex=$(IFS='|'; echo "^(${tests[*]})\$")
ctest --test-dir "$build_dir" --output-on-failure -R "$regex" --repeat until-fail:${REPEAT:-10}
