/*
 * Runs the periodic profile updater in virtual time, so hours of schedule pass without waiting. A
 * test fills the fake repository, starts the updater by listening to it, moves the clock and then
 * checks which profiles were updated, which results came out and what check time was stored.
 * Timers are virtual, but the work of a cycle ends in the event loop, so the tests wait for the
 * runner's closing log lines before they compare. The stored check time links one cycle to the
 * next: it decides whether a cycle is too soon.
 */
#include "core/async/timer_source.h"
#include "core/preferences/general_preferences.h"
#include "core/utils/periodic_task_runner.h"
#include "features/profile/notifier/profiles_update_notifier.h"
#include "fixtures/await.h"
#include "fixtures/log_capture.h"
#include "notifier_fixture.h"

#include <QTest>

using namespace zindle;
using namespace zindle::test;
using namespace std::chrono_literals;

namespace {

// The lines a cycle can end with. The second is the beginning of the third, so counting them apart
// relies on whole lines being matched.
const QString cycleDone = QStringLiteral("PeriodicTaskRunner Debug: [profiles update worker] cycle done");
const QString cycleFailed
    = QStringLiteral("PeriodicTaskRunner Warning: [profiles update worker] cycle failed");
const QString timedOut = QStringLiteral(
    "PeriodicTaskRunner Warning: [profiles update worker] cycle failed: still running after the "
    "time-out");

// The updater in virtual time against the fake repository, with the wall clock at a fixed day.
struct UpdaterFixture
{
    // Virtual time and log capture come before the container, so they are in place when it is
    // built and still there when it goes. The subscription is declared last and so ends first.
    ScopedVirtualTime time;
    LogCapture log;
    std::unique_ptr<NotifierFixture> f;
    QList<ProfileUpdateResult> results;
    std::optional<Subscription> rootView;
    const QDateTime start = QDateTime(QDate(2026, 3, 1), QTime(10, 0));

    explicit UpdaterFixture(bool introCompleted = true, std::optional<QDateTime> previousCycle = std::nullopt)
    {
        // The clock is set before the container exists. That is why f is a pointer filled in here:
        // a direct member would be built before this body runs.
        time.timers.setCurrentDateTime(start);
        f = std::make_unique<NotifierFixture>();
        // The preferences are written before listen() creates the updater, which looks at them
        // when it starts.
        await(f->store->setBool(QStringLiteral("intro_completed"), introCompleted));
        if (previousCycle)
            await(f->store->setString(ForegroundProfilesUpdateNotifier::lastCheckKey,
                                      previousCycle->toString(Qt::ISODateWithMs)));
    }

    // Creates the updater as the root view does, listening to its results.
    void listen()
    {
        // Listening is what creates the updater. A value may be data and yet hold no result, so
        // both levels are checked before one is kept.
        rootView = f->container->listen(foregroundProfilesUpdateNotifierProvider, [this](const auto& v) {
            if (const auto* r = v.valueOrNull(); r && *r)
                results << **r;
        });
    }
    ForegroundProfilesUpdateNotifier& updater()
    {
        return f->container->notifier(foregroundProfilesUpdateNotifierProvider);
    }
    FakeProfileRepository& repo() { return *f->repository; }
    // Counts the cycles since the fixture was made, however they ended.
    [[nodiscard]] int cyclesEnded() const
    {
        return log.count(cycleDone) + log.count(cycleFailed) + log.count(timedOut);
    }
    // Moves virtual time on and lets the cycles that became due finish their writes.
    void advance(milliseconds step, int endedCycles)
    {
        time.timers.advance(step);
        QTRY_COMPARE_WITH_TIMEOUT(cyclesEnded(), endedCycles, 5000);
    }
    [[nodiscard]] QString storedCheck() const
    {
        return f->store->getString(ForegroundProfilesUpdateNotifier::lastCheckKey).value_or(QString());
    }
};

} // namespace

