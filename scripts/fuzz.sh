#!/usr/bin/env bash
# Builds the libFuzzer targets with clang under AddressSanitizer and UndefinedBehaviorSanitizer and runs
# each for a bounded time from its seed corpus in fuzz/corpus. Prints the executions and crashes of each
# target; fails when any target crashed, leaked or timed out. Reproducers land in <build dir>/crashes.
#   FUZZ_SECONDS   time per target (default 30)
#   FUZZ_TARGETS   names to run (default: all), e.g. "core_parse dedup_yaml"
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${1:-"$root/build-fuzz"}
seconds=${FUZZ_SECONDS:-30}
jobs=${JOBS:-$(nproc)}
cxx=${FUZZ_CXX:-clang++-16}

command -v "$cxx" >/dev/null || { echo "fuzz: $cxx not found; run make deps" >&2; exit 1; }
cmake -S "$root/fuzz" -B "$build_dir" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" >/dev/null
cmake --build "$build_dir" -j "$jobs"

targets=${FUZZ_TARGETS:-$(ls "$root/fuzz/corpus")}
mkdir -p "$build_dir/crashes"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
failed=()
printf '%-22s %12s %8s\n' target executions crashes
for target in $targets; do
  # New inputs go to a working corpus in the build folder; the seeds in the repository stay as they are.
  work="$build_dir/corpus/$target"
  mkdir -p "$work"
  log="$build_dir/$target.log"
  status=0
  "$build_dir/bin/fuzz_$target" "$work" "$root/fuzz/corpus/$target" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
    -artifact_prefix="$build_dir/crashes/$target-" -print_final_stats=1 >"$log" 2>&1 || status=$?
  runs=$(grep -oE 'stat::number_of_executed_units: *[0-9]+' "$log" | grep -oE '[0-9]+$' || echo 0)
  crashes=0
  if ((status != 0)); then
    crashes=1
    failed+=("$target")
  fi
  printf '%-22s %12s %8s\n' "$target" "$runs" "$crashes"
done
if ((${#failed[@]})); then
  for target in "${failed[@]}"; do
    echo "--- $target ($build_dir/$target.log):" >&2
    grep -E 'ERROR|SUMMARY|Test unit written' "$build_dir/$target.log" >&2 || tail -20 "$build_dir/$target.log" >&2
  done
  exit 1
fi
