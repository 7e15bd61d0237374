#include "core/async/broadcast.h"
#include "core/async/serial_queue.h"
#include "core/async/task_helpers.h"
#include "core/async/timer_source.h"
#include "fixtures/await.h"

#include <QCoroTask>
#include <QTest>

using namespace zindle;
using namespace std::chrono_literals;

namespace {

ErrorInfo makeError(const char* text)
{
    return ErrorInfo{std::make_exception_ptr(std::runtime_error(text)), std::nullopt};
}

QCoro::Task<int> valueAfter(int v, milliseconds after, bool* finished = nullptr)
{
    co_await sleep(after);
    if (finished)
        *finished = true;
    co_return v;
}

QCoro::Task<> throwAfter(milliseconds after)
{
    co_await sleep(after);
    throw std::runtime_error("escaped");
}

// Takes a turn of queue, then waits for gate within it.
QCoro::Task<> takeTurn(SerialQueue* queue, OneShot<> gate, QStringList* log, QString name)
{
    const SerialQueue::Hold hold = co_await queue->turn();
    log->append(name + QStringLiteral(" begins"));
    co_await gate;
    log->append(name + QStringLiteral(" ends"));
}

QCoro::Task<> runTurn(QCoro::Task<> turn, QStringList* log, QString name)
{
    co_await std::move(turn);
    log->append(name + QStringLiteral(" reached its runner"));
}

} // namespace

class AsyncTest : public QObject
{
    Q_OBJECT

private slots:
    void replayGivesLateListenersTheLatestEvent_data()
    {
        QTest::addColumn<bool>("seeded");
        QTest::addColumn<QList<int>>("adds");
        QTest::addColumn<QList<int>>("lateSees");
        QTest::newRow("seed only") << true << QList<int>{} << QList<int>{0};
        QTest::newRow("latest replaces seed") << true << QList<int>{1, 2} << QList<int>{2};
        QTest::newRow("nothing yet") << false << QList<int>{} << QList<int>{};
        QTest::newRow("latest without seed") << false << QList<int>{5} << QList<int>{5};
    }
    void replayGivesLateListenersTheLatestEvent()
    {
        QFETCH(bool, seeded);
        QFETCH(QList<int>, adds);
        QFETCH(QList<int>, lateSees);
        Broadcast<int> b(Replay::Latest, seeded ? std::optional<int>(0) : std::nullopt);
        for (int v : adds)
            b.add(v);
        QList<int> seen;
        auto sub = b.listen([&](int v) { seen << v; });
        QCOMPARE(seen, lateSees);
        b.add(9);
        QCOMPARE(seen.last(), 9);
    }

    void replayedErrorReachesALateListener()
    {
        Broadcast<int> b(Replay::Latest, 0);
        b.addError(makeError("core died"));
        QString error;
        auto sub = b.listen([](int) {}, [&](const ErrorInfo& e) { error = e.text(); });
        QCOMPARE(error, QStringLiteral("core died"));
    }

    void withoutReplayLateListenersSeeOnlyNewEvents()
    {
        Broadcast<int> b;
        b.add(1);
        QList<int> seen;
        auto sub = b.listen([&](int v) { seen << v; });
        b.add(2);
        QCOMPARE(seen, QList<int>{2});
    }

    void errorsDoNotCloseTheStream()
    {
        Broadcast<int> b;
        QList<int> values;
        QStringList errors;
        bool done = false;
        auto sub = b.listen([&](int v) { values << v; }, [&](const ErrorInfo& e) { errors << e.text(); },
                            [&] { done = true; });
        b.add(1);
        b.addError(makeError("first"));
        b.add(2);
        QCOMPARE(values, (QList<int>{1, 2}));
        QCOMPARE(errors, QStringList{"first"});
        QVERIFY(!done);
        b.close();
        QVERIFY(done);
        b.add(3);
        QCOMPARE(values.size(), 2);
    }

    void onListenAndOnCancelFollowTheFirstAndLastListener()
    {
        Broadcast<int> b;
        int listens = 0, cancels = 0;
        b.setOnListen([&] { ++listens; });
        b.setOnCancel([&] { ++cancels; });
        {
            auto s1 = b.listen([](int) {});
            auto s2 = b.listen([](int) {});
            QCOMPARE(listens, 1);
            s1.cancel();
            QCOMPARE(cancels, 0);
        }
        QCOMPARE(cancels, 1);
        auto s3 = b.listen([](int) {});
        QCOMPARE(listens, 2);
    }

    void cancellingFromInsideACallback()
    {
        Broadcast<int> b;
        int cancels = 0;
        b.setOnCancel([&] { ++cancels; });
        std::optional<Subscription> self;
        std::optional<Subscription> other;
        QList<QString> calls;
        self = b.listen([&](int v) {
            calls << QStringLiteral("self %1").arg(v);
            self.reset(); // itself
            other.reset(); // and the listener after it, before it is called
        });
        other = b.listen([&](int v) { calls << QStringLiteral("other %1").arg(v); });
        b.add(1);
        b.add(2);
        QCOMPARE(calls, QList<QString>{"self 1"});
        QCOMPARE(cancels, 1);
    }

    void subscriptionOutlivingTheStreamIsHarmless()
    {
        Subscription sub;
        {
            Broadcast<int> b;
            sub = b.listen([](int) {});
        }
        sub.cancel();
        QVERIFY(!sub.active());
    }