class ProfilesUpdateTest : public QObject
{
    Q_OBJECT

private slots:
    // The first cycle is due at 0 ms and the next at 900,000 ms: after 899,999 ms nothing new has
    // run, and 1 ms more starts it. The interval of 60 s is far below the period, so the profile
    // is due in both.
    void runsAtStartAndEvery900Seconds()
    {
        UpdaterFixture u;
        u.repo().setProfiles({remoteProfile("r", "R", true, u.start.addSecs(-3600), 60s)});
        u.listen();
        QVERIFY(u.log.contains("ForegroundProfilesUpdateNotifier Debug: intro done, starting"));
        u.advance(0ms, 1);
        QCOMPARE(u.repo().updated, QStringList{"r"});
        QCOMPARE(u.results, (QList<ProfileUpdateResult>{{"R", true}}));
        QCOMPARE(u.storedCheck(), u.start.toString(Qt::ISODateWithMs));

        u.advance(899'999ms, 1);
        QCOMPARE(u.repo().updated, QStringList{"r"});
        u.advance(1ms, 2);
        QCOMPARE(u.repo().updated, (QStringList{"r", "r"}));
        // Cycles are numbered from 0, so this is the second.
        QVERIFY(u.log.contains("ForegroundProfilesUpdateNotifier Debug: cycle [1]"));
        QCOMPARE(u.storedCheck(), u.start.addSecs(900).toString(Qt::ISODateWithMs));
    }

    // From 9:50 to 10:00 is 600 s, less than the 900 s required, so no profile is looked at. The
    // time is written all the same, and the next cycle at 10:15 is exactly 900 s after it, which
    // is enough.
    void skipsACycleTooSoonAfterTheStoredOneButWritesTheTime()
    {
        UpdaterFixture u(true, QDateTime(QDate(2026, 3, 1), QTime(9, 50)));
        u.repo().setProfiles({remoteProfile("r", "R", true, u.start.addSecs(-7200), 60s)});
        u.listen();
        u.advance(0ms, 1);
        QCOMPARE(u.repo().updated, QStringList{});
        QVERIFY(u.log.contains(
            "ForegroundProfilesUpdateNotifier Debug: too soon! previous run: [2026-03-01 09:50:00.000]"));
        QCOMPARE(u.storedCheck(), u.start.toString(Qt::ISODateWithMs));
        u.advance(900s, 2);
        QCOMPARE(u.repo().updated, QStringList{"r"});
    }

    // A profile is due once its age reaches its interval: 3540 s of 3600 s is too early, 3600 s is
    // enough. Without an interval only a forced cycle updates it. Local profiles are left alone
    // even when forced.
    void updatesDueProfilesOnly_data()
    {
        QTest::addColumn<qint64>("interval"); // seconds; 0 for none
        QTest::addColumn<qint64>("age"); // seconds since the last update
        QTest::addColumn<bool>("forced");
        QTest::addColumn<bool>("remote");
        QTest::addColumn<bool>("updated");
        QTest::newRow("1 h interval, 59 min") << 3600LL << 3540LL << false << true << false;
        QTest::newRow("1 h interval, 60 min") << 3600LL << 3600LL << false << true << true;
        QTest::newRow("1 h interval, 59 min, forced") << 3600LL << 3540LL << true << true << true;
        QTest::newRow("no interval") << 0LL << 999999LL << false << true << false;
        QTest::newRow("no interval, forced") << 0LL << 60LL << true << true << true;
        QTest::newRow("local") << 0LL << 999999LL << false << false << false;
        QTest::newRow("local, forced") << 0LL << 999999LL << true << false << false;
    }

    void updatesDueProfilesOnly()
    {
        QFETCH(qint64, interval);
        QFETCH(qint64, age);
        QFETCH(bool, forced);
        QFETCH(bool, remote);
        QFETCH(bool, updated);
        // Within 900 s of the last cycle: only a forced cycle gets past the first check.
        UpdaterFixture u(true,
                         forced ? std::optional(QDateTime(QDate(2026, 3, 1), QTime(9, 59))) : std::nullopt);
        const QDateTime last = u.start.addSecs(-age);
        // An interval of 0 in the table becomes no interval at all, not one of zero seconds.
        if (remote)
            u.repo().setProfiles(
                {remoteProfile("p", "P", true, last,
                               interval ? std::optional(std::chrono::seconds(interval)) : std::nullopt)});
        else
            u.repo().setProfiles({LocalProfileEntity{"p", true, "P", last, std::nullopt}});
        if (forced) {
            u.listen();
            // The clock has not moved since listen(), so the scheduled first cycle has not run and
            // the update can only come from the trigger.
            await(u.updater().trigger());
        } else {
            u.listen();
            u.advance(0ms, 1);
        }
        QCOMPARE(u.repo().updated, updated ? QStringList{"p"} : QStringList{});
        // The skip is logged for remote profiles; for local ones only the missing update is
        // checked.
        if (remote && !updated)
            QVERIFY(!u.log.lines().filter("skipping profile [p] update").isEmpty());
    }

    // "a" comes first and fails, "b" must still be updated. Both appear in the results, the
    // failure as false, and nothing is shown to the user.
    void aFailingProfileDoesNotStopTheCycle()
    {
        UpdaterFixture u;
        u.repo().setProfiles({remoteProfile("a", "A", true, u.start.addSecs(-7200), 60s),
                              remoteProfile("b", "B", false, u.start.addSecs(-3600), 60s)});
        u.repo().updateFailures.emplace("a", ProfileFailure::invalidConfig(QStringLiteral("refused")));
        u.listen();
        u.advance(0ms, 1);
        QCOMPARE(u.repo().updated, (QStringList{"a", "b"}));
        QCOMPARE(u.results, (QList<ProfileUpdateResult>{{"A", false}, {"B", true}}));
        QVERIFY(u.log.contains("ForegroundProfilesUpdateNotifier Debug: error updating profile [a]"));
        QVERIFY(u.f->notifications->lines().isEmpty());
    }

    // The cycle counts as failed, but its time is stored, so the next one is measured from this
    // attempt.
    void aFailedListReadStillWritesTheTime()
    {
        UpdaterFixture u;
        u.repo().watchAllFailure = ProfileFailure::unexpected();
        u.listen();
        u.advance(0ms, 1);
        QVERIFY(u.log.contains("ForegroundProfilesUpdateNotifier Error: error getting profiles"));
        QCOMPARE(u.log.count(cycleFailed), 1);
        QCOMPARE(u.storedCheck(), u.start.toString(Qt::ISODateWithMs));
    }

    void aHungCycleIsDroppedAndTheScheduleHolds()
    {
        UpdaterFixture u;
        u.repo().setProfiles({remoteProfile("r", "R", true, u.start.addSecs(-7200), 60s)});
        // Stays closed until the end of the test, so every update started before then hangs.
        const OneShot<> gate;
        u.repo().gate = gate;
        u.listen();
        // Moves the timers directly, since no cycle can end yet.
        u.time.timers.advance(0ms);
        QCOMPARE(u.repo().updated, QStringList{"r"});
        // The time-out is 300 s: at 299 s the cycle is still running, one second later it is given
        // up.
        u.advance(299s, 0);
        u.advance(1s, 1);
        QVERIFY(u.log.contains(timedOut));
        // 300 s and 599 s make 899 s, and the last second reaches 900 s. The next cycle keeps to
        // the original schedule and is not counted from the time-out.
        u.time.timers.advance(599s);
        QCOMPARE(u.repo().updated, QStringList{"r"});
        u.time.timers.advance(1s);
        QCOMPARE(u.repo().updated, (QStringList{"r", "r"}));
        gate.complete();
        // Two ends in all: the first cycle by time-out, the second once the gate opens.
        QTRY_COMPARE(u.cyclesEnded(), 2);
    }

    // "manual" has no interval, so its update is the sign of a forced cycle. The trigger returns
    // while the first cycle is held, that cycle goes on unforced, and the one 900 s later takes
    // over the force.
    void aTriggerDuringACycleIsDroppedAndForcesTheNext()
    {
        UpdaterFixture u;
        u.repo().setProfiles({remoteProfile("due", "Due", true, u.start.addSecs(-7200), 60s),
                              remoteProfile("manual", "Manual", false, u.start)});
        const OneShot<> gate;
        u.repo().gate = gate;
        u.listen();
        u.time.timers.advance(0ms);
        await(u.updater().trigger(), std::chrono::milliseconds(1000));
        gate.complete();
        QTRY_COMPARE(u.cyclesEnded(), 1);
        QCOMPARE(u.repo().updated, QStringList{"due"});
        // Later updates no longer go through the gate.
        u.repo().gate.reset();
        u.advance(900s, 2);
        QCOMPARE(u.repo().updated, (QStringList{"due", "due", "manual"}));
        // The force is used up by one cycle and does not stick to those after it.
        QVERIFY(u.log.lines().filter("[FORCED] running").size() == 1);
    }

    // With the intro open the runner is not started, so an hour of virtual time brings no update,
    // while a trigger still works.
    void withTheIntroOpenOnlyATriggerRuns()
    {
        UpdaterFixture u(false);
        u.repo().setProfiles({remoteProfile("r", "R", true, u.start.addSecs(-7200), 60s)});
        u.listen();
        QVERIFY(u.log.contains("ForegroundProfilesUpdateNotifier Debug: intro in process, skipping"));
        u.time.timers.advance(0ms);
        u.time.timers.advance(3600s);
        QCOMPARE(u.repo().updated, QStringList{});
        await(u.updater().trigger());
        QCOMPARE(u.repo().updated, QStringList{"r"});

        // Completing the intro rebuilds the updater with a started runner.
        await(u.f->container->notifier(Preferences::introCompleted).update(true));
        // "r" loses its interval, so a scheduled cycle passes it by, and "s" is overdue. A second
        // update of "r" would mean that the cycle was forced.
        u.repo().setProfiles({remoteProfile("r", "R", true, u.start, std::nullopt),
                              remoteProfile("s", "S", false, u.start.addSecs(-7200), 60s)});
        // The new runner's first cycle is too soon after the triggered one; the next one runs.
        u.advance(900s, 3);
        QCOMPARE(u.repo().updated, (QStringList{"r", "s"}));
    }
};

QTEST_GUILESS_MAIN(ProfilesUpdateTest)
#include "profiles_update_test.moc"
