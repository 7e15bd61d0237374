#!/usr/bin/env bash
# Runs every test. Screen tests need no display: they run offscreen with the software renderer.
set -euo pipefail
build_dir=${1:-build}
export QT_QPA_PLATFORM=offscreen
export QT_QUICK_BACKEND=software
export QTWEBENGINE_DISABLE_SANDBOX=1
# Which layer may include which (see check-layers.sh); a cheap check, so it goes first.
bash "$(dirname "$0")/check-layers.sh"
ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)" --timeout 300
# The proxy core's own tests again, under AddressSanitizer and ThreadSanitizer.
bash "$(dirname "$0")/test-core-sanitizers.sh"
