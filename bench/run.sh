#!/usr/bin/env bash
# Runs every benchmark program of a bench build folder (bench_* in its bin folder).
set -uo pipefail
build_dir=${1:-build-bench}
status=0
for b in "$build_dir"/bin/bench_*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" || status=1
done
exit $status
