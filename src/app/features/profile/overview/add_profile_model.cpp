#include "features/profile/overview/add_profile_model.h"

#include "core/async/task_helpers.h"
#include "core/localization/text_lookup.h"
#include "core/logger/logger.h"
#include "core/notification/in_app_notification_controller.h"
#include "core/preferences/preferences_provider.h"
#include "core/router/route_classes.h"
#include "core/utils/text_clipboard.h"
#include "features/app/router/router_provider.h"
#include "features/config_option/data/config_options.h"
#include "features/config_option/notifier/warp_option_notifier.h"
#include "features/config_option/widget/warp_license_agreement_modal.h"
#include "features/profile/notifier/add_profile_notifier.h"

#include <QTimer>

namespace zindle {

extern const char* const warpTestConfigUrlBuildSetting;

const Provider<QString> warpTestConfigUrlProvider{
    "warpTestConfigUrlProvider", [](Ref&) { return QString::fromUtf8(warpTestConfigUrlBuildSetting); }};

namespace {

Logger& warpLog()
{
    return Logger::get(QStringLiteral("AddProfileModal"));
}

// Runs the generation of one WARP set under an info toast that stays up until it has ended; a failure is
// shown as an error toast with the core's reason.
QCoro::Task<> generateUnderToast(ProviderContainer& container, bool secondSet)
{
    const auto notifications = container.read(inAppNotificationControllerProvider);
    QPointer<ToastHandle> toast = notifications->showInfoToast(
        textByKey(QStringLiteral("profile.add.addingWarpMsg")), milliseconds(100));
    if (toast)
        toast->pause();
    auto& warp = container.notifier(warpOptionNotifierProvider);
    if (secondSet)
        co_await warp.generateWarp2Config();
    else
        co_await warp.generateWarpConfig();
    // A failed generation shows its own error toast (the WARP option notifier's).
    if (toast)
        toast->restart();
}

} // namespace

QCoro::Task<> AddProfileModal::addProfileModal(ProviderContainer& container)
{
    const auto prefs = container.read(sharedPreferencesProvider);
    const bool consent = prefs->getBool(WarpOptionNotifier::consentKey).value_or(false);
    const Region region = container.read(ConfigOptions::region);
    if (!consent) {
        const std::optional<bool> answer
            = co_await WarpLicenseAgreementModal::show(RootScaffold::stateKey().currentContext());
        if (answer != true)
            co_return;
    }
    co_await prefs->setBool(WarpOptionNotifier::consentKey, true);
    co_await generateUnderToast(container, false);
    co_await generateUnderToast(container, true);
    QString input = AddProfile::builtInWarpProfile;
    if (region != Region::cn) {
        const QString url = container.read(warpTestConfigUrlProvider);
        if (url.isEmpty())
            warpLog().info(QStringLiteral(
                "no WARP test configuration URL in this build: adding the built-in WARP profile"));
        else
            input = url;
    }
    co_await container.notifier(addProfileProvider).add(input);
}

AddProfileModel::AddProfileModel(QObject* parent)
    : ViewModel(parent)
{
    setUp();
}

AddProfileModel::AddProfileModel(ProviderContainer& container, QObject* parent)
    : ViewModel(container, parent)
{
    setUp();
}

void AddProfileModel::setUp()
{
    if (!hasContainer())
        return;
    m_adding = container().read(addProfileProvider).isLoading();
    m_addingAtBuild = m_adding;
    listen(addProfileProvider, [this](const AddProfile::State& state) {
        const bool adding = state.isLoading();
        if (adding != m_adding) {
            m_adding = adding;
            emit addingChanged();
        }
        const auto* value = state.valueOrNull();
        if (value && value->has_value())
            QTimer::singleShot(0, this, [this] { emit closeRequested(); });
    });
    // Once per sheet; the url is set by then (the router sets it right after the sheet is made).
    m_urlTimer = TimerSource::instance().singleShot(AddProfileModal::urlAddDelay, [this] {
        if (!m_url.isEmpty() && !m_addingAtBuild)
            run(container().notifier(addProfileProvider).add(m_url));
    });
}

void AddProfileModel::setUrl(const QString& url)
{
    if (url == m_url)
        return;
    m_url = url;
    emit urlChanged();
}

void AddProfileModel::addFromClipboard()
{
    if (m_adding)
        return;
    const QString text = container().read(textClipboardProvider)->text().value_or(QString());
    run(container().notifier(addProfileProvider).add(text));
}

void AddProfileModel::cancel()
{
    container().invalidate(addProfileProvider);
}

void AddProfileModel::addManually()
{
    // The router is asked here, not by the sheet: once closing has popped the sheet, its QML handlers no
    // longer run, and a push asked of them was lost.
    const auto router = container().read(routerProvider);
    emit closeRequested();
    detached(NewProfileRoute::push(*router));
}

void AddProfileModel::addWarp()
{
    ProviderContainer& owner = container();
    emit closeRequested();
    detached(AddProfileModal::addProfileModal(owner));
}

} // namespace zindle
