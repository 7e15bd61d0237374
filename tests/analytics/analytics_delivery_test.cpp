/*
 * Follows analytics events from the service to a fake panel and, when delivery fails, into the
 * cache file and out again in batches. The clock is virtual, so retry delays, timeouts and the 300
 * second timer are checked exactly. A test scripts the panel's answers, logs an event or plants
 * rows, lets the test bed run the work, and then compares the requests received and the rows left.
 * Rows are written as name and retry count, so "e1:1" is event e1 after one failed pass. Starting
 * the cache runs a pass at once, so rows and answers meant for that pass must be in place before
 * it.
 */
#include "analytics_test_bed.h"
#include "fixtures/log_capture.h"
#include "fixtures/shared_meta_types.h"

#include <QTest>

using namespace zindle;
using namespace zindle::test;
using namespace std::chrono_literals;

namespace {

const QString deliveryTrackPath = QStringLiteral("/api/v1/analytics/track");
const QString batchPath = QStringLiteral("/api/v1/analytics/track/batch");

// The headers the app chose (the HTTP stack's own left out), "name: value" with lower-case names.
QStringList appHeaders(const PanelRequest& r)
{
    // Entries must be lower case, because the header name is lowered before the lookup.
    static const QList<QByteArray> transport{"host", "connection", "accept-encoding", "user-agent",
                                             "content-length"};
    QStringList out;
    for (const auto& [n, v] : r.headers)
        if (!transport.contains(n.toLower()))
            out << QString::fromLatin1(n.toLower()) + QStringLiteral(": ") + QString::fromUtf8(v);
    return out;
}

// Keeps the order of the batch, so a comparison also proves the order of sending. A record without
// event_name makes at() throw.
QStringList names(const Json& batch)
{
    QStringList out;
    for (const Json& record : batch.at("events"))
        out << QString::fromStdString(record.at("event_name").get<std::string>());
    return out;
}

} // namespace

// Delivery to the panel's two endpoints and the offline cache, against the fake panel in virtual time.
class AnalyticsDeliveryTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<AnalyticsTestBed> bed;

