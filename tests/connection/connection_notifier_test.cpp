/*
 * Tests the connection notifier and the options change notifier with fakes around them: the test
 * pushes the core's statuses by hand and reads the calls that reach the repository.
 * NotifierFixture wires both notifiers into a container of their own for each test. A toggle or
 * reconnect goes out as a repository call, while the state moves on with the pushed status or with
 * a refusal. Calls can be held open to create overlaps, which show when a second request is
 * dropped and when it waits. The last tests replace the timers by virtual time, to step through
 * bursts of option changes.
 */
#include "core/async/timer_source.h"
#include "core/model/error_presenter.h"
#include "core/preferences/general_preferences.h"
#include "core/preferences/preferences_provider.h"
#include "features/config_option/data/config_options.h"
#include "features/connection/notifier/connection_notifier.h"
#include "features/connection/notifier/options_change_notifier.h"
#include "features/connection/notifier/service_running.h"
#include "features/profile/data/profile_data_providers.h"
#include "fixtures/await.h"
#include "fixtures/fake_connection_repository.h"
#include "fixtures/fake_profile_repository.h"
#include "fixtures/fake_secret_backend.h"
#include "fixtures/log_capture.h"
#include "fixtures/recording_analytics.h"
#include "fixtures/recording_haptics.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

using namespace zindle;
using zindle::test::FakeConnectionRepository;
using zindle::test::FakeProfileRepository;

