#!/usr/bin/env bash
# Runs every test. Screen tests need no display: they run offscreen with the software renderer.
set -euo pipefail
build_dir=${1:-build}
# QCoro::waitFor hangs until the time-out when its task throws; tests await with zindle::test::await.
if grep -rn 'QCoro::waitFor' "$(dirname "$0")/../tests" "$(dirname "$0")/../src"; then echo "QCoro::waitFor found above; use zindle::test::await" >&2; exit 1; fi
export QT_QPA_PLATFORM=offscreen
export QT_QUICK_BACKEND=software
export QTWEBENGINE_DISABLE_SANDBOX=1
# Which layer may include which (see check-layers.sh) and the formatting; cheap checks, so they go first.
bash "$(dirname "$0")/check-layers.sh"
bash "$(dirname "$0")/check-format.sh"
# No simplified character form in the traditional-Chinese texts (the Han database of unicode-data decides).
python3 "$(dirname "$0")/../tools/check_simplified_forms.py" "$(dirname "$0")/../i18n/zh-TW.json"
# The QML of the app's module must lint clean: any qmllint warning fails the run.
cmake --build "$build_dir" --target App_qmllint
bash "$(dirname "$0")/check-coroutines.sh"
# No catch (...) drops an error without a log line or a reason.
bash "$(dirname "$0")/check-silent-catch.sh"
ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)" --timeout 300
# The proxy core's own tests again, under AddressSanitizer and ThreadSanitizer.
bash "$(dirname "$0")/test-core-sanitizers.sh"
# The provider container, the async helpers, the coroutine rules, the view models, the message area (its window
# closed), the sign-in page (closed mid sign-in), the order-status poller (stopped, and gone, with a request on
# its way), the guest configuration and the account view model (their container gone mid-request), the
# payment web page (gone while a payment app is probed), the preferences store (its last holder one of the
# writes it resumes),
# the periodic task runner, adding profiles (also disposed mid-download) again under AddressSanitizer with leak
# checks; profile links handed over one after another by later launches of the real app under AddressSanitizer
# alone (see tests/deep_link/CMakeLists.txt).
ASAN_BUILD_DIR="$build_dir-asan" bash "$(dirname "$0")/test-asan.sh" providers_test async_test coroutine_rules_test viewmodel_test \
  message_area_test panel_login_page_test panel_pay_status_test panel_guest_config_test \
  panel_account_centre_test panel_payment_web_test preferences_test \
  periodic_task_runner_test add_profile_test add_profile_end_to_end_test profile_link_process_test
