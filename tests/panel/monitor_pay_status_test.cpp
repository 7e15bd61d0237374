// The order-status poller against the fake panel in virtual time: its timeline, its registry and the
// answers it polls on.
#include "features/panel/data/order_service.h"
#include "features/panel/service/monitor_pay_status.h"
#include "fixtures/log_capture.h"
#include "fixtures/shared_meta_types.h"
#include "panel_test_app.h"

#include <QTest>

using namespace zindle;
using namespace zindle::test;
using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

namespace {

const QString kTradeNo = QStringLiteral("202405010001");

// Takes JSON rather than an int, so a row can also send "3", null or 3.0 as the status.
PanelAnswer status(const Json& value)
{
    return PanelAnswer::data(Json{{"trade_no", kTradeNo.toStdString()}, {"status", value}});
}

// A poller of the fake panel: each report is recorded, virtual time moves tick by tick from the start.
struct PollerBed
{
    PanelTestApp app;
    // What the callback passed by start() received, in order: true for paid, false for cancelled.
    QList<bool> reports;
    std::shared_ptr<MonitorPayStatus> poller;
    // Ticks are measured from here. A test that registers its poller without start() has to set
    // this and poller itself before it calls nextTick or runUntil.
    Clock::time_point startedAt;
    int ticks = 0;
    // The answers of the order detail, one per request; status 0 once they are used up.
    QList<PanelAnswer> answers;
    // Index of the next entry of answers; it stops growing once the list is used up.
    int answered = 0;

    // Points the HTTP service at the fake panel. The route handler captures this, so the bed must
    // stay where it was built.
    PollerBed()
    {
        HttpService::baseUrl = app.panel.baseUrl();
        app.panel.addRoute("GET", OrderService::detailPath, [this](const PanelRequest&) {
            return answered < answers.size() ? answers[answered++] : status(0);
        });
    }
    // The registry is static and would carry its pollers into the next test. This body runs before
    // the members are destroyed, so the entries are dropped while the app still exists.
    ~PollerBed() { MonitorPayStatus::resetRegistry(); }

    std::shared_ptr<MonitorPayStatus> start(const QString& tradeNo = kTradeNo)
    {
        startedAt = app.env.time->now();
        ticks = 0;
        poller = MonitorPayStatus::monitorOrderStatus(tradeNo, QStringLiteral("A-1"),
                                                      [this](bool paid) { reports.append(paid); });
        return poller;
    }

    // Counts what reached the panel, so a GET that the network layer repeats counts twice.
    [[nodiscard]] int requests() const { return app.panel.countOf("GET", OrderService::detailPath); }
    [[nodiscard]] int secondsSinceStart() const
    {
        return int(std::chrono::duration_cast<std::chrono::seconds>(app.env.time->now() - startedAt).count());
    }

    // Moves to the next tick and lets the request it sent be answered, moving over the retry waits of a
    // panel discovery that failures set off. False when the answer never came.
    bool nextTick()
    {
        ++ticks;
        // The step is worked out from the start, not as a fixed interval, because settle() may
        // have moved the clock over retry waits. With the 10 s interval, if tick 4 ended at 43 s,
        // tick 5 advances 7 s and still lands on 50 s.
        app.env.time->advance(std::chrono::duration_cast<milliseconds>(
            startedAt + ticks * MonitorPayStatus::interval - app.env.time->now()));
        return settle();
    }
    // Needs poller to be set. A tick that sent nothing already meets the condition, since no
    // answer is awaited.
    bool settle()
    {
        return untilThroughRetries([this] { return !poller->awaitingAnswer(); }, *app.env.time, 10000);
    }
    // Runs until `seconds` after the start; the second at which the poller stopped running, or -1.
    int runUntil(int seconds)
    {
        // A poller that has already stopped when the run begins gives the current second, as the
        // loop below records just a change from running to stopped.
        int endedAt = poller->isRunning() ? -1 : secondsSinceStart();
        // A tick is taken if it still fits: with 10 s ticks, runUntil(1300) makes its last one at
        // 1300. The loop goes on after the poller stops, so a request sent too late would show in
        // requests().
        while (secondsSinceStart() + int(MonitorPayStatus::interval.count()) <= seconds) {
            const bool wasRunning = poller->isRunning();
            // Throws because QVERIFY returns without a value and cannot be used in a function that
            // returns int.
            if (!nextTick())
                throw std::runtime_error("a status request was never answered");
            if (wasRunning && !poller->isRunning())
                endedAt = secondsSinceStart();
        }
        return endedAt;
    }
};

// Matches by prefix because the error text that follows differs from one failure to the next.
int linesStartingWith(const LogCapture& log, const QString& prefix)
{
    int n = 0;
    for (const QString& line : log.lines())
        n += line.startsWith(prefix) ? 1 : 0;
    return n;
}

} // namespace

