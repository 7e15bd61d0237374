#!/usr/bin/env bash
# What a fresh clone costs to build: clones a revision into a temporary folder, builds it there with the compiler
# cache off and prints the wall time, the CPU minutes, the machine's load meanwhile, the ten slowest steps and the
# size of the build folder. With --test it then runs make test's test steps (as scripts/test.sh does, sanitizer
# builds included) and prints the same for them and for both together. Package installs are never counted.
#   build-cost.sh [--cores N] [--test] [--keep] [--ref REV] [--out FILE]
#     --cores N   pin everything to N cores (taskset; the builds and tests then use N jobs); default all
#     --test      also run the test steps
#     --keep      leave the clone (and its build folders) behind
#     --ref REV   the revision to clone (default HEAD; uncommitted changes are not part of it)
#     --out FILE  also write the report to FILE
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cores=
with_tests=0
keep=0
ref=HEAD
out=
while (($#)); do
  case $1 in
    --cores) cores=${2:?"--cores needs a number"}; shift 2 ;;
    --test) with_tests=1; shift ;;
    --keep) keep=1; shift ;;
    --ref) ref=${2:?"--ref needs a revision"}; shift 2 ;;
    --out) out=${2:?"--out needs a file"}; shift 2 ;;
    *) sed -n '2,12p' "$0" >&2; exit 2 ;;
  esac
done

commit=$(git -C "$root" rev-parse --verify "$ref^{commit}")
work=$(mktemp -d "${TMPDIR:-/tmp}/zindle-build-cost.XXXXXX")
cleanup() {
  [[ -n ${sampler:-} ]] && kill "$sampler" 2>/dev/null || true
  if ((keep)); then echo "build-cost: kept $work" >&2; else rm -rf "$work"; fi
}
trap cleanup EXIT
git clone -q --no-local "$root" "$work/src"
git -C "$work/src" checkout -q "$commit"

pin=()
if [[ -n $cores ]]; then
  # The last N cores the scheduler lets us use: the first ones are where stray work tends to land.
  all=$(python3 -c 'import os; print(" ".join(map(str, sorted(os.sched_getaffinity(0)))))')
  read -ra all <<<"$all"
  ((cores <= ${#all[@]})) || { echo "build-cost: only ${#all[@]} cores here" >&2; exit 2; }
  set_=$(IFS=,; echo "${all[*]: -cores}")
  pin=(taskset -c "$set_")
fi

export CCACHE_DISABLE=1
# One load-average reading every 10 s while the steps run.
(while sleep 10; do cut -d' ' -f1 /proc/loadavg; done) >"$work/load" &
sampler=$!

report=$work/report
: >"$report"
say() { echo "$@" | tee -a "$report"; }

# Runs one step under GNU time and adds its figures to the report.
measure() {
  local name=$1
  shift
  local before
  before=$(wc -l <"$work/load")
  local status=0
  /usr/bin/time -v -o "$work/$name.time" "${pin[@]}" "$@" >"$work/$name.log" 2>&1 || status=$?
  python3 - "$work/$name.time" "$work/load" "$before" "$name" "$status" <<'EOF' | tee -a "$report"
import re, sys
text = open(sys.argv[1]).read()
def field(label):
    m = re.search(re.escape(label) + r": (.+)", text)
    return m.group(1).strip() if m else "0"
def seconds(clock):
    s = 0.0
    for part in clock.split(":"):
        s = s * 60 + float(part)
    return s
wall = seconds(field("Elapsed (wall clock) time (h:mm:ss or m:ss)"))
user, system = float(field("User time (seconds)")), float(field("System time (seconds)"))
loads = [float(l) for l in open(sys.argv[2]).read().split()[int(sys.argv[3]):]]
load = f"{sum(loads) / len(loads):.1f} (min {min(loads):.1f}, max {max(loads):.1f})" if loads else "n/a"
print(f"{sys.argv[4]}: exit {sys.argv[5]}, wall {wall / 60:.1f} min, CPU {(user + system) / 60:.1f} min "
      f"({user / 60:.1f} user, {system / 60:.1f} system), machine load {load}")
EOF
  echo "$name $(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p; s/.*User time (seconds): //p; s/.*System time (seconds): //p' "$work/$name.time" | tr '\n' ' ')" >>"$work/steps"
  return "$status"
}

# The ten slowest steps of the ninja logs under the given folders.
slowest() {
  python3 - "$@" <<'EOF'
import os, sys
rows = []
for folder in sys.argv[1:]:
    log = os.path.join(folder, ".ninja_log")
    if not os.path.exists(log):
        continue
    for line in open(log):
        if line.startswith("#"):
            continue
        start, end, _, target, _ = line.rstrip("\n").split("\t")
        if target.startswith("/"):
            continue  # ninja logs some outputs twice, once by absolute path
        rows.append(((int(end) - int(start)) / 1000, os.path.basename(folder) + "/" + target))
for secs, target in sorted(rows, reverse=True)[:10]:
    print(f"  {secs:6.1f} s  {target}")
EOF
}

say "build-cost: $(git -C "$root" log -1 --format='%h %s' "$commit")"
say "cores: ${cores:-all ($(nproc))} of $(nproc --all); $(grep -c ^processor /proc/cpuinfo) on the machine; load before: $(cut -d' ' -f1-3 /proc/loadavg)"
cd "$work/src"
build_status=0
measure build bash -c 'cmake -S . -B build -G Ninja >/dev/null && cmake --build build -j "$(nproc)"' || build_status=$?
say "$(grep -c '^\[' "$work/build.log" || true) build steps; ten slowest:"
slowest build | tee -a "$report"
say "build folder: $(du -sh build | cut -f1); libApp.so $(du -h build/bin/libApp.so 2>/dev/null | cut -f1) with $(nm -D --defined-only build/bin/libApp.so 2>/dev/null | wc -l) exported symbols"
if ((build_status)); then
  tail -30 "$work/build.log" >&2
  exit "$build_status"
fi
if ((with_tests)); then
  test_status=0
  measure tests bash scripts/test.sh build || test_status=$?
  say "ten slowest steps of the sanitizer builds:"
  slowest build-asan build-core-* native/build-* 2>/dev/null | tee -a "$report"
  say "$(grep -h '^sanitizer builds:' build/sanitizer-builds.log 2>/dev/null || echo 'sanitizer builds: no figures')"
  say "test output: $(grep -E 'tests passed|tests failed' "$work/tests.log" | tr '\n' ' ')"
  python3 - "$work/steps" <<'EOF' | tee -a "$report"
import sys
def seconds(clock):
    s = 0.0
    for part in clock.split(":"):
        s = s * 60 + float(part)
    return s
wall = cpu = 0.0
for line in open(sys.argv[1]):
    # name, user seconds, system seconds, wall clock: the order GNU time prints them in
    _, user, system, clock = line.split()
    wall += seconds(clock)
    cpu += float(user) + float(system)
print(f"build and test steps together: wall {wall / 60:.1f} min, CPU {cpu / 60:.1f} min")
EOF
  say "folders: $(du -sh build* 2>/dev/null | tr '\t\n' ': ')"
  ((test_status == 0)) || { tail -40 "$work/tests.log" >&2; exit "$test_status"; }
fi
[[ -z $out ]] || cp "$report" "$out"
