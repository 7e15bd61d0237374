#pragma once

#include "core/app_info/environment.h"
#include "core/async/timer_source.h"
#include "core/notification/in_app_notification_controller.h"
#include "core/preferences/preferences_provider.h"
#include "core/preferences/preferences_store.h"
#include "features/app_update/notifier/app_update_notifier.h"
#include "features/app_update/widget/new_version_dialog.h"
#include "features/connection/notifier/connection_notifier.h"
#include "features/connection/notifier/service_running.h"
#include "features/home/app_update_check.h"
#include "features/home/home_page_model.h"
#include "features/home/node_sheet_model.h"
#include "features/home/notice/notice_provider.h"
#include "features/home/server_card_model.h"
#include "features/panel/notifier/auth_provider.h"
#include "features/profile/notifier/active_profile_notifier.h"
#include "features/proxy/data/proxy_data_providers.h"
#include "features/proxy/data/proxy_repository.h"
#include "features/proxy/overview/is_testing_notifier.h"
#include "features/proxy/overview/proxies_overview_notifier.h"
#include "features/proxy/overview/proxies_page_model.h"
#include "features/proxy/widget/proxy_tile_rules.h"
#include "fixtures/await.h"
#include "fixtures/recording_analytics.h"
#include "fixtures/recording_notifications.h"

#include <QCoreApplication>
#include <QTemporaryDir>

namespace zindle::test {

using Status = AsyncValue<ConnectionStatus>;
using Groups = AsyncValue<QList<ProxyGroupEntity>>;

// A connection whose state the test sets; it never reaches the core.
class StubConnection final : public ConnectionNotifier
{
public:
    // Later states come from outside, through Fixture::setConnection.
    Status build(Ref&) override { return Status::data(ConnectionStatus::disconnected()); }
};

// The active profile from a stream the test feeds.
class FedActiveProfile final : public ActiveProfile
{
public:
    // The stream passed in must stay linked to Fixture::profiles, because tests add profiles there
    // long after this object was made.
    explicit FedActiveProfile(Broadcast<std::optional<ProfileEntity>> stream)
        : m_stream(std::move(stream))
    { }
    Broadcast<std::optional<ProfileEntity>> buildStream(Ref&) override { return m_stream; }

private:
    Broadcast<std::optional<ProfileEntity>> m_stream;
};

// The core's groups as the test posts them; a selection is refused when the test says so.
class FakeProxyRepository final : public ProxyRepository
{
public:
    Broadcast<ProxyGroupsResult> groups{Replay::Latest};
    // Read when selectProxy is called and not when its answer comes, so set it before the page
    // picks a node.
    bool refuse = false;
    // Entries are "group/outbound" in call order, with the full tags, for example
    // "select/Singapore".
    QStringList selections;
    // The groups last posted.
    QList<ProxyGroupEntity> current;

    // Both watch methods return the same stream, so the full list and the active list cannot
    // disagree in a test.
    Broadcast<ProxyGroupsResult> watchProxies() override { return groups; }
    Broadcast<ProxyGroupsResult> watchActiveProxies() override { return groups; }
    // The core takes 100 ms to answer; an accepted selection shows in its next list.
    DeferredResult<void, ProxyFailure> selectProxy(QString groupTag, QString outboundTag) override
    {
        // Noted before the answer is worked out, so a refused or still running selection is listed
        // too.
        selections << groupTag + u'/' + outboundTag;
        const bool refused = refuse;
        // The coroutine reads its captures again after the wait, so the lambda object and this
        // repository both have to live until the task ends.
        return DeferredResult<void, ProxyFailure>(
            [this, refused, groupTag, outboundTag]() -> QCoro::Task<Result<void, ProxyFailure>> {
                // This wait runs on the virtual timers: without an advance of at least 100 ms the
                // selection stays pending.
                co_await sleep(milliseconds(100));
                if (refused)
                    co_return std::unexpected(ProxyFailure::unexpected(QStringLiteral("refused")));
                // A group tag that matches nothing changes no group, yet the list is still posted
                // and the call succeeds.
                for (ProxyGroupEntity& g : current)
                    if (g.tag == groupTag)
                        g.selected = outboundTag;
                // The new list goes out before success is returned. Unlike Fixture::post, this
                // does not advance the throttle window, so the test has to do that itself.
                groups.add(ProxyGroupsResult(current));
                co_return Result<void, ProxyFailure>{};
            });
    }
    // Succeeds at once, posts no new delays and leaves no record.
    DeferredResult<void, ProxyFailure> urlTest(QString) override
    {
        return DeferredResult<void, ProxyFailure>(
            []() -> QCoro::Task<Result<void, ProxyFailure>> { co_return Result<void, ProxyFailure>{}; });
    }
};

// Keeps the force flag of each request in call order and finishes immediately, so no update is
// looked up.
class RecordingUpdateCheck final : public AppUpdateCheck
{
public:
    QList<bool> checks;
    QCoro::Task<> check(bool force) override
    {
        checks << force;
        co_return;
    }
};

// Lets a plain lambda return a finished task without being a coroutine itself, so its body runs
// completely during the call.
inline QCoro::Task<> doneTask()
{
    co_return;
}

// Takes the list by value: the coroutine owns its copy, and later changes to the caller's list do
// not reach it.
inline QCoro::Task<QList<Notice>> noticesNow(QList<Notice> notices)
{
    co_return notices;
}

inline QCoro::Task<bool> runningNow()
{
    co_return true;
}

// The delay is in milliseconds: 140 reads as "Delay: 140ms" on a tile.
inline ProxyItemEntity item(const QString& tag, qint64 delay = 0)
{
    return ProxyItemEntity{
        .tag = tag, .type = ProxyType::shadowsocks, .urlTestDelay = delay, .selectedTag = std::nullopt};
}

// Nothing checks that selected is the tag of one of the items; the caller has to keep them in
// step.
inline ProxyGroupEntity group(const QString& tag, const QString& selected, QList<ProxyItemEntity> items)
{
    return ProxyGroupEntity{
        .tag = tag, .type = ProxyType::selector, .selected = selected, .items = std::move(items)};
}

// Packs a failure the way an AsyncValue error carries it; the exception pointer holds a copy, so
// the argument may be a temporary.
inline ErrorInfo failureInfo(const ConnectionFailure& failure)
{
    return ErrorInfo{std::make_exception_ptr(failure), std::nullopt};
}

// Member order matters: initialisers run from top to bottom and destruction goes the other way, so
// virtual time and the folder exist before the preferences and outlast them.
struct Fixture
{
    ScopedVirtualTime time;
    QTemporaryDir dir;
    std::shared_ptr<PreferencesStore> prefs
        = PreferencesStore::open(dir.filePath(QStringLiteral("prefs.json")));
    // Empty at first, so the active profile has no answer yet. Adding std::nullopt is an answer as
    // well: no profile is chosen.
    Broadcast<std::optional<ProfileEntity>> profiles{Replay::Latest};
    std::shared_ptr<FakeProxyRepository> proxies = std::make_shared<FakeProxyRepository>();
    std::shared_ptr<RecordingUpdateCheck> updates = std::make_shared<RecordingUpdateCheck>();
    std::shared_ptr<RecordingNotifications> notifications = std::make_shared<RecordingNotifications>();
    RecordingAnalytics analytics;
    // The panel's notices as the banner gets them; none unless a test adds some before the page shows.
    std::shared_ptr<QList<Notice>> notices = std::make_shared<QList<Notice>>();
    // The new-version dialogs asked for: running version, offered version.
    std::shared_ptr<QList<std::pair<QString, QString>>> dialogs
        = std::make_shared<QList<std::pair<QString, QString>>>();
    std::unique_ptr<ProviderContainer> container;

