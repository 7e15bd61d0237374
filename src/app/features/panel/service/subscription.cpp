/*
 * Imports the account's subscription link as a remote profile, one import at a time per container.
 * updateSubscription joins the import under way or starts runImport, which waits for the profile
 * guard, reads the token and the link, and has replaceRemoteProfile add the new profile before the
 * earlier ones go. A delay test of the first proxy group follows a successful import. The running
 * import, the timer and the guard sit in one ImportState, so callers with the same container meet
 * on the same object.
 */
#include "features/panel/service/subscription.h"

#include "core/analytics/analytics_service.h"
#include "core/async/first_event.h"
#include "core/async/one_shot.h"
#include "core/async/task_helpers.h"
#include "core/async/timer_source.h"
#include "core/async/uncaught_error.h"
#include "core/localization/text_lookup.h"
#include "core/logger/logger.h"
#include "core/preferences/general_preferences.h"
#include "features/panel/data/panel_credentials.h"
#include "features/panel/data/panel_settings.h"
#include "features/panel/data/subscription_service.h"
#include "features/panel/model/panel_exception.h"
#include "features/profile/data/profile_data_providers.h"
#include "features/profile/notifier/active_profile_notifier.h"
#include "features/proxy/data/proxy_data_providers.h"

#include <optional>
#include <stdexcept>