namespace {

// The fixed time of last update keeps two profiles built from the same arguments alike, so a
// change of profile in a test comes from its id, name or test URL.
ProfileEntity profile(const QString& id, const QString& name, std::optional<QString> testUrl = std::nullopt)
{
    return ProfileEntity(LocalProfileEntity{.id = id,
                                            .active = true,
                                            .name = name,
                                            .lastUpdate = QDateTime::fromSecsSinceEpoch(1'700'000'000),
                                            .testUrl = std::move(testUrl)});
}

// The notifier in a container whose repository, profiles, haptics, analytics and preferences belong to the
// test.
struct NotifierFixture
{
    explicit NotifierFixture(const QString& prefsPath, std::optional<ProfileEntity> active,
                             ConnectionStatus first = ConnectionStatus::disconnected())
        : store(PreferencesStore::open(prefsPath))
    {
        // The order matters: profile and first status are in place before the listener at the end
        // builds the notifier, so that tests can read a settled state right after construction.
        test::await(secure->load());
        profiles->setActive(std::move(active));
        connection->status.add(std::move(first));
        container = std::make_unique<ProviderContainer>(std::vector<Override>{
            overrideWith(sharedPreferencesProvider, store), secureStoreProvider.overrideWithValue(secure),
            overrideWith(connectionRepositoryProvider, std::shared_ptr<ConnectionRepository>(connection)),
            profileRepositoryProvider.overrideWithValue(std::shared_ptr<ProfileRepository>(profiles)),
            overrideWith(hapticFeedbackProvider, std::shared_ptr<HapticFeedback>(haptics))});
        // The empty listener keeps the notifier subscribed for the fixture's life, so a pushed
        // status reaches it even when no test code is reading.
        keep = container->listen(connectionNotifierProvider, [](const auto&) {});
    }

    // Writes still running when the fixture ends finish before the store goes.
    ~NotifierFixture()
    {
        keep.cancel();
        // The container goes before the flush, so that writes begun by its notifiers are already
        // queued when the store is waited for.
        container.reset();
        test::await(store->flush());
    }
    ConnectionNotifier& notifier() { return container->notifier(connectionNotifierProvider); }
    AsyncValue<ConnectionStatus> state() { return container->read(connectionNotifierProvider); }
    // Gives value, error or loading as one string, so that a failed comparison shows which of them
    // the notifier was in.
    [[nodiscard]] QString stateText()
    {
        const AsyncValue<ConnectionStatus> s = state();
        if (const ConnectionStatus* status = s.valueOrNull())
            return status->toString();
        if (const ErrorInfo* e = s.errorOrNull())
            return QStringLiteral("error ") + e->text();
        return QStringLiteral("loading");
    }
    // Empty until something writes the key, which is different from a stored false.
    std::optional<bool> startedByUser() const { return store->getBool(QStringLiteral("started_by_user")); }
    // Plays the core's part: the status enters the repository's stream just as a report from the
    // core would.
    void push(ConnectionStatus s) { connection->status.add(std::move(s)); }
    // Returns when the whole toggle is over, including the repository call. Tests about
    // overlapping calls keep the task themselves instead.
    void toggle() { test::await(notifier().toggleConnection()); }
    bool running() { return test::await(container->future(serviceRunningProvider)); }
    // The toggle sends the connect request, and the two pushes are the core's usual answer to it.
    void connectNow()
    {
        toggle();
        push(ConnectionStatus::connecting());
        push(ConnectionStatus::connected());
    }

    // The options as the core got them on connecting.
    void applyCurrentOptions() { connection->applied = container->read(ConfigOptions::singboxConfigOptions); }
    // True while the options change notifier reports a reconnect for changed options.
    bool reconnectingForOptions()
    {
        // A loading or failed notifier counts as false, just like a value of false.
        const AsyncValue<bool> v = container->read(optionsChangeNotifierProvider);
        return v.valueOrNull() && *v.valueOrNull();
    }

    // Unlike the fakes below, the recorder is not among the container's overrides. As the first
    // member it is destroyed last, after the store and the fakes.
    test::RecordingAnalytics analytics;
    std::shared_ptr<PreferencesStore> store;
    std::shared_ptr<SecureStore> secure
        = std::make_shared<SecureStore>(std::make_shared<test::FakeSecretBackend>());
    std::shared_ptr<FakeConnectionRepository> connection = std::make_shared<FakeConnectionRepository>();
    std::shared_ptr<FakeProfileRepository> profiles = std::make_shared<FakeProfileRepository>();
    std::shared_ptr<test::RecordingHaptics> haptics = std::make_shared<test::RecordingHaptics>();
    std::unique_ptr<ProviderContainer> container;
    Subscription keep;
};

} // namespace

class ConnectionNotifierTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    // A random number in the name gives each fixture a file of its own, so started_by_user from
    // one test or table row does not leak into the next.
    QString prefsPath() const
    {
        return m_dir.filePath(QStringLiteral("prefs-%1.json").arg(QRandomGenerator::global()->generate()));
    }

private slots:
    void startsDisconnectedAfterOneSetUp()
    {
        NotifierFixture f(prefsPath(), profile("p1", "Home"));
        QCOMPARE(f.stateText(), QStringLiteral("ConnectionStatus.disconnected(connectionFailure: null)"));
        // The whole list is compared, so a second set-up or an early connect would fail here.
        QCOMPARE(f.connection->calls, QStringList{"setup"});
        QVERIFY(!f.running());
        // The first status is reported to analytics too, even though nothing was connected before.
        QCOMPARE(f.analytics.events, QStringList{"vpn_disconnect"});
    }

    void aFailedSetUpStillFollowsTheCore()
    {
        test::LogCapture log;
        NotifierFixture f(prefsPath(), profile("p1", "Home"));
        // The fixture only lends its profiles and store here. The second container gets its own
        // repository, whose set-up fails and on which the test pushes no status.
        auto failing = std::make_shared<FakeConnectionRepository>();
        failing->failures.insert(QStringLiteral("setup"), ConnectionFailure::unexpected());
        ProviderContainer c(
            {overrideWith(connectionRepositoryProvider, std::shared_ptr<ConnectionRepository>(failing)),
             profileRepositoryProvider.overrideWithValue(std::shared_ptr<ProfileRepository>(f.profiles)),
             overrideWith(sharedPreferencesProvider, f.store)});
        const AsyncValue<ConnectionStatus> s = c.read(connectionNotifierProvider);
        // The failed set-up is logged but does not become the state: a disconnected value must be
        // there, so the user can still press connect.
        QVERIFY(s.hasValue() && s.valueOrNull()->is<Disconnected>());
        QVERIFY(
            log.contains(QStringLiteral("ConnectionNotifier Error: error setting up connection repository")));
    }