private Q_SLOTS:
    // Qt Test calls init() and cleanup() around every test function and every data row, so no
    // requests, rows or clock time carry over from one row to the next.
    void init() { bed = std::make_unique<AnalyticsTestBed>(); }
    void cleanup() { bed.reset(); }

    // attemptsAtMs holds the time of each request counted from the first one, so it fixes both the
    // number of attempts and the waits between them.
    void singleEvents_data()
    {
        QTest::addColumn<QList<PanelAnswer>>("answers");
        QTest::addColumn<bool>("noBaseUrl");
        QTest::addColumn<bool>("silent");
        QTest::addColumn<QList<int>>("attemptsAtMs");
        QTest::addColumn<bool>("cached");

        // Four answers cover the first attempt and its three retries.
        const auto repeat = [](const PanelAnswer& a) { return QList<PanelAnswer>{a, a, a, a}; };
        QTest::newRow("200 delivers") << QList<PanelAnswer>{PanelAnswer::json(Json::object())} << false
                                      << false << QList<int>{0} << false;
        // The waits double from 100 to 200 to 400 ms, which puts the attempts at 0, 100, 300 and
        // 700. A 201 counts as a failure here; only the 200 rows deliver.
        QTest::newRow("201 is retried three times, then cached")
            << repeat(PanelAnswer::json(Json::object(), 201)) << false << false
            << QList<int>{0, 100, 300, 700} << true;
        QTest::newRow("404 is not retried and is cached")
            << QList<PanelAnswer>{PanelAnswer::refusal(404, QStringLiteral("Not Found"))} << false << false
            << QList<int>{0} << true;
        QTest::newRow("500 then 200 delivers")
            << QList<PanelAnswer>{PanelAnswer::refusal(500, QStringLiteral("busy")),
                                  PanelAnswer::json(Json::object())}
            << false << false << QList<int>{0, 100} << false;
        QTest::newRow("dropped connections are retried, then cached")
            << repeat(PanelAnswer::dropped()) << false << false << QList<int>{0, 100, 300, 700} << true;
        // Each attempt lasts its full 10 s before the wait starts: 10000 + 100 = 10100, then 10000
        // + 200 more is 20300, then 10000 + 400 more is 30700.
        QTest::newRow("silence past 10 s is retried, then cached")
            << repeat(PanelAnswer::silent()) << false << true << QList<int>{0, 10100, 20300, 30700} << true;
        QTest::newRow("no base URL: nothing sent, cached")
            << QList<PanelAnswer>{} << true << false << QList<int>{} << true;
    }
    void singleEvents()
    {
        QFETCH(QList<PanelAnswer>, answers);
        QFETCH(bool, noBaseUrl);
        QFETCH(bool, silent);
        QFETCH(QList<int>, attemptsAtMs);
        QFETCH(bool, cached);
        AnalyticsService& service = bed->initialize();
        QList<Clock::time_point> seen;
        // Once the scripted answers run out the panel replies 200, so an unexpected extra attempt
        // ends the retries and shows up as one more offset.
        QList<PanelAnswer> queue = answers;
        bed->panel.addRoute("POST", deliveryTrackPath, [&](const PanelRequest&) {
            seen << bed->env.time->now();
            return queue.isEmpty() ? PanelAnswer::json(Json::object()) : queue.takeFirst();
        });
        if (noBaseUrl)
            HttpService::baseUrl.clear();

        bed->finish(service.logLogin(), silent);

        // front() is reached only inside the loop, so a test without any request gives an empty
        // list and no invalid access.
        QList<int> offsets;
        for (const Clock::time_point& t : seen)
            offsets << int(std::chrono::duration_cast<std::chrono::milliseconds>(t - seen.front()).count());
        QCOMPARE(offsets, attemptsAtMs);
        QCOMPARE(bed->cachedCount(), cached ? 1 : 0);
        // The failed attempts of a single event leave retry_count at 0. That column counts failed
        // batch passes, which have not begun for this row.
        if (cached)
            QCOMPARE(bed->sql(QStringLiteral(
                         "SELECT event_name, parameters, retry_count FROM analytics_event_cache;")),
                     QStringList{"login|{\"method\":\"email\"}|0"});
    }

    // Headers are built anew for every attempt while the body is made once. The first attempt goes
    // out in zh-CN without a token; its 503 handler switches the language and sets the token, and
    // the second attempt must carry both. The token is sent as it was given, with no scheme in
    // front.
    void eachAttemptCarriesTheHeadersOfItsMoment()
    {
        AnalyticsService& service = bed->initialize();
        int attempt = 0;
        bed->panel.addRoute("POST", deliveryTrackPath, [&](const PanelRequest&) {
            // Between the attempts the user switches the language and signs in.
            HttpService::currentLocale = AppLocale::zhTw;
            service.setUserToken(QStringLiteral("auth-after-sign-in"));
            return ++attempt == 1 ? PanelAnswer::refusal(503, QStringLiteral("busy"))
                                  : PanelAnswer::json(Json::object());
        });
        HttpService::currentLocale = AppLocale::zhCn;

        bed->finish(service.logLogin());

        const auto& requests = bed->panel.requests();
        QCOMPARE(requests.size(), 2);
        QCOMPARE(appHeaders(requests[0]),
                 (QStringList{"content-type: application/json; charset=utf-8", "accept-language: zh-CN"}));
        QCOMPARE(appHeaders(requests[1]),
                 (QStringList{"content-type: application/json; charset=utf-8", "accept-language: zh-TW",
                              "authorization: auth-after-sign-in"}));
        // The two bodies must match byte for byte, so a retry repeats the same event instead of
        // building another one.
        QCOMPARE(requests[0].body, requests[1].body);
    }

    // Every entry of retryCounts plants one row, named e1, e2 and so on from the oldest. "left"
    // lists the rows that remain after one pass together with their new counts.
    void batches_data()
    {
        QTest::addColumn<QList<int>>("retryCounts");
        QTest::addColumn<QList<PanelAnswer>>("answers");
        QTest::addColumn<int>("requests");
        QTest::addColumn<QStringList>("left");

        const auto batchAnswer = [](const Json& body) { return QList<PanelAnswer>{PanelAnswer::json(body)}; };
        QList<int> fifty(50, 0);
        QStringList thirtyCounted;
        // The panel takes the first 20 of 50, so e21 to e50 stay and go from 0 to 1.
        for (int i = 21; i <= 50; ++i)
            thirtyCounted << QStringLiteral("e%1:1").arg(i);
        QTest::newRow("50 answered with 20: the 20 oldest go, 30 count a failure")
            << fifty << batchAnswer(Json{{"succeeded", 20}}) << 1 << thirtyCounted;
        QTest::newRow("all taken") << QList<int>{0, 2} << batchAnswer(Json{{"succeeded", 2}}) << 1
                                   << QStringList{};
        // The answer claims 9 for a batch of 1; the surplus is ignored and the single row is
        // removed.
        QTest::newRow("more taken than sent")
            << QList<int>{0} << batchAnswer(Json{{"succeeded", 9}}) << 1 << QStringList{};
        // Without the field nothing counts as taken, so both rows stay and rise by one: 0 to 1 and
        // 1 to 2.
        QTest::newRow("no \"succeeded\" counts 0")
            << QList<int>{0, 1} << batchAnswer(Json{{"ok", true}}) << 1 << QStringList{"e1:1", "e2:2"};
        QTest::newRow("a negative count takes nothing")
            << QList<int>{0} << batchAnswer(Json{{"succeeded", -4}}) << 1 << QStringList{"e1:1"};
        // The body is valid JSON but an array, so it counts as a failed attempt and is retried
        // like a 5xx. Four requests still raise the row's count by only one, since failures are
        // counted per pass.
        QTest::newRow("a 200 that is no object is retried, then counted")
            << QList<int>{0} << QList<PanelAnswer>(4, PanelAnswer::raw("[1]", "application/json")) << 4
            << QStringList{"e1:1"};
        // The text "1" is not accepted as a number. The retry brings the integer 1, and the row is
        // removed without a failure being counted.
        QTest::newRow("a count that is no integer is retried")
            << QList<int>{0}
            << QList<PanelAnswer>{PanelAnswer::json(Json{{"succeeded", "1"}}),
                                  PanelAnswer::json(Json{{"succeeded", 1}})}
            << 2 << QStringList{};
        QTest::newRow("4xx: one request, every row counts a failure")
            << QList<int>{0, 0} << QList<PanelAnswer>{PanelAnswer::refusal(422, QStringLiteral("bad"))} << 1
            << QStringList{"e1:1", "e2:1"};
        QTest::newRow("5xx is retried, then counted")
            << QList<int>{0} << QList<PanelAnswer>(4, PanelAnswer::refusal(502, QStringLiteral("gateway")))
            << 4 << QStringList{"e1:1"};
        // A row is dropped when a pass fails while its count is already 3. e1 moves from 2 to 3
        // and gets another chance, e2 is deleted.
        QTest::newRow("a count of 2 becomes 3, a count of 3 goes")
            << QList<int>{2, 3} << QList<PanelAnswer>{PanelAnswer::refusal(400, QStringLiteral("bad"))} << 1
            << QStringList{"e1:3"};
        QTest::newRow("an empty cache sends nothing")
            << QList<int>{} << QList<PanelAnswer>{} << 0 << QStringList{};
    }
    // Rows and answers are set up first because startCache() runs a pass right away. The request
    // count includes retries within that pass.
    void batches()
    {
        QFETCH(QList<int>, retryCounts);
        QFETCH(QList<PanelAnswer>, answers);
        QFETCH(int, requests);
        QFETCH(QStringList, left);
        bed->plantRows(retryCounts);
        for (const PanelAnswer& a : answers)
            bed->panel.script("POST", batchPath, a);

        bed->startCache();

        QCOMPARE(bed->panel.countOf("POST", batchPath), requests);
        QCOMPARE(bed->cachedRows(), left);
    }

    void aBatchCarriesTheOldestFiftyAsBatchRecords()
    {
        QList<int> counts(120, 0);
        bed->plantRows(counts);
        // With no event taken, no row leaves because of the answer, and the single batch shows
        // that a pass stops after its fifty rows although 70 more are waiting.
        bed->panel.analyticsSucceeded = 0;

        bed->startCache();

        const QList<Json> batches = bed->batches();
        QCOMPARE(batches.size(), 1);
        QStringList expected;
        for (int i = 1; i <= 50; ++i)
            expected << QStringLiteral("e%1").arg(i);
        QCOMPARE(names(batches[0]), expected);
        const Json& first = batches[0].at("events").at(0);
        QStringList keys;
        // The keys are compared in the order they are written, which relies on Json keeping
        // insertion order. The row's id, retry_count and created_at are not part of a record.
        for (const auto& [key, value] : first.items())
            keys << QString::fromStdString(key);
        QCOMPARE(keys,
                 (QStringList{"event_name", "parameters", "timestamp", "device_id", "platform", "app_version",
                              "build_number", "user_id", "session_id", "locale", "os_version", "device_model",
                              "screen_resolution", "network_type", "is_vpn_connected"}));
        // The stored parameters text is sent as a JSON object, not as a quoted string, and missing
        // values are written as null instead of being left out. Version and session are those
        // stored with the row.
        QCOMPARE(QString::fromStdString(first.dump()),
                 QStringLiteral(
                     R"({"event_name":"e1","parameters":{"n":1},"timestamp":"2026-03-01T08:00:00.000Z",)"
                     R"("device_id":"device-0","platform":"linux","app_version":"0.9","build_number":"7",)"
                     R"("user_id":null,"session_id":"old-session","locale":"en","os_version":null,)"
                     R"("device_model":null,"screen_resolution":null,"network_type":null,)"
                     R"("is_vpn_connected":null})"));
    }

    void passesRunEvery300SecondsAndCleanUpAtStartAndEachTick()
    {
        bed->plantRows({0, 0});
        // Stored eight days ago: gone at the start's clean-up before any pass sends it.
        bed->exec(QStringLiteral("UPDATE analytics_event_cache SET created_at = datetime('now', '-8 days') "
                                 "WHERE event_name = 'e1';"));
        // The panel takes nothing, so rows can leave the cache only through the clean-up.
        bed->panel.analyticsSucceeded = 0;

        bed->startCache();
        QCOMPARE(bed->batches().size(), 1);
        QCOMPARE(names(bed->batches()[0]), QStringList{"e2"});
        QCOMPARE(bed->cachedRows(), QStringList{"e2:1"});

        // One second short of the period nothing may be sent; the further second below completes
        // the 300.
        bed->tick(299s);
        QCOMPARE(bed->batches().size(), 1);
        bed->exec(
            QStringLiteral("UPDATE analytics_event_cache SET created_at = datetime('now', '-8 days');"));
        bed->tick(1s);
        // The tick's pass sent the row that its clean-up then removed.
        QCOMPARE(bed->batches().size(), 2);
        // A tick sends before it cleans up, the reverse of the start, where the old row went
        // unsent. The clean-up can finish after the request has been seen, so the count is polled.
        QTRY_COMPARE(bed->cachedCount(), 0);

        // An empty cache sends nothing, so a new row is needed for the third batch to show that
        // the timer keeps running.
        bed->plantRows({0});
        bed->tick();
        QCOMPARE(bed->batches().size(), 3);
    }

    void aCachedEventIsSentWithTheTimestampItCarried()
    {
        AnalyticsService& service = bed->initialize();
        // A 404 is not retried, so the event is sent once and goes straight into the cache.
        bed->panel.script("POST", deliveryTrackPath, PanelAnswer::refusal(404, QStringLiteral("Not Found")));
        bed->finish(service.logVpnConnectAttempt(QStringLiteral("Tokyo")));
        const Json single = bed->events().value(0);
        QCOMPARE(bed->cachedCount(), 1);

        bed->cache = nullptr;
        bed->startCache();

        const Json batched = bed->batches().value(0).at("events").at(0);
        QVERIFY(!batched.contains("event_id"));
        QVERIFY(batched.at("network_type").is_null());
        // The expected record is derived from the single request: event_id is dropped and
        // network_type is added as null. is_vpn_connected is taken out and put back so that it
        // follows network_type, because the dumps are compared as text and key order counts. The
        // timestamp has to stay unchanged.
        Json expected = single;
        expected.erase("event_id");
        expected.erase("is_vpn_connected");
        expected["network_type"] = nullptr;
        expected["is_vpn_connected"] = single.at("is_vpn_connected");
        QCOMPARE(QString::fromStdString(batched.dump()), QString::fromStdString(expected.dump()));
        QCOMPARE(bed->cachedCount(), 0);
    }

    void passesDoNotOverlap()
    {
        // The cache is started while still empty, so its first pass sends nothing and the scripted
        // answer is kept for the pass under test.
        bed->startCache();
        bed->plantRows({0, 0, 0});
        // The request leaves at 290 s and is answered 15 s later, at 305 s, so the timer's tick at
        // 300 s falls into the wait.
        bed->panel.script("POST", batchPath, PanelAnswer::json(Json{{"succeeded", 0}}).after(15s));
        AnalyticsCacheService& cache = *bed->cache;
        bed->env.time->advance(290s);

        // A call, a second call and the timer's tick while the first pass waits for the panel.
        TestRun<bool> first(ran(cache.retryPendingEvents()));
        TestRun<bool> second(ran(cache.retryPendingEvents()));
        // The request must have reached the panel before the clock moves on, or the 15 s would
        // start too late.
        QTRY_COMPARE(bed->panel.countOf("POST", batchPath), 1);
        bed->env.time->advance(10s);
        // At 300 s neither call has finished: the second does not return early while the first
        // pass is still under way.
        QVERIFY(!first.done() && !second.done());
        bed->env.time->advance(5s);
        QTRY_VERIFY(first.done() && second.done());
        // Pending work gets a chance to run first, so that a request from an overlapping pass
        // would be included in the count below.
        settleEvents();

        QCOMPARE(bed->panel.countOf("POST", batchPath), 1);
        // One count per row, although two calls and a tick asked for a pass.
        QCOMPARE(bed->cachedRows(), (QStringList{"e1:1", "e2:1", "e3:1"}));
    }

    void anUnusableCacheFileIsReplaced_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("another schema version") << "version 2";
        QTest::newRow("not a database") << "garbage";
    }
    // One file is a sound database with another version and another table, the other is 4096 bytes
    // without an SQLite header. In both cases the service has to log one warning, start over with
    // a file at version 1 and then be able to store an event.
    void anUnusableCacheFileIsReplaced()
    {
        QFETCH(QString, kind);
        QDir().mkpath(bed->folder);
        if (kind == QLatin1String("version 2")) {
            bed->exec(QStringLiteral("CREATE TABLE other (x TEXT); INSERT INTO other VALUES ('kept?'); "
                                     "PRAGMA user_version = 2;"));
        } else {
            QFile file(bed->cacheFile());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(4096, 'z'));
        }
        // The capture has to exist before initialize(), since the warning is logged while the
        // cache is being opened.
        LogCapture capture;
        AnalyticsService& service = bed->initialize();
        int warnings = 0;
        for (const LogRecord& r : capture.records())
            warnings
                += r.level == Level::Warning && r.message.contains(QLatin1String("analytics cache")) ? 1 : 0;
        QCOMPARE(warnings, 1);
        QCOMPARE(bed->sql(QStringLiteral("PRAGMA user_version;")), QStringList{"1"});

        // The refused event must end up in the new file, which shows that its table works and not
        // only that the file was replaced.
        bed->panel.script("POST", deliveryTrackPath, PanelAnswer::refusal(400, QStringLiteral("bad")));
        bed->finish(service.logConfigExported());
        QCOMPARE(bed->cachedRows(), QStringList{"config_exported:0"});
    }

    // The counterpart to the replacement test: a file that opens normally keeps its row. Its count
    // of 1 comes from the pass in which the panel took nothing, and nothing at Warning level or
    // above may be logged.
    void aBusyOrUsableFileIsKept()
    {
        bed->plantRows({0});
        LogCapture capture;
        bed->panel.analyticsSucceeded = 0;
        bed->startCache();
        QCOMPARE(bed->cachedRows(), QStringList{"e1:1"});
        for (const LogRecord& r : capture.records())
            QVERIFY2(r.level < Level::Warning, qPrintable(r.message));
    }
};

// No windows are needed, so the guiless main with its QCoreApplication is enough; it still
// provides the event loop that asynchronous work runs on.
QTEST_GUILESS_MAIN(AnalyticsDeliveryTest)
#include "analytics_delivery_test.moc"