    // With realUpdateCheck the page's check reaches the app's update notifier instead of a recorder.
    explicit Fixture(bool realUpdateCheck = false)
    {
        // The overrides capture these copies and not this, so they keep the shared lists alive on
        // their own.
        auto stream = profiles;
        auto shownDialogs = dialogs;
        auto shownNotices = notices;
        std::vector<Override> overrides{
            sharedPreferencesProvider.overrideWithValue(prefs),
            connectionNotifierProvider.overrideWith([] { return std::make_unique<StubConnection>(); }),
            activeProfileProvider.overrideWith(
                [stream] { return std::make_unique<FedActiveProfile>(stream); }),
            serviceRunningProvider.overrideWith([](Ref) { return runningNow(); }),
            proxyRepositoryProvider.overrideWithValue(std::static_pointer_cast<ProxyRepository>(proxies)),
            environmentProvider.overrideWithValue(Environment::prod),
            noticeProvider.overrideWith([shownNotices](Ref) { return noticesNow(*shownNotices); }),
            inAppNotificationControllerProvider.overrideWithValue(
                std::static_pointer_cast<InAppNotificationController>(notifications)),
            newVersionDialogShowProvider.overrideWithValue(
                [shownDialogs](QString current, RemoteVersionEntity entity) -> QCoro::Task<> {
                    // Recorded during the call; the task returned is already finished, as if the
                    // user had closed the dialog at once.
                    shownDialogs->append({current, entity.presentVersion()});
                    return doneTask();
                }),
        };
        // With the real check in use, updates->checks stays empty.
        if (!realUpdateCheck)
            overrides.push_back(
                appUpdateCheckProvider.overrideWithValue(std::static_pointer_cast<AppUpdateCheck>(updates)));
        container = std::make_unique<ProviderContainer>(std::move(overrides));
        // Needs the container to exist, so it cannot join the overrides above.
        container->setState(authProvider, false);
    }
    ~Fixture()
    {
        // The container goes first, so that its notifiers can start no more writes; the flush then
        // waits for pending ones while the temporary folder still exists.
        container.reset();
        await(prefs->flush());
    }

    // Takes a whole AsyncValue, so a test can put the page in an error state as well as in a
    // connection status.
    void setConnection(Status state)
    {
        container->notifier(connectionNotifierProvider).setState(std::move(state));
    }
    void connect() { setConnection(Status::data(ConnectionStatus::connected())); }
    void post(QList<ProxyGroupEntity> groups)
    {
        // Kept so that an accepted selection can edit and repost the list; it has to be copied
        // before groups is moved from below.
        proxies->current = groups;
        proxies->groups.add(ProxyGroupsResult(std::move(groups)));
        // Moves virtual time past the overview notifier's throttle, so the list just posted is not
        // held back.
        time.timers.advance(ProxiesOverviewNotifier::throttleWindow);
    }
    void settle()
    {
        // Handling one event can post another, such as a resumed coroutine or a queued signal, so
        // a single pass may leave work behind. Virtual time does not move here.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
};

} // namespace zindle::test
