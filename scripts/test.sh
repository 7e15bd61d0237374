#!/usr/bin/env bash
# Runs every test. Screen tests need no display: they run offscreen with the software renderer.
set -euo pipefail
build_dir=${1:-build}
export QT_QPA_PLATFORM=offscreen
export QT_QUICK_BACKEND=software
export QTWEBENGINE_DISABLE_SANDBOX=1
ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)" --timeout 300
# The proxy core's own tests again, under AddressSanitizer and ThreadSanitizer.
bash "$(dirname "$0")/test-core-sanitizers.sh"
# The provider container, the stream helpers and the view models again, under AddressSanitizer with leak checks.
ASAN_BUILD_DIR="$build_dir-asan" bash "$(dirname "$0")/test-asan.sh" providers_test async_test viewmodel_test
