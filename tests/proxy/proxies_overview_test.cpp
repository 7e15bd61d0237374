/*
 * Drives the proxies overview notifier, and the sort-order, testing-flag and active-outbound
 * notifiers beside it, over a fake core in virtual time. A test builds an OverviewFixture, whose
 * container has its services replaced by recording or fixed doubles, then opens the page, posts
 * group lists and steps the clock. Results are read from the notifier state, the fake core's call
 * list, the recorders and the captured log. Switch tests hold changeProxy() as a running task and
 * walk it through its verification attempts millisecond by millisecond. The hot-switch counters
 * are static and outlive a container, so the fixture resets them on both ends.
 */
#include "core/analytics/analytics_service.h"
#include "core/async/timer_source.h"
#include "core/haptic/haptic_service.h"
#include "core/preferences/preferences_provider.h"
#include "core/preferences/preferences_store.h"
#include "features/connection/notifier/connection_notifier.h"
#include "features/connection/notifier/service_running.h"
#include "features/profile/notifier/active_profile_notifier.h"
#include "features/proxy/active/active_proxy_notifier.h"
#include "features/proxy/overview/is_testing_notifier.h"
#include "features/proxy/overview/proxies_overview_notifier.h"
#include "features/proxy/overview/proxies_sort.h"
#include "fixtures/await.h"
#include "fixtures/fake_singbox_service.h"
#include "proxy/proxy_test_support.h"
#include "singbox/service/singbox_service_provider.h"

#include <QTemporaryDir>
#include <QTest>

using namespace zindle;
using namespace zindle::test;
using namespace std::chrono_literals;

namespace {

using State = ProxiesOverviewNotifier::State;

// Whether the core is connected, as the test sets it.
const StateProvider<bool> testConnected{"testConnected", [](Ref&) { return false; }};

// Gives the override of serviceRunningProvider the task type it has to return. There is nothing to
// await inside, so the task finishes with the value it was handed.
QCoro::Task<bool> ready(bool value)
{
    co_return value;
}

// Counts impulses whatever their strength, which lets a test tell "one impulse" from "none" for an
// ignored action.
class RecordingHaptics final : public HapticFeedback
{
public:
    int impacts = 0;
    void impact(Strength) override { ++impacts; }
};

class RecordingAnalytics final : public AnalyticsService
{
public:
    // (old, new)
    QList<std::pair<QString, QString>> serverChanges;
    // The arguments arrive as new, old but are stored as old, new, so a switch from HK to JP reads
    // {"HK", "JP"} in the expectations.
    QCoro::Task<> logServerChanged(QString newServer, QString oldServer) override
    {
        serverChanges.push_back({oldServer, newServer});
        co_return;
    }
};

// One reconnect() call as the recording notifier saw it; profileId is empty when the caller passed
// no profile.
struct Reconnect
{
    // Taken from TimerSource, so it can be subtracted from the fixture's virtual now().
    Clock::time_point at;
    std::optional<QString> profileId;
};

class RecordingConnectionNotifier final : public ConnectionNotifier
{
public:
    // The log is shared with the fixture because the container owns the notifier: tests read the
    // list without reaching the notifier, and the list outlives it.
    explicit RecordingConnectionNotifier(std::shared_ptr<QList<Reconnect>> log)
        : m_log(std::move(log))
    { }
    // Stays away from the core: the tests drive "connected" through serviceRunningProvider.
    AsyncValue<ConnectionStatus> build(Ref&) override
    {
        return AsyncValue<ConnectionStatus>::data(ConnectionStatus::disconnected());
    }
    // Only notes the time and the profile id, then completes; the connection state stays as
    // build() left it.
    QCoro::Task<> reconnect(std::optional<ProfileEntity> profile) override
    {
        m_log->push_back(
            {TimerSource::instance().now(), profile ? std::optional(profile->id()) : std::nullopt});
        co_return;
    }

private:
    std::shared_ptr<QList<Reconnect>> m_log;
};

class FixedActiveProfile final : public ActiveProfile
{
public:
    Broadcast<std::optional<ProfileEntity>> buildStream(Ref&) override
    {
        // The profile is added before the stream is handed out, when nobody can be listening yet,
        // hence the replay of the latest value.
        Broadcast<std::optional<ProfileEntity>> stream{Replay::Latest};
        stream.add(ProfileEntity(LocalProfileEntity{.id = u"p1"_qs, .active = true, .name = u"Home"_qs}));
        return stream;
    }
};

// Recovers the typed failure by rethrowing the stored error. A null error, a ProxyFailure of
// another kind and a foreign exception all give false, so a test can pass errorOrNull() straight
// in.
bool isServiceNotRunning(const ErrorInfo* error)
{
    if (!error)
        return false;
    try {
        error->rethrow();
    } catch (const ProxyFailure& f) {
        return f.is<ServiceNotRunning>();
    } catch (...) { }
    return false;
}

// Members are built in declaration order and destroyed in reverse: virtual time comes first and
// goes last, so the clock is in place for everything below it, and the directory exists before the
// preferences file is opened in it and until the store is gone.
struct OverviewFixture
{
    ScopedVirtualTime time;
    QTemporaryDir dir;
    std::shared_ptr<PreferencesStore> prefs = PreferencesStore::open(dir.filePath(u"preferences.json"_qs));
    std::shared_ptr<FakeSingboxService> core = std::make_shared<FakeSingboxService>();
    std::shared_ptr<RecordingHaptics> haptics = std::make_shared<RecordingHaptics>();
    std::shared_ptr<QList<Reconnect>> reconnects = std::make_shared<QList<Reconnect>>();
    RecordingAnalytics analytics;
    std::unique_ptr<ProviderContainer> container;
    QList<State> states;
    Subscription page;

