#include "core/async/one_shot.h"
#include "fixtures/await.h"

#include <QCoroTask>
#include <QTest>
#include <QTimer>
#include <memory>
#include <stdexcept>

using namespace zindle;
using namespace std::chrono_literals;

namespace {

// Resumes the coroutine waiting on it once opened, as late as the test wants.
class AwaitGate
{
public:
    [[nodiscard]] const OneShot<>& wait() const { return m_opened; }
    void open() const { m_opened.complete(); }

private:
    OneShot<> m_opened;
};

class Boom : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Passes the gate (at once when it is already open), then returns 7 or throws Boom.
QCoro::Task<int> sevenAfter(AwaitGate* gate, bool fails)
{
    co_await gate->wait();
    if (fails)
        throw Boom("boom");
    co_return 7;
}

QCoro::Task<> nothingAfter(AwaitGate* gate, bool* passed)
{
    co_await gate->wait();
    *passed = true;
}

QCoro::Task<std::unique_ptr<int>> ownedAfter(AwaitGate* gate)
{
    co_await gate->wait();
    co_return std::make_unique<int>(3);
}

} // namespace

class AwaitTest : public QObject
{
    Q_OBJECT

private slots:
    void returnsOrRethrows_data()
    {
        QTest::addColumn<bool>("later");
        QTest::addColumn<bool>("fails");
        QTest::newRow("value at once") << false << false;
        QTest::newRow("error at once") << false << true;
        QTest::newRow("value from a timer") << true << false;
        QTest::newRow("error from a timer") << true << true;
    }

    void returnsOrRethrows()
    {
        QFETCH(bool, later);
        QFETCH(bool, fails);
        AwaitGate gate;
        QObject scope; // ends the timers below with the test
        if (later)
            QTimer::singleShot(20ms, &scope, [&gate] { gate.open(); });
        else
            gate.open();
        // Only a task that suspends may need the event loop: one that is done at once returns before a
        // zero timer posted now has fired.
        bool loopRan = false;
        QTimer::singleShot(0, &scope, [&loopRan] { loopRan = true; });

        auto task = sevenAfter(&gate, fails);
        if (fails) {
            try {
                test::await(std::move(task));
                QFAIL("the error was not rethrown");
            } catch (const Boom& e) {
                QCOMPARE(QByteArray(e.what()), QByteArray("boom"));
            }
        } else {
            QCOMPARE(test::await(std::move(task)), 7);
        }
        QCOMPARE(loopRan, later);
    }

    void voidAndMoveOnlyResults()
    {
        AwaitGate gate;
        QObject scope;
        QTimer::singleShot(10ms, &scope, [&gate] { gate.open(); });
        bool passed = false;
        test::await(nothingAfter(&gate, &passed));
        QVERIFY(passed);

        const std::unique_ptr<int> owned = test::await(ownedAfter(&gate));
        QVERIFY(owned);
        QCOMPARE(*owned, 3);
    }

    // A task that does not finish fails its test after the limit instead of hanging; when it finishes later
    // anyway, its late result touches nothing of the awaits that followed.
    void unfinishedTaskTimesOut()
    {
        AwaitGate never;
        try {
            test::await(sevenAfter(&never, false), 50ms);
            QFAIL("an unfinished task returned");
        } catch (const test::AwaitTimeout& e) {
            const QString message = QString::fromUtf8(e.what());
            QVERIFY2(message.startsWith(u"task did not finish within 50 ms (awaited at "_qs),
                     qPrintable(message));
            QVERIFY2(message.contains(u"await_test.cpp:"_qs), qPrintable(message));
        }
        // A time-out is not the task's error.
        AwaitGate alsoNever;
        QVERIFY_THROWS_EXCEPTION(test::AwaitTimeout, test::errorOf(sevenAfter(&alsoNever, true), 20ms));

        // The abandoned tasks finish (one with an error) while another await runs; that await still waits
        // for its own task.
        AwaitGate next;
        QObject scope;
        QTimer::singleShot(10ms, &scope, [&] {
            never.open();
            alsoNever.open();
        });
        QTimer::singleShot(40ms, &scope, [&next] { next.open(); });
        QCOMPARE(test::await(sevenAfter(&next, false)), 7);
    }
};

QTEST_GUILESS_MAIN(AwaitTest)
#include "await_test.moc"