    void toggleConnectsTheActiveProfile()
    {
        NotifierFixture f(prefsPath(), profile("p1", "Home", QStringLiteral("http://probe.test/")));
        f.toggle();
        QCOMPARE(f.haptics->impacts, QStringList{"light"});
        QCOMPARE(f.startedByUser(), true);
        QCOMPARE(f.analytics.events.last(), QStringLiteral("vpn_connect_attempt server_location=Home"));
        // The call is recorded with the profile's id first and its test URL last; a profile
        // without a URL shows null in that place.
        QCOMPARE(f.connection->calls.last(), QStringLiteral("connect p1 true http://probe.test/"));

        f.push(ConnectionStatus::connecting());
        QCOMPARE(f.stateText(), QStringLiteral("ConnectionStatus.connecting()"));
        QVERIFY(!f.running());
        // Started after the first connect, so the warning found below can only come from the
        // second press.
        test::LogCapture log;
        f.toggle(); // switching: nothing
        QVERIFY(log.contains(QStringLiteral("ConnectionNotifier Warning: switching status, debounce")));
        // Still one connect: a press while the status is switching is dropped and not kept for
        // later.
        QCOMPARE(f.connection->count(QStringLiteral("connect")), 1);

        f.push(ConnectionStatus::connected());
        QCOMPARE(f.stateText(), QStringLiteral("ConnectionStatus.connected()"));
        // Light belongs to the press and heavy to the arrival of the connected status, which is
        // why the second one is missing until now.
        QCOMPARE(f.haptics->impacts, (QStringList{"light", "heavy"}));
        QCOMPARE(f.analytics.events.last(), QStringLiteral("vpn_connect_success"));
        QVERIFY(f.analytics.isVpnConnected);
        QVERIFY(f.running());
        QVERIFY(log.contains(QStringLiteral("ConnectionNotifier Info: connection status: CONNECTED")));

        f.toggle(); // connected: disconnect
        QCOMPARE(f.haptics->impacts.last(), QStringLiteral("medium"));
        // The user's wish is stored as false on the press itself, before the core has reported the
        // stop.
        QCOMPARE(f.startedByUser(), false);
        QCOMPARE(f.connection->calls.last(), QStringLiteral("disconnect"));
        f.push(ConnectionStatus::disconnecting());
        f.push(ConnectionStatus::disconnected());
        QVERIFY(!f.running());
        QVERIFY(!f.analytics.isVpnConnected);
        QCOMPARE(f.analytics.events.last(), QStringLiteral("vpn_disconnect"));
    }