    explicit OverviewFixture(bool connected = true)
    {
        // A count left by an earlier test would shift the expected numbers and could push
        // changeProxy() onto its restart path.
        ProxiesOverviewNotifier::resetHotSwitchCountsForTesting();
        AnalyticsService::setInstance(&analytics);
        // A copy of the pointer for the factory lambda below, which thereby shares ownership of
        // the log instead of depending on the fixture.
        auto records = reconnects;
        container = std::make_unique<ProviderContainer>(std::vector<Override>{
            sharedPreferencesProvider.overrideWithValue(prefs),
            singboxServiceProvider.overrideWithValue(std::static_pointer_cast<SingboxService>(core)),
            hapticFeedbackProvider.overrideWithValue(std::static_pointer_cast<HapticFeedback>(haptics)),
            serviceRunningProvider.overrideWith([](Ref ref) { return ready(ref.watch(testConnected)); }),
            connectionNotifierProvider.overrideWith(
                [records] { return std::make_unique<RecordingConnectionNotifier>(records); }),
            activeProfileProvider.overrideWith([] { return std::make_unique<FixedActiveProfile>(); }),
        });
        // Set before a page is opened, so the first build already sees the chosen value. As the
        // override watches testConnected, a later setState() makes the running notifiers build
        // again.
        container->setState(testConnected, connected);
    }
    // Takes things down from the listener inwards: the subscription and the container go while the
    // core, haptics and analytics they may use still exist. The analytics instance is a pointer to
    // a member and has to be cleared before that member dies. The flush comes last, with the
    // directory still there.
    ~OverviewFixture()
    {
        page.cancel();
        container.reset();
        AnalyticsService::setInstance(nullptr);
        ProxiesOverviewNotifier::resetHotSwitchCountsForTesting();
        await(prefs->flush());
    }

