#!/usr/bin/env bash
# Runs every test. Screen tests need no display: they run offscreen with the software renderer.
set -euo pipefail
build_dir=${1:-build}
scripts=$(cd "$(dirname "$0")" && pwd)
# QCoro::waitFor hangs until the time-out when its task throws; tests await with zindle::test::await.
if grep -rn 'QCoro::waitFor' "$scripts/../tests" "$scripts/../src"; then echo "QCoro::waitFor found above; use zindle::test::await" >&2; exit 1; fi
export QT_QPA_PLATFORM=offscreen
export QT_QUICK_BACKEND=software
export QTWEBENGINE_DISABLE_SANDBOX=1
asan_tests=(providers_test async_test coroutine_rules_test viewmodel_test message_area_test panel_login_page_test
  panel_pay_status_test panel_guest_config_test panel_account_centre_test panel_payment_web_test preferences_test
  periodic_task_runner_test add_profile_test add_profile_end_to_end_test profile_link_process_test)

# The sanitizer builds need nothing of this build, and most of the suite's time is its tests waiting: they
# compile meanwhile at idle priority (they get only the CPU time nothing else wants), the core's first, so that
# its tests can run as soon as the suite is done.
sanitizer_log="$build_dir/sanitizer-builds.log"
sanitizer_marks=$(mktemp -d)
idle=(chrt --idle 0)
"${idle[@]}" true 2>/dev/null || idle=(nice -n 19)
# A session of their own, so that a failed run stops them all.
BUILD_ONLY=1 ASAN_BUILD_DIR="$build_dir-asan" scripts=$scripts sanitizer_marks=$sanitizer_marks \
  setsid "${idle[@]}" bash -c '
  TIMEFORMAT="sanitizer builds: %U user, %S system, %R wall seconds"
  time { bash "$scripts/test-core-sanitizers.sh" && touch "$sanitizer_marks/core" && bash "$scripts/test-asan.sh" "$@"; }' \
  sanitizer-builds "${asan_tests[@]}" >"$sanitizer_log" 2>&1 &
sanitizer_builds=$!
trap 'kill -- "-$sanitizer_builds" 2>/dev/null || true; rm -rf "$sanitizer_marks"' EXIT
# Waits for the background builds up to the given mark (or to their end); on a failure shows their log.
await_sanitizer_builds() {
  local mark=${1:-}
  while [[ -z $mark || ! -e $sanitizer_marks/$mark ]] && kill -0 "$sanitizer_builds" 2>/dev/null; do sleep 1; done
  [[ -n $mark && -e $sanitizer_marks/$mark ]] && return 0
  wait "$sanitizer_builds" && return 0
  echo "the sanitizer builds failed; the end of $sanitizer_log:" >&2
  tail -60 "$sanitizer_log" >&2
  return 1
}
# Which layer may include which (see check-layers.sh) and the formatting; cheap checks, so they go first.
bash "$scripts/check-layers.sh"
bash "$scripts/check-format.sh"
# No simplified character form in the traditional-Chinese texts (the Han database of unicode-data decides).
python3 "$scripts/../tools/check_simplified_forms.py" "$scripts/../i18n/zh-TW.json"
# The QML of the app's module must lint clean: any qmllint warning fails the run.
cmake --build "$build_dir" --target App_qmllint
bash "$scripts/check-coroutines.sh"
# No catch (...) drops an error without a log line or a reason.
bash "$scripts/check-silent-catch.sh"
ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)" --timeout 300
# The proxy core's own tests again, under AddressSanitizer and ThreadSanitizer.
await_sanitizer_builds core
bash "$scripts/test-core-sanitizers.sh"
# The provider container, the async helpers, the coroutine rules, the view models, the message area (its window
# closed), the sign-in page (closed mid sign-in), the order-status poller (stopped, and gone, with a request on
# its way), the guest configuration and the account view model (their container gone mid-request), the
# payment web page (gone while a payment app is probed), the preferences store (its last holder one of the
# writes it resumes),
# the periodic task runner, adding profiles (also disposed mid-download) again under AddressSanitizer with leak
# checks; profile links handed over one after another by later launches of the real app under AddressSanitizer
# alone (see tests/deep_link/CMakeLists.txt).
await_sanitizer_builds
ASAN_BUILD_DIR="$build_dir-asan" bash "$scripts/test-asan.sh" "${asan_tests[@]}"