    void aRefusedConnectIsTheErrorState()
    {
        NotifierFixture f(prefsPath(), profile("p1", "Home"));
        // The fake refuses the connect with this failure, and the notifier has to carry it
        // unchanged to the screen and to analytics.
        f.connection->failures.insert(QStringLiteral("connect"),
                                      ConnectionFailure(InvalidConfigOption(QStringLiteral("bad dns"))));
        test::LogCapture log;
        f.toggle();
        const AsyncValue<ConnectionStatus> s = f.state();
        QVERIFY(s.hasError());
        // The failure is still recognised after passing through the error state: title and message
        // are its own and not those of a general error.
        QCOMPARE(ErrorPresenter::errorToPair(*s.errorOrNull()),
                 (PresentedError{"Invalid Configuration Options", QStringLiteral("bad dns")}));
        QVERIFY(s.errorOrNull()->stackTrace.has_value());
        // The refusal leaves false behind, whereas an accepted toggle leaves true, so a connection
        // that never came up does not count as started.
        QCOMPARE(f.startedByUser(), false);
        QCOMPARE(f.analytics.events.last(),
                 QStringLiteral("vpn_connect_failure server_location=Home "
                                "error_reason=ConnectionFailure.invalidConfigOption(message: bad dns)"));
        QVERIFY(log.contains(QStringLiteral("ConnectionNotifier Warning: error connecting")));
        QVERIFY(!f.running());

        // From the error state a toggle connects again, without writing started_by_user first.
        f.connection->failures.clear();
        f.toggle();
        QCOMPARE(f.connection->count(QStringLiteral("connect")), 2);
        QCOMPARE(f.startedByUser(), false);
        // Both presses gave the light impact; the refusal between them adds none of its own.
        QCOMPARE(f.haptics->impacts, (QStringList{"light", "light"}));
        // The next status replaces the error.
        f.push(ConnectionStatus::connecting());
        QCOMPARE(f.stateText(), QStringLiteral("ConnectionStatus.connecting()"));
    }

    void withoutAnActiveProfileItOnlyLogs()
    {
        NotifierFixture f(prefsPath(), std::nullopt);
        test::LogCapture log;
        f.toggle();
        // The toggle ends quietly: no call, no error state, only a line in the log.
        QCOMPARE(f.connection->count(QStringLiteral("connect")), 0);
        QVERIFY(log.contains(QStringLiteral("ConnectionNotifier Info: no active profile, not connecting")));
        QCOMPARE(f.stateText(), QStringLiteral("ConnectionStatus.disconnected(connectionFailure: null)"));
    }

    void analyticsFailuresNeverStopAConnect()
    {
        NotifierFixture f(prefsPath(), profile("p1", "Home"));
        // From here the recorder fails on events, so each step of the connect meets a failing
        // analytics call.
        f.analytics.fail = true;
        test::LogCapture log;
        f.connectNow();
        QCOMPARE(f.connection->count(QStringLiteral("connect")), 1);
        QCOMPARE(f.stateText(), QStringLiteral("ConnectionStatus.connected()"));
        // The text has to match the notifier's log line exactly; it says that tracking the
        // vpn_connect_attempt event failed, followed by the recorder's own error.
        QVERIFY(log.contains(QStringLiteral(
            "ConnectionNotifier Warning: 追踪 vpn_connect_attempt 事件失败: analytics offline")));
    }

    void aStopWithAFailureShowsIt()
    {
        NotifierFixture f(prefsPath(), profile("p1", "Home"));
        f.connectNow();
        QCOMPARE(f.startedByUser(), true);
        // Here the core accepted the connect and stopped later, so the failure arrives within a
        // status and the state stays a value, unlike after a refused connect.
        f.push(
            ConnectionStatus::disconnected(ConnectionFailure(MissingVpnPermission(QStringLiteral("allow")))));
        QCOMPARE(f.stateText(),
                 QStringLiteral("ConnectionStatus.disconnected(connectionFailure: "
                                "ConnectionFailure.missingVpnPermission(message: allow))"));
        // Polled because the write may finish after the status has been shown.
        QTRY_COMPARE(f.startedByUser(), false);
        QCOMPARE(f.analytics.events.last(), QStringLiteral("vpn_disconnect"));
    }