    // Listens to the overview as a page does, recording every state.
    void openPage()
    {
        // Nothing empties states when a page is opened again, so tests compare its size with one
        // they noted earlier rather than with a fixed number.
        page = container->listen(
            proxiesOverviewNotifierProvider, [this](const State& s) { states << s; }, true);
    }
    [[nodiscard]] State state() { return container->read(proxiesOverviewNotifierProvider); }
    // An empty result means either no value or an empty value; a test that needs the difference
    // also checks hasValue().
    [[nodiscard]] QList<ProxyGroupEntity> list()
    {
        const State s = state();
        return s.valueOrNull() ? *s.valueOrNull() : QList<ProxyGroupEntity>();
    }
    [[nodiscard]] QString selectedIn(const QString& group)
    {
        for (const auto& g : list())
            if (g.tag == group)
                return g.selected;
        return u"<none>"_qs;
    }
    ProxiesOverviewNotifier& overview() { return container->notifier(proxiesOverviewNotifierProvider); }
    // Posts a list and lets the throttle window pass it on.
    void deliver(const QList<SingboxOutboundGroup>& message)
    {
        // The post opens a throttle window if none is open, and advancing by the full window
        // reaches its end, so the list is in the state when this returns.
        core->postGroups(message);
        time.timers.advance(ProxiesOverviewNotifier::throttleWindow);
    }
    void advance(milliseconds step) { time.timers.advance(step); }
};

// The outbounds stay the same three and only the selection differs, so tests can follow a list by
// its selected tag.
QList<SingboxOutboundGroup> nodes(const QString& selected)
{
    return selectorMessage(selected, {u"HK"_qs, u"JP"_qs, u"US"_qs});
}

// The message with the "select" group's selection, or without that group at all.
QList<SingboxOutboundGroup> scripted(const QString& what)
{
    // This is still a message with content, so a verification attempt receives something and finds
    // no "select" group, which differs from hearing nothing until the time-out.
    if (what == u"missing"_qs)
        return {SingboxOutboundGroup(u"auto"_qs, ProxyType::urltest, u"HK"_qs, {outbound(u"HK"_qs)})};
    return nodes(what);
}

} // namespace

// The overview and active-outbound notifiers over the fake core, in virtual time.
class ProxiesOverviewTest : public QObject
{
    Q_OBJECT

private slots:
    // Follows both notifiers from disconnected to connected and back. Disconnected is an error
    // state of the kind ServiceNotRunning; connecting rebuilds into loading, and the first list
    // turns that into a value.
    void connectingTurnsServiceNotRunningIntoLiveLists()
    {
        OverviewFixture f(false);
        LogCapture log;
        f.openPage();
        // Keeps the active-outbound notifier listened to, so it reacts to the connection changes
        // along with the page.
        Subscription tray = f.container->listen(activeProxyNotifierProvider, [](const auto&) {});
        QVERIFY(isServiceNotRunning(f.state().errorOrNull()));
        QVERIFY(isServiceNotRunning(f.container->read(activeProxyNotifierProvider).errorOrNull()));
        QCOMPARE(linesWith(log, u"服务未运行，ProxiesOverview 不加载代理信息"_qs).size(), 1);

        f.container->setState(testConnected, true);
        QVERIFY(f.state().isLoading());
        f.deliver(nodes(u"HK"_qs));
        QCOMPARE(f.selectedIn(u"select"_qs), u"HK"_qs);
        // The report selects JP but lists HK first, and HK is the expected tag: the group's
        // selection does not decide the active outbound here.
        f.core->postActiveGroups(nodes(u"JP"_qs));
        const auto active = f.container->read(activeProxyNotifierProvider);
        QVERIFY(active.hasValue());
        QCOMPARE(active.valueOrNull()->tag, u"HK"_qs);

        // A report without an outbound leaves no active outbound.
        f.core->postActiveGroups({SingboxOutboundGroup(u"select"_qs, ProxyType::selector, u""_qs, {})});
        QVERIFY(f.container->read(activeProxyNotifierProvider).hasError());

        f.container->setState(testConnected, false);
        QVERIFY(isServiceNotRunning(f.state().errorOrNull()));
        // Losing the connection also ends the subscription to the core's groups, not just the
        // displayed list.
        QVERIFY(!f.core->groups.hasListeners());
    }

