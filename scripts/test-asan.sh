#!/usr/bin/env bash
# Builds Zindle with AddressSanitizer (and its leak checker) and runs tests there. Qt stays uninstrumented;
# leaks that only Qt and the system libraries below it could fix belong in lsan.supp.
#   test-asan.sh               the whole CTest suite, once
#   test-asan.sh NAME...       these CTest tests; a name no test has yet is skipped with a note
#   test-asan.sh -R REGEX      the tests whose names match REGEX
# Only what the chosen tests run is built: the tests' program holds only the chosen tests' classes. The whole
# suite leaves out the proxy core's own tests: they run under sanitizers, without Qt, in test-core-sanitizers.sh.
# ASAN_BUILD_DIR (default build-asan), JOBS and REPEAT (runs per test, stopping at the first failure) tune it;
# BUILD_ONLY=1 builds what the tests need and runs none.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${ASAN_BUILD_DIR:-$root/build-asan}
jobs=${JOBS:-$(nproc)}
core_tests='^(core_tests|core_exports)$'

regex=
names=()
if [[ ${1:-} == -R ]]; then
  regex=${2:?"-R needs a regular expression"}
else
  names=("$@")
fi

# Line tables are all the reports need, and precompiled headers halve App's compile time: make test builds
# this folder from scratch. ccache takes compilations that use a precompiled header only with this sloppiness.
flags="-fsanitize=address -fno-omit-frame-pointer"
export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:+$CCACHE_SLOPPINESS,}pch_defines,time_macros
configure() {
  cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZINDLE_BUILD_TESTS=ON \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
    -DZINDLE_PRECOMPILE_HEADERS=ON -DZINDLE_GROUP_TESTS=ON \
    -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=address "$@" >/dev/null
}
configure
build_dir=$(cd "$build_dir" && pwd)

# Every test CTest knows, with the executables it runs, read from the test files CMake wrote (CTest itself
# names no command for an executable not built yet).
listing() {
  python3 -c '
import glob, os, re, sys
build = sys.argv[1]
bin_dir = os.path.realpath(os.path.join(build, "bin"))
for path in sorted(glob.glob(os.path.join(build, "**", "CTestTestfile.cmake"), recursive=True)):
    with open(path) as f:
        for m in re.finditer(r"^add_test\(\[=\[(.+?)\]=\] (.*)\)$", f.read(), re.M):
            args = re.findall(r"\"((?:[^\"\\]|\\.)*)\"", m.group(2))
            exes = [os.path.basename(a) for a in args if os.path.realpath(os.path.dirname(a)) == bin_dir]
            print(m.group(1), *exes)
' "$build_dir"
}

selected=()
while read -r name _; do
  if ((${#names[@]})); then
    [[ " ${names[*]} " == *" $name "* ]] || continue
  elif [[ -n $regex ]]; then
    [[ $name =~ $regex ]] || continue
  else
    [[ $name =~ $core_tests ]] && continue
  fi
  selected+=("$name")
done < <(listing)

for name in "${names[@]}"; do
  [[ " ${selected[*]} " == *" $name "* ]] || echo "test-asan: no test named $name yet, skipped"
done
if ((${#selected[@]} == 0)); then
  echo "test-asan: no test to run"
  exit 0
fi

# Only the chosen tests join the tests' program, which then compiles none of the others.
grouped=$(IFS=';'; echo "${selected[*]}")
cached=$(sed -n 's/^ZINDLE_GROUPED_TESTS:STRING=//p' "$build_dir/CMakeCache.txt")
[[ $cached == "$grouped" ]] || configure -DZINDLE_GROUPED_TESTS="$grouped"
outputs=()
while read -r name exes; do
  [[ " ${selected[*]} " == *" $name "* ]] || continue
  for exe in $exes; do
    [[ " ${outputs[*]} " == *" bin/$exe "* ]] || outputs+=("bin/$exe")
  done
done < <(listing)

# Ninja builds a file named by its path below the build folder, with everything it needs.
if ((${#outputs[@]})); then
  cmake --build "$build_dir" -j "$jobs" --target "${outputs[@]}"
fi
[[ ${BUILD_ONLY:-0} == 1 ]] && exit 0

export QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software QTWEBENGINE_DISABLE_SANDBOX=1
export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$root/scripts/lsan.supp:print_suppressions=0
# The sanitizer's dlopen wrapper hides libApp's run path from the loader; name the folder instead.
export LD_LIBRARY_PATH="$build_dir/bin${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
run_regex=$(IFS='|'; echo "^(${selected[*]})\$")
ctest --test-dir "$build_dir" --output-on-failure -j "$jobs" --timeout 600 -R "$run_regex" \
  --repeat until-fail:"${REPEAT:-1}"