    void followsTheActiveProfile_data()
    {
        QTest::addColumn<bool>("activeAtStart");
        QTest::addColumn<QString>("nextId"); // empty: no active profile
        QTest::addColumn<QString>("call"); // what reaches the repository, empty for nothing
        QTest::newRow("another profile") << true << "p2"
                                         << "reconnect p2 true null";
        QTest::newRow("the same profile updated") << true << "p1"
                                                  << "";
        QTest::newRow("removed") << true << ""
                                 << "disconnect";
        QTest::newRow("chosen while none was active") << false << "p2"
                                                      << "";
    }
    void followsTheActiveProfile()
    {
        QFETCH(bool, activeAtStart);
        QFETCH(QString, nextId);
        QFETCH(QString, call);
        NotifierFixture f(prefsPath(), activeAtStart ? std::optional(profile("p1", "Home")) : std::nullopt);
        // Connected by a status alone, without a toggle, so started_by_user has not been written
        // by a press in this test.
        f.push(ConnectionStatus::connected());
        // Calls are counted from here, which leaves the set-up out of the comparison.
        const int before = int(f.connection->calls.size());
        // The name changes in each row that has a next profile, so the row with p1 is a true
        // update of the same id and still must not restart the core.
        f.profiles->setActive(nextId.isEmpty() ? std::nullopt
                                               : std::optional(profile(nextId, QStringLiteral("Renamed"))));
        const QStringList expected = call.isEmpty() ? QStringList() : QStringList{call};
        QTRY_COMPARE(f.connection->calls.mid(before), expected);
        // Where nothing is expected the comparison above succeeds at once. The short wait gives an
        // unwanted call time to show up, and also catches a second one after an expected call.
        QTest::qWait(20);
        QCOMPARE(f.connection->calls.mid(before), expected);
        if (call.startsWith(QStringLiteral("reconnect")))
            QCOMPARE(f.startedByUser(), true);
    }

    void reconnectOnlyWhileConnected_data()
    {
        QTest::addColumn<int>("state"); // 0 disconnected, 1 connecting, 2 error
        QTest::newRow("disconnected") << 0;
        QTest::newRow("connecting") << 1;
        QTest::newRow("error") << 2;
    }
    void reconnectOnlyWhileConnected()
    {
        QFETCH(int, state);
        NotifierFixture f(prefsPath(), profile("p1", "Home"));
        if (state == 1)
            f.push(ConnectionStatus::connecting());
        if (state == 2) {
            // A refused connect is the way into the error state; the calls are counted only after
            // it.
            f.connection->failures.insert(QStringLiteral("connect"), ConnectionFailure(MissingPrivilege()));
            f.toggle();
        }
        const int before = int(f.connection->calls.size());
        test::await(f.notifier().reconnect(profile("p2", "Work")));
        // The list must not grow by a call of any kind, so a reconnect may not fall back to a
        // connect either.
        QCOMPARE(f.connection->calls.size(), before);
    }

    void aSecondReconnectIsSkipped()
    {
        NotifierFixture f(prefsPath(), profile("p1", "Home"));
        f.connectNow();
        // Keeps the first reconnect open at the repository, so that the second one meets it in
        // progress.
        f.connection->held.insert(QStringLiteral("reconnect"));
        test::LogCapture log;
        // A QCoro task starts running when the function is called, so the reconnect is already
        // under way while its result is merely kept.
        QCoro::Task<> first = f.notifier().reconnect(profile("p2", "Work"));
        // This await must come back although the first reconnect is still held, which shows that
        // the second is skipped and not queued.
        test::await(f.notifier().reconnect(profile("p3", "Other")));
        QVERIFY(log.contains(
            QStringLiteral("ConnectionNotifier Warning: reconnect already in progress, skipping")));
        QTRY_COMPARE(f.connection->count(QStringLiteral("reconnect")), 1);
        f.connection->release();
        test::await(std::move(first));
        QCOMPARE(f.connection->count(QStringLiteral("reconnect")), 1);
        // The flag has to be cleared after a finished reconnect, otherwise each later one would be
        // skipped.
        QVERIFY(!f.notifier().reconnectInProgress);
        // A failed restart is the error state.
        f.connection->held.clear();
        f.connection->failures.insert(QStringLiteral("reconnect"), ConnectionFailure(InvalidConfig()));
        test::await(f.notifier().reconnect(profile("p3", "Other")));
        QVERIFY(f.state().hasError());
        QVERIFY(!f.running());
    }