    // A refused group client is caught in the build and becomes a value with no groups plus one
    // log line, unlike a stopped service, which is an error.
    void aGroupClientThatCannotStartGivesAnEmptyList()
    {
        OverviewFixture f;
        LogCapture log;
        f.core->groupClientRefusal = u"no client"_qs;
        f.openPage();
        QVERIFY(f.state().hasValue());
        QVERIFY(f.list().isEmpty());
        QCOMPARE(linesWith(log, u"ProxiesOverviewNotifier.build() 异常"_qs).size(), 1);
    }

    void theListIsKeptFifteenSecondsAfterTheLastListenerLeft()
    {
        OverviewFixture f;
        f.openPage();
        f.deliver(nodes(u"HK"_qs));
        f.page.cancel();
        // Ten of the fifteen seconds pass. Had the return not stopped this countdown, it would run
        // out 5 s into the second absence, and the check at 14999 ms would fail.
        f.advance(10s);
        f.openPage(); // back within the delay: the countdown stops
        QCOMPARE(f.selectedIn(u"select"_qs), u"HK"_qs);
        f.page.cancel();
        f.advance(14999ms);
        QVERIFY(f.container->exists(proxiesOverviewNotifierProvider));
        QVERIFY(f.core->groups.hasListeners());
        // The second absence gets a full 15 s: kept at 14999 ms, gone at 15000 ms, together with
        // the subscription to the core.
        f.advance(1ms);
        QVERIFY(!f.container->exists(proxiesOverviewNotifierProvider));
        QVERIFY(!f.core->groups.hasListeners());
    }

    // An error in the group stream is logged, once under each of two messages, and does not
    // replace the value. The subscription survives it, as the US list posted afterwards still gets
    // through.
    void streamErrorsKeepTheLastList()
    {
        OverviewFixture f;
        LogCapture log;
        f.openPage();
        f.deliver(nodes(u"HK"_qs));
        f.core->postGroupsError(u"broken"_qs);
        f.advance(100ms);
        QCOMPARE(f.selectedIn(u"select"_qs), u"HK"_qs);
        QCOMPARE(linesWith(log, u"error receiving proxies"_qs).size(), 1);
        QCOMPARE(linesWith(log, u"watchProxies 发生错误"_qs).size(), 1);
        f.deliver(nodes(u"US"_qs));
        QCOMPARE(f.selectedIn(u"select"_qs), u"US"_qs);
    }

    // The throttle emits at the end of a window. HK at 0 ms opens one; JP and US follow at 60 ms;
    // nothing passes at 99 ms, and at 100 ms US alone does. JP then opens the next window, HK
    // replaces it 50 ms later, and HK passes at its end.
    void theThrottlePassesTheNewestListOfEachWindow()
    {
        OverviewFixture f;
        f.openPage();
        // Opening the page may already have recorded states, so the counts below are relative to
        // this one.
        const qsizetype before = f.states.size();
        f.core->postGroups(nodes(u"HK"_qs)); // opens the window; nothing passes now
        QCOMPARE(f.states.size(), before);
        f.advance(60ms);
        f.core->postGroups(nodes(u"JP"_qs));
        f.core->postGroups(nodes(u"US"_qs));
        f.advance(39ms);
        QCOMPARE(f.states.size(), before);
        f.advance(1ms);
        QCOMPARE(f.states.size(), before + 1);
        QCOMPARE(f.selectedIn(u"select"_qs), u"US"_qs);
        f.core->postGroups(nodes(u"JP"_qs));
        f.advance(50ms);
        f.core->postGroups(nodes(u"HK"_qs));
        f.advance(50ms);
        QCOMPARE(f.states.size(), before + 2);
        QCOMPARE(f.selectedIn(u"select"_qs), u"HK"_qs);
        // A window is opened by a list, not by the clock: a quiet second adds no state.
        f.advance(1s);
        QCOMPARE(f.states.size(), before + 2);
    }