namespace zindle::panel {

namespace {

Logger& subscriptionLog()
{
    return Logger::get(QStringLiteral("Subscription"));
}

// Per container: the running import, the pending delay test and the guard over the account's profiles, all
// ending with the container.
struct ImportState
{
    std::optional<OneShot<SubscriptionOutcome>> running;
    TimerHandle speedTest;
    SerialQueue profileGuard;
};

const Provider<std::shared_ptr<ImportState>> importStateProvider{
    "subscriptionImportStateProvider", [](Ref&) { return std::make_shared<ImportState>(); }};

// Every outcome of an import reads the same: the theme's bar for 3 s.
void showSnackbar(const ScreenHandle& screen, const QString& text)
{
    screen.showMessage(text, MessageTone::plain, Subscription::messageDuration);
}

QCoro::Task<SubscriptionOutcome> runImport(ProviderContainer& container, ScreenHandle screen)
{
    // The reference stays valid during the waits because updateSubscription keeps its shared
    // ImportState until runImport returns.
    SerialQueue& guard = Subscription::profileGuard(container);
    const SerialQueue::Hold turn = co_await guard.turn();
    if (!turn.holds()) // the container went while this waited
        co_return SubscriptionOutcome{SubscriptionOutcome::Kind::failed, {}, {}};
    // Read after the turn is granted, so a sign-out during the wait is noticed here and ends the
    // import before a profile is touched.
    const std::optional<QString> token = co_await getToken();
    if (!token) {
        showSnackbar(screen, textByKey(QStringLiteral("userInfo.noAccessToken")));
        co_return SubscriptionOutcome{SubscriptionOutcome::Kind::noToken, {}, {}};
    }
    try {
        SubscriptionService service;
        const std::optional<QString> url = co_await service.getSubscriptionLink(*token);
        // No link is an outcome of its own, not a failure, and the stored profiles stay as they
        // are.
        if (!url) {
            subscriptionLog().info(QStringLiteral("the account has no subscription link"));
            co_return SubscriptionOutcome{SubscriptionOutcome::Kind::noUrl, {}, {}};
        }
        const ProfileEntity profile = co_await Subscription::replaceRemoteProfile(container, *url);
        // The profiles are already replaced at this point, so a failure to send the event must not
        // reach the outer handler, which would report the import as failed.
        try {
            detached(AnalyticsService::instance().logSubscriptionImported(profile.id()));
        } catch (...) {
            subscriptionLog().debug(QStringLiteral("subscription import not sent to analytics"),
                                    ErrorInfo::current());
        }
        Subscription::triggerAutoSpeedTest(container);
        showSnackbar(screen, textByKey(QStringLiteral("userInfo.subscriptionUpdateSuccess")));
        co_return SubscriptionOutcome{SubscriptionOutcome::Kind::imported, profile.id(), {}};
    } catch (...) {
        const QString text = ErrorInfo::current().text();
        // The error text goes to the user and into the outcome but not into this line, as it might
        // carry the URL or the panel's answer.
        subscriptionLog().warning(QStringLiteral("subscription import failed"));
        showSnackbar(screen, textByKey(QStringLiteral("userInfo.subscriptionUpdateError")) + u' ' + text);
        co_return SubscriptionOutcome{SubscriptionOutcome::Kind::failed, {}, text};
    }
}

QCoro::Task<> runSpeedTest(ProviderContainer& container)
{
    try {
        const std::shared_ptr<ProxyRepository> proxies = container.read(proxyRepositoryProvider);
        const ProxyGroupsResult groups = co_await firstEvent(proxies->watchProxies());
        if (!groups || groups->isEmpty())
            co_return;
        const DeferredResult<void, ProxyFailure> testing = proxies->urlTest(groups->front().tag);
        co_await testing.run();
    } catch (...) {
        subscriptionLog().debug(QStringLiteral("automatic delay test skipped"), ErrorInfo::current().text());
    }
}

} // namespace

QCoro::Task<QList<ProfileEntity>> Subscription::storedProfiles(std::shared_ptr<ProfileRepository> repository)
{
    // A failed result and an exception both end in the empty list, so callers cannot tell them
    // from an empty repository. replaceRemoteProfile then assumes before the add that no profile
    // is active, and after the add throws noProfilesMessage.
    try {
        const Result<QList<ProfileEntity>, ProfileFailure> list = co_await firstEvent(repository->watchAll());
        if (list)
            co_return *list;
    } catch (...) {
        subscriptionLog().warning(QStringLiteral("cannot read the stored profiles"), ErrorInfo::current());
    }
    co_return QList<ProfileEntity>{};
}

SerialQueue& Subscription::profileGuard(ProviderContainer& container)
{
    return container.read(importStateProvider)->profileGuard;
}

QString Subscription::withMetaFlag(const QString& url)
{
    // The flag is compared as a whole parameter: "s?a=1" becomes "s?a=1&flag=meta", "s" becomes
    // "s?flag=meta", and "s?flag=meta" comes back unchanged, so applying this twice adds nothing.
    const QString query = url.contains(u'?') ? url.mid(url.indexOf(u'?') + 1) : QString();
    if (query.split(u'&').contains(QStringLiteral("flag=meta")))
        return url;
    return url + (url.contains(u'?') ? QStringLiteral("&flag=meta") : QStringLiteral("?flag=meta"));
}

QCoro::Task<SubscriptionOutcome> Subscription::updateSubscription(ProviderContainer& container,
                                                                  ScreenHandle screen)
{
    const std::shared_ptr<ImportState> state = container.read(importStateProvider);
    if (state->running) {
        // A copy, because the slot is emptied when the import ends, while this still waits.
        const OneShot<SubscriptionOutcome> joined = *state->running;
        SubscriptionOutcome outcome = co_await joined;
        co_return outcome;
    }
    const OneShot<SubscriptionOutcome> done;
    state->running = done;
    const SubscriptionOutcome outcome = co_await runImport(container, std::move(screen));
    // Emptied before the waiters are told, so one that asks again at once starts a new import
    // instead of joining the finished one.
    state->running.reset();
    done.complete(outcome);
    co_return outcome;
}

QCoro::Task<ProfileEntity> Subscription::replaceRemoteProfile(ProviderContainer& container, QString url)
{
    const std::shared_ptr<ProfileRepository> repository
        = co_await container.future(profileRepositoryProvider);
    const bool markNewActive = container.read(Preferences::markNewProfileActive);
    const std::shared_ptr<PreferencesStore> prefs = PanelSettings::preferences();
    const QStringList recorded = prefs->getStringList(profileIdsKey).value_or(QStringList());
    const QString stored = withMetaFlag(url);

    const QList<ProfileEntity> before = co_await storedProfiles(repository);
    std::optional<ProfileEntity> active;
    for (const ProfileEntity& p : before)
        if (p.active())
            active = p;
    // If the active profile is not remote and markNewActive is false, the new profile is stored
    // but the active one stays, and it is the one returned at the end.
    const bool markAsActive = !active || active->isRemote() || markNewActive;

    const DeferredProfileResult adding = repository->addByUrl(stored, markAsActive);
    const ProfileResult added = co_await adding.run();
    if (!added)
        throw std::runtime_error(added.error().toString().toStdString());

    const QList<ProfileEntity> after = co_await storedProfiles(repository);
    std::optional<ProfileEntity> fresh;
    for (const ProfileEntity& p : after)
        if (p.remote() && p.remote()->url == stored)
            fresh = p;
    if (!fresh)
        throw PanelException::app(noProfilesMessage);

    // Recorded before the deletions, so an interrupted run still knows every account profile.
    QStringList keep{fresh->id()};
    // With a and b recorded and c new, the list is first c, a, b, then c, b once a is deleted,
    // then c. If deleting b fails, c and b stay recorded and the next import tries b again.
    // Recorded ids without a stored profile drop out, and c is kept even if its id was recorded
    // before.
    for (const ProfileEntity& p : after)
        if (p.isRemote() && recorded.contains(p.id()) && p.id() != fresh->id())
            keep.append(p.id());
    co_await prefs->setStringList(profileIdsKey, keep);
    for (const ProfileEntity& p : after) {
        if (!p.isRemote() || !recorded.contains(p.id()) || p.id() == fresh->id())
            continue;
        const DeferredProfileResult deleting = repository->deleteById(p.id());
        const ProfileResult deleted = co_await deleting.run();
        if (!deleted)
            throw std::runtime_error(deleted.error().toString().toStdString());
        keep.removeAll(p.id());
        co_await prefs->setStringList(profileIdsKey, keep);
    }

    std::optional<ProfileEntity> chosen = markAsActive ? fresh->withActive(true) : active;
    if (!chosen)
        chosen = fresh;
    container.notifier(activeProfileProvider)
        .setState(AsyncValue<std::optional<ProfileEntity>>::data(std::optional<ProfileEntity>(*chosen)));
    co_return *chosen;
}

void Subscription::triggerAutoSpeedTest(ProviderContainer& container)
{
    const std::shared_ptr<ImportState> state = container.read(importStateProvider);
    ProviderContainer* owner = &container;
    // The callback holds a bare pointer, so the timer must not outlive the container; that is why
    // its handle is kept in the container's own ImportState.
    state->speedTest
        = TimerSource::instance().singleShot(speedTestDelay, [owner] { detached(runSpeedTest(*owner)); });
}

} // namespace zindle::panel