    void listenerAddedDuringDeliveryWaitsForTheNextEvent()
    {
        Broadcast<int> b;
        QList<int> late;
        std::optional<Subscription> added;
        auto sub = b.listen([&](int) {
            if (!added)
                added = b.listen([&](int v) { late << v; });
        });
        b.add(1);
        b.add(2);
        QCOMPARE(late, QList<int>{2});
    }

    void withTimeoutPassesResultsAndErrors()
    {
        ScopedVirtualTime time;
        auto ok = withTimeout(valueAfter(5, 10ms), 100ms);
        time.timers.advance(10ms);
        QCOMPARE(test::await(std::move(ok)), 5);
    }

    void withTimeoutGivesUpButTheWorkGoesOn()
    {
        ScopedVirtualTime time;
        bool finished = false;
        bool timedOut = false;
        auto waiter = [](bool* finished, bool* timedOut) -> QCoro::Task<> {
            try {
                (void)co_await withTimeout(valueAfter(1, 500ms, finished), 100ms);
            } catch (const TimeoutError&) {
                *timedOut = true;
            }
        };
        auto task = waiter(&finished, &timedOut);
        time.timers.advance(100ms);
        QVERIFY(timedOut);
        QVERIFY(!finished);
        time.timers.advance(400ms);
        QVERIFY(finished);
        test::await(std::move(task));
    }

    void detachedErrorsReachTheUncaughtHandler()
    {
        ScopedVirtualTime time;
        QStringList seen;
        setUncaughtErrorHandler([&](const ErrorInfo& e) { seen << e.text(); });
        detached(throwAfter(5ms));
        QVERIFY(seen.isEmpty());
        time.timers.advance(5ms);
        QCOMPARE(seen, QStringList{"escaped"});
        setUncaughtErrorHandler({});
    }

    void serialQueueTurnsRunOneAtATimeInArrivalOrder()
    {
        SerialQueue queue;
        QStringList log;
        const OneShot<> a, b, c;
        auto runA = runTurn(takeTurn(&queue, a, &log, "a"), &log, "a");
        auto runB = runTurn(takeTurn(&queue, b, &log, "b"), &log, "b");
        auto runC = runTurn(takeTurn(&queue, c, &log, "c"), &log, "c");
        QCOMPARE(log, QStringList{"a begins"});
        b.complete(); // b's work, once begun, ends at once
        a.complete();
        // a's outcome reaches its runner before b begins: the next turn begins from the event loop.
        QCOMPARE(log, (QStringList{"a begins", "a ends", "a reached its runner"}));
        QVERIFY(queue.busy());
        QTRY_COMPARE(log.size(), 7);
        QCOMPARE(log.mid(3), (QStringList{"b begins", "b ends", "b reached its runner", "c begins"}));
        c.complete();
        test::await(std::move(runC));
        QVERIFY(!queue.busy());
        test::await(std::move(runA));
        test::await(std::move(runB));
    }

    void serialQueueBeginsAFreeTurnAtOnce()
    {
        SerialQueue queue;
        QStringList log;
        OneShot<> open;
        open.complete();
        auto first = takeTurn(&queue, open, &log, "first");
        QCOMPARE(log, (QStringList{"first begins", "first ends"}));
        QVERIFY(!queue.busy());
        auto second = takeTurn(&queue, open, &log, "second");
        QCOMPARE(log.size(), 4);
        test::await(std::move(first));
        test::await(std::move(second));
    }

    void serialQueueGoneResumesItsWaitersWithoutATurn()
    {
        auto queue = std::make_unique<SerialQueue>();
        QStringList log;
        const OneShot<> gate;
        auto holder = takeTurn(queue.get(), gate, &log, "holder");
        auto waiter = [](SerialQueue* q, QStringList* log) -> QCoro::Task<> {
            const SerialQueue::Hold hold = co_await q->turn();
            log->append(hold.holds() ? QStringLiteral("a turn") : QStringLiteral("no turn"));
        }(queue.get(), &log);
        queue.reset();
        // The holder's turn ends quietly after its queue; the waiter resumes from the event loop.
        gate.complete();
        QCOMPARE(log, (QStringList{"holder begins", "holder ends"}));
        test::await(std::move(waiter));
        test::await(std::move(holder));
        QCOMPARE(log, (QStringList{"holder begins", "holder ends", "no turn"}));
    }

    void virtualTimersFireInDueOrder()
    {
        VirtualTimerSource timers;
        QStringList order;
        auto a = timers.singleShot(30ms, [&] { order << "a"; });
        auto b = timers.singleShot(10ms, [&] { order << "b"; });
        auto c = timers.singleShot(10ms, [&] { order << "c"; });
        auto cancelled = timers.singleShot(5ms, [&] { order << "x"; });
        cancelled.cancel();
        timers.advance(20ms);
        QCOMPARE(order, (QStringList{"b", "c"}));
        timers.advance(10ms);
        QCOMPARE(order, (QStringList{"b", "c", "a"}));
    }

    void virtualWallClockMovesOnlyWithVirtualTime()
    {
        VirtualTimerSource timers;
        const QDateTime start(QDate(2024, 3, 1), QTime(23, 30));
        timers.setCurrentDateTime(start);
        QTest::qWait(20);
        QCOMPARE(timers.currentDateTime(), start);
        QDateTime seenByTimer;
        auto t = timers.singleShot(std::chrono::hours(6), [&] { seenByTimer = timers.currentDateTime(); });
        timers.advance(std::chrono::hours(7));
        QCOMPARE(seenByTimer, start.addSecs(6 * 3600));
        QCOMPARE(timers.currentDateTime(), start.addSecs(7 * 3600));
    }
};

QTEST_GUILESS_MAIN(AsyncTest)
#include "async_test.moc"