    // QTest finds the rows by the _data suffix. Unknown text and a missing entry both fall back to
    // unsorted.
    void storedSortOrder_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("sort");
        QTest::newRow("delay") << u"delay"_qs << int(ProxiesSort::delay);
        QTest::newRow("name") << u"name"_qs << int(ProxiesSort::name);
        QTest::newRow("unknown text") << u"fastest"_qs << int(ProxiesSort::unsorted);
        // A null QString, not an empty one: the test writes the preference only when the text is
        // not null, so this row leaves the key absent.
        QTest::newRow("nothing stored") << QString() << int(ProxiesSort::unsorted);
    }
    void storedSortOrder()
    {
        QFETCH(QString, stored);
        QFETCH(int, sort);
        OverviewFixture f;
        LogCapture log;
        // Has to be stored before the provider is read below, since that read is what loads the
        // order.
        if (!stored.isNull())
            await(f.prefs->setString(ProxiesSortNotifier::preferenceKey, stored));
        QCOMPARE(int(f.container->read(proxiesSortNotifierProvider)), sort);
        QCOMPARE(
            linesWith(log, u"sort proxies by: ["_qs + proxies_sort::name(ProxiesSort(sort)) + u']').size(),
            1);
    }

    // Changing the order writes the preference and sends the overview back to loading until the
    // core's next list arrives, which is then sorted.
    void aNewSortOrderIsStoredAndRerunsTheBuild()
    {
        OverviewFixture f;
        f.openPage();
        f.deliver(selectorMessage(u"b"_qs, {u"b"_qs, u"C"_qs, u"a"_qs}));
        QCOMPARE(f.list()[0].items[0].tag, u"b"_qs);
        await(f.container->notifier(proxiesSortNotifierProvider).update(ProxiesSort::name));
        QCOMPARE(f.prefs->getString(ProxiesSortNotifier::preferenceKey), std::optional<QString>(u"name"_qs));
        // Reloading, with the list kept as the previous value.
        const State reloading = f.state();
        QVERIFY(reloading.isLoading());
        QVERIFY(reloading.previous().has_value());

        // A switch while the list reloads does nothing, not even the haptic impulse.
        TestRun<bool> ignored(finished(f.overview().changeProxy(u"select"_qs, u"C"_qs)));
        // Done without the clock moving: the call returns at once instead of waiting for the
        // reload.
        QVERIFY(ignored.done());
        QCOMPARE(f.haptics->impacts, 0);
        QVERIFY(f.core->calls.isEmpty());

        f.deliver(selectorMessage(u"b"_qs, {u"b"_qs, u"C"_qs, u"a"_qs}));
        // Names compare by case here: "C" comes before "a" and "b", giving C, a, b. A comparison
        // that ignored case would put a first.
        QCOMPARE(f.list()[0].items[0].tag, u"C"_qs);
        QCOMPARE(f.list()[0].items[2].tag, u"b"_qs);
    }

    // When the core refuses the selection, the task fails with the core's text, and the selection,
    // analytics and counters stay as they were.
    void aRefusedSelectionFailsAndLeavesTheState()
    {
        OverviewFixture f;
        f.openPage();
        f.deliver(nodes(u"HK"_qs));
        f.core->selectRefusal = u"outbound not found: XX"_qs;
        TestRun<bool> run(finished(f.overview().changeProxy(u"select"_qs, u"XX"_qs)));
        QVERIFY(run.done());
        const auto failure = run.errorAs<ProxyFailure>();
        QVERIFY(failure.has_value());
        QCOMPARE(unexpectedText(*failure), u"outbound not found: XX"_qs);
        QCOMPARE(f.selectedIn(u"select"_qs), u"HK"_qs);
        QVERIFY(f.analytics.serverChanges.isEmpty());
        // Long enough for any follow-up to show: three attempts of 1300 ms and the 1 s delay
        // before a reconnect end at 4900 ms.
        f.advance(5s);
        QCOMPARE(ProxiesOverviewNotifier::hotSwitchSuccessCount
                     + ProxiesOverviewNotifier::hotSwitchFailureCount,
                 0);
        QVERIFY(f.reconnects->isEmpty());
    }

    void aHotSwitchIsVerifiedByALaterList_data()
    {
        QTest::addColumn<int>("attempt");
        QTest::newRow("first attempt") << 1;
        QTest::newRow("second attempt") << 2;
        QTest::newRow("third attempt") << 3;
    }
    // The switch shows in the state at once, while the task goes on until a list from the core
    // confirms it. An attempt pauses 300 ms and then listens; a list with the old selection ends
    // that attempt and starts the next.
    void aHotSwitchIsVerifiedByALaterList()
    {
        QFETCH(int, attempt);
        OverviewFixture f;
        LogCapture log;
        f.openPage();
        f.deliver(nodes(u"HK"_qs));
        TestRun<bool> run(finished(f.overview().changeProxy(u"select"_qs, u"JP"_qs)));
        QCOMPARE(f.core->calls, QStringList{u"select select JP"_qs});
        QCOMPARE(f.haptics->impacts, 1);
        QCOMPARE(f.selectedIn(u"select"_qs), u"JP"_qs); // optimistic
        QCOMPARE(f.analytics.serverChanges, (QList<std::pair<QString, QString>>{{u"HK"_qs, u"JP"_qs}}));
        // For the third attempt this posts HK at 300 ms and 600 ms, and the JP list below arrives
        // at 900 ms.
        for (int r = 1; r < attempt; ++r) {
            f.advance(300ms);
            f.core->postGroups(nodes(u"HK"_qs)); // not yet
        }
        f.advance(300ms);
        QVERIFY(!run.done());
        f.core->postGroups(nodes(u"JP"_qs));
        // Done right after the post, with no time advanced: verification does not wait for the
        // throttle window that delays the page's list.
        QVERIFY(run.done());
        QVERIFY(!run.failed());
        QCOMPARE(ProxiesOverviewNotifier::hotSwitchSuccessCount, 1);
        QCOMPARE(ProxiesOverviewNotifier::hotSwitchFailureCount, 0);
        QCOMPARE(linesWith(log, u"热切换验证成功: JP"_qs).size(), 1);
        QCOMPARE(linesWith(log, u"热切换统计 - 成功: 1, 失败: 0"_qs).size(), 1);
        QCOMPARE(linesWith(log, u"热切换成功，用户体验流畅"_qs).size(), 1);
        // Covers the 1 s after which a failed switch would reconnect.
        f.advance(5s);
        QVERIFY(f.reconnects->isEmpty());
    }

    void anUnverifiedSwitchReconnectsLater_data()
    {
        QTest::addColumn<QString>("seen"); // what the first attempt sees; the others time out
        QTest::addColumn<bool>("stillConnected");
        QTest::newRow("the group missing") << u"missing"_qs << true;
        QTest::newRow("another outbound selected") << u"US"_qs << true;
        QTest::newRow("disconnected meanwhile") << u"US"_qs << false;
    }
    // One mismatching answer is enough for a failure, even if the later attempts hear nothing. The
    // first attempt ends at 300 ms, the other two take 300 ms pause plus 1000 ms time-out, so the
    // task ends at 300 + 1300 + 1300 = 2900 ms.
    void anUnverifiedSwitchReconnectsLater()
    {
        QFETCH(QString, seen);
        QFETCH(bool, stillConnected);
        OverviewFixture f;
        LogCapture log;
        f.openPage();
        f.deliver(nodes(u"HK"_qs));
        TestRun<bool> run(finished(f.overview().changeProxy(u"select"_qs, u"JP"_qs)));
        f.advance(300ms);
        f.core->postGroups(scripted(seen));
        // The connection drops during verification. The attempts still run out and count as a
        // failure; the drop matters only when the reconnect falls due.
        if (!stillConnected)
            f.container->setState(testConnected, false);
        f.advance(1300ms); // second attempt times out
        f.advance(1299ms); // third attempt: not yet
        QVERIFY(!run.done());
        f.advance(1ms);
        QVERIFY(run.done());
        QVERIFY(!run.failed());
        QCOMPARE(ProxiesOverviewNotifier::hotSwitchSuccessCount, 0);
        QCOMPARE(ProxiesOverviewNotifier::hotSwitchFailureCount, 1);
        QCOMPARE(linesWith(log, u"热切换验证失败，预期节点: JP"_qs).size(), 1);
        QCOMPARE(linesWith(log, u"热切换统计 - 成功: 0, 失败: 1"_qs).size(), 1);
        QVERIFY(f.reconnects->isEmpty()); // changeProxy returned first
        // The reconnect delay counts from the end of changeProxy(), not from the switch itself.
        const Clock::time_point returned = f.time.timers.now();
        f.advance(999ms);
        QVERIFY(f.reconnects->isEmpty());
        f.advance(1s);
        if (!stillConnected) {
            // With the service no longer connected there is nothing to restart, so the delayed
            // reconnect is dropped.
            QVERIFY(f.reconnects->isEmpty());
            return;
        }
        QCOMPARE(linesWith(log, u"热切换失败，静默重启服务"_qs).size(), 1);
        QCOMPARE(f.reconnects->size(), 1);
        // The clock has gone 1999 ms past the return by now, so the recorded time, not the mere
        // presence of an entry, proves the delay of exactly 1 s.
        QVERIFY(f.reconnects->first().at - returned == 1s);
        QCOMPARE(f.reconnects->first().profileId, std::optional<QString>(u"p1"_qs));
    }

    // Silence is not held against the switch: with no list in any of the three attempts there is
    // no contrary evidence, and the result is counted as a success without a reconnect.
    void threeTimeOutsCountAsVerified()
    {
        OverviewFixture f;
        LogCapture log;
        f.openPage();
        f.deliver(nodes(u"HK"_qs));
        TestRun<bool> run(finished(f.overview().changeProxy(u"select"_qs, u"JP"_qs)));
        // Three attempts of 300 ms pause and 1000 ms time-out, 3900 ms in all.
        f.advance(3 * 1300ms);
        QVERIFY(run.done());
        QCOMPARE(ProxiesOverviewNotifier::hotSwitchSuccessCount, 1);
        QCOMPARE(linesWith(log, u"次未收到更新"_qs).size(), 3);
        QCOMPARE(linesWith(log, u"热切换无法观测，按成功处理: JP"_qs).size(), 1);
        f.advance(5s);
        QVERIFY(f.reconnects->isEmpty());
    }

    void anUnreliableHotSwitchTakesTheRestartPath()
    {
        OverviewFixture f;
        LogCapture log;
        // Three successes in five, a rate of 60 %, which the notifier treats as too low. They are
        // recorded after the fixture is built because its constructor clears the counters.
        for (bool verified : {true, true, true, false, false})
            ProxiesOverviewNotifier::_recordHotSwitchResult(verified);
        f.openPage();
        f.deliver(nodes(u"HK"_qs));
        TestRun<bool> run(finished(f.overview().changeProxy(u"select"_qs, u"JP"_qs)));
        // No time passes: this path selects in the core, shows the new outbound and reconnects
        // immediately, skipping the verification and the analytics event.
        QVERIFY(run.done());
        QVERIFY(!run.failed());
        QCOMPARE(f.core->calls, QStringList{u"select select JP"_qs});
        QCOMPARE(f.selectedIn(u"select"_qs), u"JP"_qs);
        QCOMPARE(f.reconnects->size(), 1);
        QCOMPARE(f.reconnects->first().profileId, std::optional<QString>(u"p1"_qs));
        QVERIFY(f.analytics.serverChanges.isEmpty());
        QCOMPARE(linesWith(log, u"热切换成功率太低，直接使用重启"_qs).size(), 1);
        f.advance(5s);
        // Still the seeded 3 and 2: a switch by restart says nothing about hot switching and is
        // not counted.
        QCOMPARE(ProxiesOverviewNotifier::hotSwitchSuccessCount, 3);
        QCOMPARE(ProxiesOverviewNotifier::hotSwitchFailureCount, 2);
    }

    // Switching inside the second selector group selects there and verifies there.
    void aSwitchInTheSecondSelectorGroupStaysInIt()
    {
        OverviewFixture f;
        f.openPage();
        // Only the second group's selection varies. A verification that looked at the first
        // selector group would find A instead of Y and could not succeed.
        const auto message = [](const QString& second) {
            return QList<SingboxOutboundGroup>{
                SingboxOutboundGroup(u"first"_qs, ProxyType::selector, u"A"_qs,
                                     {outbound(u"A"_qs), outbound(u"B"_qs)}),
                SingboxOutboundGroup(u"second"_qs, ProxyType::selector, second,
                                     {outbound(u"X"_qs), outbound(u"Y"_qs)}),
            };
        };
        f.deliver(message(u"X"_qs));
        TestRun<bool> run(finished(f.overview().changeProxy(u"second"_qs, u"Y"_qs)));
        QCOMPARE(f.core->calls, QStringList{u"select second Y"_qs});
        QCOMPARE(f.selectedIn(u"second"_qs), u"Y"_qs);
        QCOMPARE(f.selectedIn(u"first"_qs), u"A"_qs);
        f.advance(300ms);
        f.core->postGroups(message(u"Y"_qs));
        QVERIFY(run.done());
        QCOMPARE(ProxiesOverviewNotifier::hotSwitchSuccessCount, 1);
        QCOMPARE(f.analytics.serverChanges, (QList<std::pair<QString, QString>>{{u"X"_qs, u"Y"_qs}}));
    }

    // The flag goes up before the core is asked and comes down afterwards, whether the core
    // accepts or refuses. While the state has no list yet, the call returns without touching the
    // flag, the core or the haptics.
    void urlTestRaisesTheTestingFlagWhileItRuns()
    {
        OverviewFixture f;
        LogCapture log;
        QList<bool> flags;
        Subscription flag = f.container->listen(isTestingNotifierProvider, [&](bool b) { flags << b; });
        f.openPage();
        // Before a list, nothing happens.
        await(f.overview().urlTest(u"auto"_qs));
        QVERIFY(flags.isEmpty());
        QVERIFY(f.core->calls.isEmpty());

        f.deliver(nodes(u"HK"_qs));
        await(f.overview().urlTest(u"auto"_qs));
        QCOMPARE(f.core->calls, QStringList{u"urlTest auto"_qs});
        QCOMPARE(flags, (QList<bool>{true, false}));
        QCOMPARE(f.haptics->impacts, 1);

        f.core->urlTestRefusal = u"busy"_qs;
        // The refusal does not reach the caller: it is logged, under two lines, and the flag still
        // drops.
        await(f.overview().urlTest(u"auto"_qs));
        QCOMPARE(flags, (QList<bool>{true, false, true, false}));
        QCOMPARE(linesWith(log, u"error testing group"_qs).size(), 2);
    }

    // The list came without any group message (the group client failed at first), and the core stays
    // silent: the delay test ends within 5 s and the testing flag drops.
    void aDelayTestWithoutAnyGroupMessageEnds()
    {
        OverviewFixture f;
        LogCapture log;
        // Refusing at first makes the build yield a value with no groups, so urlTest() gets past
        // its check for a list. Clearing the refusal below lets its wait for a message begin and
        // then run out.
        f.core->groupClientRefusal = u"not yet"_qs;
        f.openPage();
        QVERIFY(f.state().hasValue());
        f.core->groupClientRefusal.clear();
        TestRun<bool> run(finished(f.overview().urlTest(u"auto"_qs)));
        QVERIFY(f.container->read(isTestingNotifierProvider));
        f.advance(4999ms);
        QVERIFY(!run.done());
        f.advance(1ms);
        QVERIFY(run.done());
        QVERIFY(!f.container->read(isTestingNotifierProvider));
        // The test request was not sent: the wait for a group message comes before it, and ended
        // at 5000 ms.
        QVERIFY(f.core->calls.isEmpty());
        QCOMPARE(linesWith(log, u"error testing group"_qs).size(), 2);
    }
};

QTEST_GUILESS_MAIN(ProxiesOverviewTest)
#include "proxies_overview_test.moc"