    void abortStopsOnlyAStartedConnection_data()
    {
        QTest::addColumn<int>("state"); // 0 disconnected, 1 connecting, 2 connected
        QTest::addColumn<bool>("stops");
        QTest::newRow("disconnected") << 0 << false;
        QTest::newRow("connecting") << 1 << true;
        QTest::newRow("connected") << 2 << true;
    }
    void abortStopsOnlyAStartedConnection()
    {
        QFETCH(int, state);
        QFETCH(bool, stops);
        NotifierFixture f(prefsPath(), profile("p1", "Home"));
        // State 2 passes through both pushes, connecting and then connected, while state 0 gets
        // neither and expects no disconnect.
        if (state >= 1)
            f.push(ConnectionStatus::connecting());
        if (state == 2)
            f.push(ConnectionStatus::connected());
        test::await(f.notifier().abortConnection());
        QCOMPARE(f.connection->count(QStringLiteral("disconnect")), stops ? 1 : 0);
    }

    void noHeavyImpactWhenTheFirstStatusIsConnected()
    {
        NotifierFixture f(prefsPath(), profile("p1", "Home"), ConnectionStatus::connected());
        QCOMPARE(f.stateText(), QStringLiteral("ConnectionStatus.connected()"));
        QVERIFY(f.running());
        QVERIFY(f.haptics->impacts.isEmpty());
        // The heavy impact marks a change to connected that was seen to happen. An app that starts
        // beside a running core stays still, and only the later change adds exactly one.
        f.push(ConnectionStatus::disconnected());
        f.push(ConnectionStatus::connected());
        QCOMPARE(f.haptics->impacts, QStringList{"heavy"});
    }

    // Two toggles before the core answered the first: one connect.
    void aToggleInFlightDebouncesTheNext()
    {
        NotifierFixture f(prefsPath(), profile("p1", "Home"));
        // The connect is held and no status is pushed, so the state still reads disconnected for
        // the second press. Only the toggle in flight can tell the notifier to drop it.
        f.connection->held.insert(QStringLiteral("connect"));
        test::LogCapture log;
        QCoro::Task<> first = f.notifier().toggleConnection();
        QCoro::Task<> second = f.notifier().toggleConnection();
        // The second toggle returns while the first is held; if it waited for the first, this line
        // could not finish before the release below.
        test::await(std::move(second));
        QVERIFY(log.contains(QStringLiteral("ConnectionNotifier Warning: switching status, debounce")));
        QTRY_COMPARE(f.connection->count(QStringLiteral("connect")), 1);
        f.connection->release();
        test::await(std::move(first));
        QCOMPARE(f.connection->count(QStringLiteral("connect")), 1);
        // Answered: the next toggle passes its state check again.
        f.connection->held.clear();
        f.push(ConnectionStatus::connected());
        f.toggle();
        QCOMPARE(f.connection->calls.last(), QStringLiteral("disconnect"));
    }

    // The core reports the disconnect before the disconnect call returns (the desktop's proxy is still being
    // restored): the button shows "Not Connected" and is enabled, so a press then connects once the
    // disconnect has finished; it is not dropped.
    void aPressAfterTheStatusSettledWaitsForTheToggleInFlight()
    {
        NotifierFixture f(prefsPath(), profile("p1", "Home"), ConnectionStatus::connected());
        f.connection->held.insert(QStringLiteral("disconnect"));
        QCoro::Task<> disconnecting = f.notifier().toggleConnection();
        // The statuses may only follow once the disconnect has reached the repository, as they are
        // the core's answer to it.
        QTRY_COMPARE(f.connection->count(QStringLiteral("disconnect")), 1);
        f.push(ConnectionStatus::disconnecting());
        f.push(ConnectionStatus::disconnected());
        test::LogCapture log;
        QCoro::Task<> next = f.notifier().toggleConnection();
        // Time for a connect that does not wait: starting one while the disconnect is unfinished
        // would let the two overlap.
        QTest::qWait(20);
        QCOMPARE(f.connection->count(QStringLiteral("connect")), 0);
        // Clearing the set concerns calls still to come, and the release ends the one that is
        // waiting.
        f.connection->held.clear();
        f.connection->release();
        test::await(std::move(disconnecting));
        test::await(std::move(next));
        // The difference from a press with unchanged status is that the state has settled to
        // disconnected since the first press, so this one is a new wish and not a double tap.
        QVERIFY(!log.contains(QStringLiteral("ConnectionNotifier Warning: switching status, debounce")));
        QCOMPARE(f.connection->count(QStringLiteral("connect")), 1);
        QCOMPARE(f.connection->calls.last(), QStringLiteral("connect p1 true null"));
    }

