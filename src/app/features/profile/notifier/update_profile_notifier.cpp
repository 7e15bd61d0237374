/*
 * Runs the update of one remote profile on request and publishes it as an async state: empty data
 * at rest, loading during the run, then filled data or an error. updateProfile gives a haptic,
 * downloads the profile, reconnects if it is the active one, and hands the final state to react,
 * which shows it as a toast or dialog. The notifier may be disposed during an await, so a lifetime
 * token decides afterwards whether the run goes on.
 */
#include "features/profile/notifier/update_profile_notifier.h"

#include "core/async/task_helpers.h"
#include "core/haptic/haptic_service.h"
#include "core/localization/text_lookup.h"
#include "core/model/error_presenter.h"
#include "core/notification/in_app_notification_controller.h"
#include "features/connection/notifier/connection_notifier.h"
#include "features/profile/data/profile_data_providers.h"
#include "features/profile/notifier/active_profile_notifier.h"

namespace zindle {

namespace {

QString updateBoolText(bool b)
{
    return b ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

UpdateProfile::State UpdateProfile::build(Ref&)
{
    return State::data(std::nullopt);
}

QCoro::Task<> UpdateProfile::updateProfile(RemoteProfileEntity profile)
{
    // No co_await stands between this check and setState below, so a second call cannot slip in
    // before loading is set.
    if (state().isLoading())
        co_return;
    Logger& log = logger();
    setState(State::loading());
    // The container outlives this notifier; while the notifier is alive, the container is too.
    const LifetimeToken alive = lifetime();
    ProviderContainer& container = ref().container();
    // Filled by the catch below, so success and failure leave through the same lifetime check.
    std::optional<ErrorInfo> failure;
    try {
        const std::shared_ptr<ProfileRepository> repository
            = container.read(profileRepositoryProvider).requireValue();
        co_await container.notifier(hapticServiceProvider).lightImpact();
        if (!alive)
            co_return;
        const DeferredProfileResult updating = repository->updateSubscription(profile);
        const ProfileResult result = co_await updating.run();
        if (!result) {
            log.warning(QStringLiteral("failed to update profile"), result.error().toString());
            // Thrown only to reach the catch below; the caller never sees it.
            throw result.error();
        }
        log.info(QStringLiteral("successfully updated profile, was active? [%1]")
                     .arg(updateBoolText(profile.active)));
        if (!alive)
            co_return;
        // Asked for after the download, because profile.active is a copy from before the call and
        // may be outdated.
        QCoro::Task<std::optional<ProfileEntity>> activeProfile = container.future(activeProfileProvider);
        const std::optional<ProfileEntity> active = co_await std::move(activeProfile);
        if (!alive)
            co_return;
        if (active && active->id() == profile.id) {
            QCoro::Task<> reconnecting = container.notifier(connectionNotifierProvider).reconnect(profile);
            co_await std::move(reconnecting);
        }
    } catch (...) {
        // A failed reconnect lands here too, so a downloaded profile can still end in the error
        // state.
        failure = ErrorInfo::current();
    }
    if (!alive) {
        log.debug(QStringLiteral("update ended after the notifier was disposed, nothing shown"));
        co_return;
    }
    const State next = failure ? State::error(*failure) : State::data(std::monostate{});
    setState(next);
    react(next);
}

void UpdateProfile::react(const State& state)
{
    const std::shared_ptr<InAppNotificationController> notifications
        = ref().read(inAppNotificationControllerProvider);
    // Data alone is not success: build's empty optional is data too, and only the monostate of a
    // finished update fills it.
    if (const auto* value = state.valueOrNull(); value && value->has_value())
        notifications->showSuccessToast(textByKey(QStringLiteral("profile.update.successMsg")));
    else if (const ErrorInfo* error = state.errorOrNull())
        detached(notifications->showErrorDialog(
            ErrorPresenter::presentError(*error, textByKey(QStringLiteral("profile.update.failureMsg")))));
}

// The inner factory copies id, since it can run after this reference parameter is gone.
const Family<NotifierProvider<UpdateProfile>, QString> updateProfileProvider{[](const QString& id) {
    return std::make_unique<NotifierProvider<UpdateProfile>>(
        "updateProfileProvider(" + id.toStdString() + ")", AutoDispose{milliseconds(60'000)},
        [id] { return std::make_unique<UpdateProfile>(id); });
}};

} // namespace zindle
