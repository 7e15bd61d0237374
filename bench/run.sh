#!/usr/bin/env bash
# Runs every benchmark program of a build made with ZINDLE_BUILD_BENCH=ON.
set -euo pipefail
build_dir=${1:-build-bench}
export QT_QPA_PLATFORM=offscreen
status=0
for program in "$build_dir"/bin/*_bench "$build_dir"/bin/bench_*; do
  [ -x "$program" ] || continue
  echo "== $(basename "$program")"
  "$program" || status=1
done
exit $status