    // A quit right after a connect still stops it, and a refused connect leaves nothing to stop.
    void abortWaitsForAConnectInFlight_data()
    {
        QTest::addColumn<bool>("refused");
        QTest::newRow("accepted") << false;
        QTest::newRow("refused") << true;
    }
    void abortWaitsForAConnectInFlight()
    {
        QFETCH(bool, refused);
        NotifierFixture f(prefsPath(), profile("p1", "Home"));
        f.connection->held.insert(QStringLiteral("connect"));
        // Set before the toggle; the refusal becomes known only once the held call is released.
        if (refused)
            f.connection->failures.insert(QStringLiteral("connect"), ConnectionFailure(InvalidConfig()));
        QCoro::Task<> toggle = f.notifier().toggleConnection();
        // No status has been pushed, so the state still says disconnected. Going by that alone,
        // the abort would find nothing to stop and the connect would come up after it.
        QCoro::Task<> abort = f.notifier().abortConnection();
        QTRY_COMPARE(f.connection->count(QStringLiteral("connect")), 1);
        // The abort holds back its disconnect while the outcome of the connect is open.
        QCOMPARE(f.connection->count(QStringLiteral("disconnect")), 0);
        f.connection->release();
        test::await(std::move(abort));
        test::await(std::move(toggle));
        // Accepted means one disconnect after the connect; refused means that no connection
        // exists, so none is sent.
        QCOMPARE(f.connection->count(QStringLiteral("disconnect")), refused ? 0 : 1);
    }

    // ---- options changed while connected ----

