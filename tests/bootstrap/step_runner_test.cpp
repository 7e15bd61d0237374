/*
 * Checks how one start-up step is run, logged and timed out, mostly under virtual time. A test
 * starts a step through _init or _safeInit, moves the timers by hand and only then awaits the
 * task. _init passes a step's error on to its caller, while _safeInit turns both an error and a
 * time-out into an empty result. LogCapture is set up before the step, because the first line is
 * logged as soon as the step starts.
 */
#include "bootstrap/step_runner.h"
#include "fixtures/await.h"
#include "fixtures/log_capture.h"
#include "fixtures/timed_tasks.h"

#include <QTest>

using namespace zindle;
using namespace zindle::bootstrap;
using namespace std::chrono_literals;

namespace {

// The flag is written after the sleep through a plain pointer, so it must outlive the coroutine
// even when the caller has stopped waiting. The text is taken by value, which keeps it in the
// coroutine's own frame.
QCoro::Task<QString> valueAfter(QString value, milliseconds after, bool* finished)
{
    co_await sleep(after);
    *finished = true;
    co_return value;
}

QCoro::Task<> doneAfter(bool fails)
{
    co_await sleep(1ms);
    if (fails)
        throw std::runtime_error("no repair");
}

} // namespace

class StepRunnerTest : public QObject
{
    Q_OBJECT

private slots:
    void successLogsStartAndDuration()
    {
        ScopedVirtualTime time;
        test::LogCapture capture;
        bool finished = false;
        auto task = _init<QString>("app info", [&] { return valueAfter("info", 12ms, &finished); });
        // A QCoro task runs up to its first sleep when it is created, so the timer is already
        // pending here. Awaiting before this advance would wait on time that nothing moves.
        time.timers.advance(12ms);
        QCOMPARE(test::await(std::move(task)), QStringLiteral("info"));
        QCOMPARE(capture.lines(),
                 (QStringList{"bootstrap Info: initializing [app info]",
                              "bootstrap Debug: [app info] initialized in 12ms"}));
    }

    void plainStepFailureIsLoggedAndRethrown()
    {
        ScopedVirtualTime time;
        test::LogCapture capture;
        auto task = _init<int>("preferences", [] { return test::failAfter<int>(3ms, "disk full"); });
        time.timers.advance(3ms);
        try {
            test::await(std::move(task));
            QFAIL("expected the step's error");
        } catch (const std::runtime_error& e) {
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("disk full"));
        }
        QCOMPARE(capture.lines(),
                 (QStringList{"bootstrap Info: initializing [preferences]",
                              "bootstrap Error: [preferences] error initializing"}));
        QCOMPARE(capture.records().back().error, std::optional<QString>("disk full"));
    }

    void safeStepTable_data()
    {
        QTest::addColumn<int>("takesMs");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<bool>("yields");
        QTest::addColumn<QString>("lastLine");
        QTest::newRow("in time") << 500 << false << true << "bootstrap Debug: [tray] initialized in 500ms";
        QTest::newRow("past its time-out")
            << 1500 << false << false << "bootstrap Error: [tray] error initializing";
        QTest::newRow("fails in time") << 10 << true << false << "bootstrap Error: [tray] error initializing";
    }
    void safeStepTable()
    {
        QFETCH(int, takesMs);
        QFETCH(bool, fails);
        QFETCH(bool, yields);
        QFETCH(QString, lastLine);
        ScopedVirtualTime time;
        test::LogCapture capture;
        bool finished = false;
        auto task = _safeInit<QString>(
            "tray",
            [&]() -> QCoro::Task<QString> {
                // The inner lambda gets the duration as a parameter, not as a capture: parameters
                // are copied into the coroutine frame, while this temporary lambda object is gone
                // once the return statement ends.
                if (fails)
                    return [](milliseconds ms) -> QCoro::Task<QString> {
                        co_await sleep(ms);
                        throw std::runtime_error("no tray");
                    }(milliseconds(takesMs));
                return valueAfter("tray", milliseconds(takesMs), &finished);
            },
            1000);
        // Moves no further than the 1000 ms limit: the 1500 ms row stops at 1000, with its step
        // still asleep, and the 500 ms row at its own end.
        time.timers.advance(milliseconds(std::min(takesMs, 1000)));
        const auto result = test::await(std::move(task));
        QCOMPARE(result.has_value(), yields);
        QCOMPARE(capture.lines().last(), lastLine);
        // A timed-out step goes on; its late result is dropped without harm.
        time.timers.advance(2s);
        // By now the 1500 ms step has passed its end and set the flag. The failing step throws
        // before it could.
        QCOMPARE(finished, !fails);
        QCOMPARE(capture.lines().last(), lastLine);
    }

    void safeStepWithoutValue()
    {
        const Initializer<void> done = [] { return doneAfter(false); };
        const Initializer<void> failing = [] { return doneAfter(true); };
        QVERIFY(test::await(_safeInit<void>("repair", done, 1000)).has_value());
        QVERIFY(!test::await(_safeInit<void>("repair", failing, 1000)).has_value());
    }

    void nextStepStartsAtOnceAfterATimeOut()
    {
        ScopedVirtualTime time;
        test::LogCapture capture;
        bool slowFinished = false, nextFinished = false;
        auto sequence = [](bool* slow, bool* next) -> QCoro::Task<> {
            const Initializer<QString> slowStep = [slow] { return valueAfter("s", 5s, slow); };
            const Initializer<QString> nextStep = [next] { return valueAfter("n", 0ms, next); };
            co_await _safeInit<QString>("slow", slowStep, 1000);
            co_await _init<QString>("next", nextStep);
        }(&slowFinished, &nextFinished);
        time.timers.advance(1000ms);
        // The next step sleeps for 0 ms. This lets that timer fire without moving the time, so a
        // pass proves the step began at 1000 ms and not when the slow one ended at 5 s.
        time.timers.advance(0ms);
        QVERIFY(nextFinished);
        QVERIFY(!slowFinished);
        test::await(std::move(sequence));
        QVERIFY(capture.lines().contains("bootstrap Info: initializing [next]"));
        time.timers.advance(5s);
        QVERIFY(slowFinished);
    }

    void timedOutCoroutineLambdaKeepsItsCaptures()
    {
        ScopedVirtualTime time;
        test::LogCapture capture;
        QString seen;
        const QString captured = QStringLiteral("still here");
        auto task = _safeInit<int>(
            "captures",
            [captured, &seen]() -> QCoro::Task<int> {
                co_await sleep(100ms);
                seen = captured; // the lambda object must still be alive here
                co_return 1;
            },
            10);
        time.timers.advance(10ms);
        QVERIFY(!test::await(std::move(task)).has_value());
        time.timers.advance(100ms);
        QCOMPARE(seen, captured);
    }
};

QTEST_GUILESS_MAIN(StepRunnerTest)
#include "step_runner_test.moc"
