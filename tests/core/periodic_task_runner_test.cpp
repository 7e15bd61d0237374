#include "core/async/one_shot.h"
#include "core/async/timer_source.h"
#include "core/utils/periodic_task_runner.h"
#include "fixtures/await.h"
#include "fixtures/log_capture.h"

#include <QTest>

using namespace zindle;
using namespace zindle::test;
using namespace std::chrono_literals;

namespace {

QCoro::Task<> waitFor(std::optional<OneShot<>> gate)
{
    if (gate)
        co_await *gate;
}

// A runner in virtual time whose task records when each cycle starts (in seconds) and waits for the gate
// while one is set.
struct RunnerFixture
{
    ScopedVirtualTime time;
    QList<qint64> starts;
    std::optional<OneShot<>> gate;
    Clock::time_point zero = time.timers.now();
    PeriodicTaskRunner runner{
        {QStringLiteral("test worker"), 900s, 300s, 300s}, [this] {
            starts << std::chrono::duration_cast<std::chrono::seconds>(time.timers.now() - zero).count();
            return waitFor(gate);
        }};
};

} // namespace

class PeriodicTaskRunnerTest : public QObject
{
    Q_OBJECT

private slots:
    void runsAtStartThenEveryInterval()
    {
        RunnerFixture r;
        r.runner.start();
        QVERIFY(r.starts.isEmpty());
        r.time.timers.advance(0ms);
        r.time.timers.advance(3000s);
        QCOMPARE(r.starts, (QList<qint64>{0, 900, 1800, 2700}));
    }

    // The runner looks every half interval, measured from the last start, so a cycle may come 450 s late.
    void aTriggeredCycleMovesTheSchedule()
    {
        RunnerFixture r;
        r.runner.start();
        r.time.timers.advance(100s);
        await(r.runner.trigger());
        r.time.timers.advance(1300s);
        QCOMPARE(r.starts, (QList<qint64>{0, 100, 1350}));
    }

    void aHungCycleIsAbandonedAfterTheTimeOut()
    {
        RunnerFixture r;
        LogCapture log;
        r.gate = OneShot<>();
        r.runner.start();
        r.time.timers.advance(0ms);
        QVERIFY(r.runner.cycleRunning());
        r.time.timers.advance(299s);
        await(r.runner.trigger(), 1000ms); // dropped: still running, started less than 300 s ago
        QCOMPARE(r.starts, (QList<qint64>{0}));
        r.time.timers.advance(1s);
        QVERIFY(!r.runner.cycleRunning());
        QVERIFY(log.contains(
            "PeriodicTaskRunner Warning: [test worker] cycle failed: still running after the time-out"));
        QCoro::Task<> triggered = r.runner.trigger();
        QCOMPARE(r.starts.size(), 2);

        // stop waits for the running cycle and ends the loop.
        QCoro::Task<> stopping = r.runner.stop();
        r.gate->complete();
        await(std::move(stopping), 1000ms);
        await(std::move(triggered), 1000ms);
        r.gate.reset();
        r.time.timers.advance(3600s);
        QCOMPARE(r.starts.size(), 2);
    }
};

QTEST_GUILESS_MAIN(PeriodicTaskRunnerTest)
#include "periodic_task_runner_test.moc"