    // Bursts are judged once, the last change of a burst counts, and each judged difference from the
    // options the core has restarts it once.
    void changedOptionsRestartTheCoreOnce()
    {
        // Created before the fixture, so that the notifiers' timers run on it. The QTRY macros and
        // qWait still use real time, which lets pending tasks proceed without moving the window.
        ScopedVirtualTime time;
        NotifierFixture f(prefsPath(), profile("p1", "Home"));
        const Subscription watch = f.container->listen(optionsChangeNotifierProvider, [](const auto&) {});
        f.connectNow();
        f.applyCurrentOptions();
        QVERIFY(f.running());
        // Waits for the notifier's first result, which is false because the applied options were
        // just brought up to date.
        QCOMPARE(test::await(f.container->future(optionsChangeNotifierProvider)), false);
        auto& port = f.container->notifier(ConfigOptions::mixedPort);

        // Puts the change well after the build, so that it is judged on its own.
        time.timers.advance(milliseconds(200));
        test::await(port.update(2080));
        // No time is advanced between the update and this check: the first change after a quiet
        // period is judged at once and not at the end of a window.
        QVERIFY(f.reconnectingForOptions());
        QTRY_COMPARE(f.connection->count(QStringLiteral("reconnect")), 1);
        // The restart must be over before the next change, since a reconnect during another one is
        // skipped and the counts below would be off.
        QTRY_VERIFY(!f.notifier().reconnectInProgress);
        QCOMPARE(f.connection->calls.last(), QStringLiteral("reconnect p1 true null"));
        f.applyCurrentOptions();

        // A change and its revert inside one window: judged once the window has passed, nothing to do.
        time.timers.advance(milliseconds(500));
        test::await(port.update(3000));
        QTRY_COMPARE(f.connection->count(QStringLiteral("reconnect")), 2);
        QTRY_VERIFY(!f.notifier().reconnectInProgress);
        f.applyCurrentOptions();
        time.timers.advance(milliseconds(10));
        // Port 3000 is applied. The change to 4000 falls 10 ms after the last one and is held
        // back, and 10 ms later 3000 is back. When the window ends, the last value equals the
        // applied one.
        test::await(port.update(4000));
        time.timers.advance(milliseconds(10));
        test::await(port.update(3000));
        time.timers.advance(milliseconds(200));
        QVERIFY(!f.reconnectingForOptions());
        // Leaves real time for an unwanted reconnect to reach the repository before the count is
        // checked.
        QTest::qWait(20);
        QCOMPARE(f.connection->count(QStringLiteral("reconnect")), 2);

        // Several changes inside one window: one restart, for the last.
        time.timers.advance(milliseconds(500));
        // A change of another option opens a new window after the quiet period and costs restart
        // number three. The two port changes that follow then fall inside this window.
        test::await(f.container->notifier(ConfigOptions::mtu).update(1400));
        f.applyCurrentOptions();
        QTRY_COMPARE(f.connection->count(QStringLiteral("reconnect")), 3);
        QTRY_VERIFY(!f.notifier().reconnectInProgress);
        time.timers.advance(milliseconds(10));
        test::await(port.update(5000));
        time.timers.advance(milliseconds(10));
        test::await(port.update(6000));
        // Neither 5000 nor 6000 has been judged yet; the fourth restart comes only after the 200
        // ms below and covers both.
        QCOMPARE(f.connection->count(QStringLiteral("reconnect")), 3);
        time.timers.advance(milliseconds(200));
        QVERIFY(f.reconnectingForOptions());
        QTRY_COMPARE(f.connection->count(QStringLiteral("reconnect")), 4);
        QTRY_VERIFY(!f.notifier().reconnectInProgress);
    }

    // Nothing restarts while disconnected, before the core was given options, or for the options a build
    // starts with.
    void optionsOnlyRestartARunningCore()
    {
        ScopedVirtualTime time;
        NotifierFixture f(prefsPath(), profile("p1", "Home"));
        const Subscription watch = f.container->listen(optionsChangeNotifierProvider, [](const auto&) {});
        QCOMPARE(test::await(f.container->future(optionsChangeNotifierProvider)), false);
        // The options are applied although nothing is connected, so the false below is due to the
        // core not running and not to missing applied options.
        f.applyCurrentOptions();
        time.timers.advance(milliseconds(200));
        test::await(f.container->notifier(ConfigOptions::mtu).update(1300));
        time.timers.advance(milliseconds(200));
        QVERIFY(!f.reconnectingForOptions()); // not running

        // Connected with options that already differ from the applied ones: the build's result stands.
        f.connectNow();
        // The applied copy still lacks the mtu of 1300, so a difference exists when the connection
        // comes up. It must not cause a restart straight after connecting.
        QCOMPARE(test::await(f.container->future(optionsChangeNotifierProvider)), false);
        time.timers.advance(milliseconds(200));
        QVERIFY(!f.reconnectingForOptions());

        // Now the core runs but has no applied options to compare with, so the changed option
        // cannot count as a difference.
        f.connection->applied.reset();
        test::await(f.container->notifier(ConfigOptions::blockAds).update(true));
        time.timers.advance(milliseconds(200));
        QVERIFY(!f.reconnectingForOptions()); // never applied
        // The zero covers the whole test: none of the cases sent a reconnect, not even one that a
        // later value of the notifier would hide.
        QCOMPARE(f.connection->count(QStringLiteral("reconnect")), 0);
    }
};

QTEST_GUILESS_MAIN(ConnectionNotifierTest)
#include "connection_notifier_test.moc"