// Each test function builds its own PollerBed, so the fake panel, the clock and the registry start
// afresh. Time moves in virtual steps; the real waits just let requests and answers pass through
// the event loop.
class MonitorPayStatusTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void timeline_data()
    {
        QTest::addColumn<QList<PanelAnswer>>("answers");
        QTest::addColumn<int>("requests");
        QTest::addColumn<QList<bool>>("reports");
        QTest::addColumn<int>("endsAt");
        // Console lines: failed requests, and answers without "data".
        QTest::addColumn<int>("failures");
        QTest::addColumn<int>("withoutData");
        QList<PanelAnswer> unpaidThenPaid;
        // The 13 unpaid answers take the ticks from 10 s to 130 s; the paid one comes with request
        // 14 at 140 s.
        for (int i = 0; i < 13; ++i)
            unpaidThenPaid << status(0);
        unpaidThenPaid << status(3);
        QTest::newRow("13 unpaid, then paid") << unpaidThenPaid << 14 << QList<bool>{true} << 140 << 0 << 0;
        // With an empty list each request gets status 0. Requests go out at 10 s to 1200 s, which
        // makes 120; the next tick, at 1210 s, ends the poller without a request and without a
        // report.
        QTest::newRow("unpaid throughout") << QList<PanelAnswer>{} << 120 << QList<bool>{} << 1210 << 0 << 0;
        // Status 2 ends the polling at the first tick and reports false.
        QTest::newRow("cancelled") << QList<PanelAnswer>{status(2)} << 1 << QList<bool>{false} << 10 << 0
                                   << 0;
        // Five ticks make six requests, as the dropped one at 40 s is sent twice. The refusal and
        // the drop are the two failures, the missing and the null data the two without data, and
        // the paid answer comes at 50 s.
        QTest::newRow("no data, a refusal, a dropped connection, then paid")
            << QList<PanelAnswer>{PanelAnswer::json(Json{{"message", "ok"}}), PanelAnswer::data(nullptr),
                                  PanelAnswer::refusal(500, QStringLiteral("server error")),
                                  // The network layer tries a dropped GET once more by itself.
                                  PanelAnswer::dropped(), PanelAnswer::dropped(), status(3)}
            << 6 << QList<bool>{true} << 50 << 2 << 2;
        // The first six answers neither end the polling nor log a warning: the string "3", the
        // float 3.0 and an array holding 3 do not count as status 3. The integer 3 at the seventh
        // tick, 70 s, does.
        QTest::newRow("odd statuses poll on, a later 3 reports paid")
            << QList<PanelAnswer>{status(1),   status("3"), status(nullptr),
                                  status(3.0), status(-1),  PanelAnswer::data(Json::array({3})),
                                  status(3)}
            << 7 << QList<bool>{true} << 70 << 0 << 0;
    }
    void timeline()
    {
        QFETCH(QList<PanelAnswer>, answers);
        QFETCH(QList<bool>, reports);
        LogCapture log;
        PollerBed bed;
        bed.answers = answers;
        bed.start();
        QCOMPARE(MonitorPayStatus::_activeInstances().value(kTradeNo), bed.poller);
        // Nothing before the first tick.
        QCOMPARE(bed.requests(), 0);

        // QTEST compares with the column of that name in the current row. Running to 1300 s goes
        // past the latest end, 1210 s, so requests after the stop would spoil the count below.
        QTEST(bed.runUntil(1300), "endsAt");
        QTEST(bed.requests(), "requests");
        QCOMPARE(bed.reports, reports);
        QVERIFY(!MonitorPayStatus::_activeInstances().contains(kTradeNo));
        for (const PanelRequest& r : bed.app.panel.requests())
            if (r.path == OrderService::detailPath) {
                QCOMPARE(r.query, QStringLiteral("trade_no=") + kTradeNo);
                // The token given to monitorOrderStatus must arrive unchanged, with no scheme word
                // before it.
                QCOMPARE(r.header("Authorization"), QByteArray("A-1"));
            }
        QTEST(linesStartingWith(
                  log, QStringLiteral("MonitorPayStatus Warning: Error while checking order status: ")),
              "failures");
        QTEST(log.count(QStringLiteral(
                  "MonitorPayStatus Warning: Failed to get valid order status: 订单详情响应中没有data字段")),
              "withoutData");
    }

    void unreachablePanelPollsUntilTheLimit()
    {
        LogCapture log;
        PollerBed bed;
        // Has to follow the bed, whose constructor points baseUrl at the fake panel.
        HttpService::baseUrl = deadBaseUrl();
        PanelSettings::replaceOverride(deadBaseUrl());
        bed.start();
        // Failed requests use up ticks like unpaid answers, so the end is the same 1210 s as in
        // the unpaid row, with one warning for each of the 120 requests. Failure is not reported
        // as false.
        QCOMPARE(bed.runUntil(1300), 1210);
        QCOMPARE(bed.reports, QList<bool>{});
        QCOMPARE(linesStartingWith(log,
                                   QStringLiteral("MonitorPayStatus Warning: Error while checking order "
                                                  "status: ")),
                 120);
        QVERIFY(MonitorPayStatus::_activeInstances().isEmpty());
    }

    // Answers 15 s late: a tick that finds the request unanswered sends none, and the one report comes once.
    void slowAnswersNeverOverlap()
    {
        PollerBed bed;
        for (int i = 0; i < 4; ++i)
            bed.answers << status(0).after(15s);
        // Five requests are expected, so the second paid answer is a spare: an extra request would
        // be given it and could cause a second report.
        bed.answers << status(3).after(15s) << status(3).after(15s);
        QList<Clock::time_point> sent;
        connect(&bed.app.panel, &FakePanel::requestSeen, this, [&] {
            if (bed.app.panel.requests().last().path == OrderService::detailPath)
                sent << bed.app.env.time->now();
        });
        bed.start();
        VirtualTimeRecorder& time = *bed.app.env.time;
        for (int step = 0; step < 60; ++step) {
            time.advance(5s);
            // The clock may move on when no answer is awaited or when the panel has begun its 15 s
            // delay. Moving it sooner could pass a tick before the request had even arrived.
            QVERIFY(QTest::qWaitFor([&] { return !bed.poller->awaitingAnswer() || time.hasPending(15s); },
                                    10000));
        }
        QCOMPARE(bed.reports, QList<bool>{true});
        // The request of 10 s is answered at 25 s, so the tick at 20 s sends nothing and the one
        // at 30 s sends the next. This gives requests at 10, 30, 50, 70 and 90 s.
        QCOMPARE(sent.size(), 5);
        for (qsizetype i = 1; i < sent.size(); ++i)
            QVERIFY2(sent[i] - sent[i - 1] >= 15s, qPrintable(QString::number(i)));
        // The ticks between still counted: the fifth request went out at +90 s, not at +50 s.
        QCOMPARE(sent.last() - bed.startedAt, Clock::duration(90s));
    }

    void stopKeepsTheEntryAndDropsTheAnswerOnItsWay()
    {
        LogCapture log;
        PollerBed bed;
        bed.answers << status(3).after(5s);
        // A counter of callback copies: the callback captures it, so its use count tells whether
        // the poller still holds the callback.
        auto held = std::make_shared<int>(0);
        bed.startedAt = bed.app.env.time->now();
        bed.poller = MonitorPayStatus::monitorOrderStatus(kTradeNo, QStringLiteral("A-1"),
                                                          [&bed, held](bool paid) { bed.reports << paid; });
        QCOMPARE(held.use_count(), 2);
        VirtualTimeRecorder& time = *bed.app.env.time;
        time.advance(10s);
        // Waits until the panel holds the answer back, so that the stop falls between request and
        // answer.
        QVERIFY(QTest::qWaitFor([&] { return time.hasPending(5s); }, 10000));
        bed.poller->stopMonitoring();
        QVERIFY(log.contains(QStringLiteral("MonitorPayStatus Info: ✅ 订单状态监控已停止")));
        QVERIFY(!bed.poller->isRunning());
        // The poller lets go of the caller's callback.
        QCOMPARE(held.use_count(), 1);
        // Now the paid answer arrives at a stopped poller; the 60 s after it cover six more ticks,
        // which must send nothing.
        time.advance(5s);
        QVERIFY(QTest::qWaitFor([&] { return !bed.poller->awaitingAnswer(); }, 10000));
        time.advance(60s);
        QCOMPARE(bed.reports, QList<bool>{});
        QCOMPARE(bed.requests(), 1);
        // stopMonitoring leaves the stopped poller registered under its order; removing it takes
        // the force stop below.
        QCOMPARE(MonitorPayStatus::_activeInstances().value(kTradeNo), bed.poller);

        // A second stop does nothing; a force stop unregisters.
        log.clear();
        bed.poller->stopMonitoring();
        QVERIFY(log.lines().filter(QStringLiteral("已停止")).isEmpty());
        MonitorPayStatus::forceStopMonitoring(kTradeNo);
        QVERIFY(MonitorPayStatus::_activeInstances().isEmpty());
    }

    // The last holder lets go of a stopped poller while its request is on its way: the answer finds nobody.
    void aPollerGoneWithItsRequestOnTheWay()
    {
        LogCapture log;
        PollerBed bed;
        bed.answers << status(3).after(5s);
        bed.start();
        VirtualTimeRecorder& time = *bed.app.env.time;
        time.advance(10s);
        QVERIFY(QTest::qWaitFor([&] { return time.hasPending(5s); }, 10000));
        // Takes the registry's reference away. The use count of 1 that follows shows that the
        // request on its way does not keep the poller alive, so the reset really destroys it.
        MonitorPayStatus::forceStopMonitoring(kTradeNo);
        // No weak reference here: it would keep the poller's memory (made together with it) allocated.
        QCOMPARE(bed.poller.use_count(), 1);
        bed.poller.reset();
        time.advance(5s);
        // There is no poller left to ask about its answer, so the logged [200] line shows that the
        // response has come in.
        QTRY_VERIFY(!log.lines().filter(QStringLiteral("[200]")).isEmpty());
        QCoreApplication::processEvents();
        QCOMPARE(bed.requests(), 1);
        QCOMPARE(bed.reports, QList<bool>{});
        QVERIFY(log.lines().filter(QStringLiteral("monitoring ends")).isEmpty());
    }

    void forceStops()
    {
        LogCapture log;
        PollerBed bed;
        const auto first = bed.start(QStringLiteral("T-1"));
        const auto second = MonitorPayStatus::monitorOrderStatus(QStringLiteral("T-2"), QStringLiteral("A-1"),
                                                                 [&bed](bool paid) { bed.reports << paid; });

        // An order without a poller is logged and leaves the others running.
        MonitorPayStatus::forceStopMonitoring(QStringLiteral("unknown"));
        QCOMPARE(MonitorPayStatus::_activeInstances().keys(), (QStringList{"T-1", "T-2"}));
        QVERIFY(first->isRunning() && second->isRunning());
        QVERIFY(log.contains(QStringLiteral("MonitorPayStatus Info: no poller of order [unknown]")));

        MonitorPayStatus::forceStopMonitoring(QStringLiteral("T-1"));
        QCOMPARE(MonitorPayStatus::_activeInstances().keys(), QStringList{"T-2"});
        QVERIFY(!first->isRunning() && second->isRunning());

        MonitorPayStatus::forceStopAllMonitoring();
        QVERIFY(MonitorPayStatus::_activeInstances().isEmpty());
        QVERIFY(!second->isRunning());
        // Both pollers were stopped before their first tick at 10 s, so these 60 s must bring no
        // request at all.
        bed.app.env.time->advance(60s);
        QCOMPARE(bed.requests(), 0);
        QCOMPARE(bed.reports, QList<bool>{});
    }

    void aSecondPollerOfTheOrderStopsTheFirst()
    {
        PollerBed bed;
        bed.answers << status(3);
        QList<bool> earlier;
        // Held here as well, so it can still be asked whether it runs after the second poller has
        // taken its place in the registry.
        const auto first = MonitorPayStatus::monitorOrderStatus(kTradeNo, QStringLiteral("A-1"),
                                                                [&earlier](bool paid) { earlier << paid; });
        bed.start();
        QVERIFY(!first->isRunning());
        QCOMPARE(MonitorPayStatus::_activeInstances().size(), 1);
        QCOMPARE(MonitorPayStatus::_activeInstances().value(kTradeNo), bed.poller);
        QCOMPARE(bed.runUntil(60), 10);
        // One request in 60 s shows that the replaced poller sent none of its own.
        QCOMPARE(bed.requests(), 1);
        QCOMPARE(bed.reports, QList<bool>{true});
        QCOMPARE(earlier, QList<bool>{});
    }

    // The return link knows first: the running poller reports once, and its own answer on the way is dropped.
    void completeAsPaidReportsOnce()
    {
        PollerBed bed;
        bed.answers << status(3).after(5s);
        bed.start();
        QVERIFY(!MonitorPayStatus::completeAsPaid(QStringLiteral("unknown")));
        VirtualTimeRecorder& time = *bed.app.env.time;
        time.advance(10s);
        QVERIFY(QTest::qWaitFor([&] { return time.hasPending(5s); }, 10000));
        // Reports before it returns, as the check right after it shows, and removes the entry.
        // That is why the second call for this order, at the end, returns false.
        QVERIFY(MonitorPayStatus::completeAsPaid(kTradeNo));
        QCOMPARE(bed.reports, QList<bool>{true});
        QVERIFY(!bed.poller->isRunning());
        QVERIFY(MonitorPayStatus::_activeInstances().isEmpty());
        // Lets the panel's own paid answer arrive after the report; the list must still hold a
        // single true.
        time.advance(5s);
        QVERIFY(QTest::qWaitFor([&] { return !bed.poller->awaitingAnswer(); }, 10000));
        time.advance(60s);
        QCOMPARE(bed.reports, QList<bool>{true});
        QVERIFY(!MonitorPayStatus::completeAsPaid(kTradeNo));
    }

    // A callback may start the next poller of the same order: the one ending does not unregister it.
    void aCallbackMayRegisterAgain()
    {
        PollerBed bed;
        bed.answers << status(2);
        std::shared_ptr<MonitorPayStatus> next;
        // Runs while the first poller is ending, on the cancelled answer at 10 s. If the ending
        // poller removed the entry by order number alone afterwards, it would take out the new
        // one.
        bed.poller = MonitorPayStatus::monitorOrderStatus(kTradeNo, QStringLiteral("A-1"), [&](bool) {
            next = MonitorPayStatus::monitorOrderStatus(kTradeNo, QStringLiteral("A-1"), [](bool) {});
        });
        bed.startedAt = bed.app.env.time->now();
        QVERIFY(bed.nextTick());
        QVERIFY(next);
        QCOMPARE(MonitorPayStatus::_activeInstances().value(kTradeNo), next);
        QVERIFY(next->isRunning());
    }
};

QTEST_GUILESS_MAIN(MonitorPayStatusTest)
#include "monitor_pay_status_test.moc"
