/*
 * Checks how store purchases get verified with the panel, finished in the store, and recovered
 * later against unpaid orders. A test scripts the fake panel, has the fake store deliver a list of
 * purchases at a virtual time, and then reads the requests, finish times, console lines and result
 * records that follow. Two clocks are in play: the HTTP traffic is real I/O, while timeouts and
 * delays run on virtual time, so the helpers let requests settle before time moves on. The service
 * is a single shared instance with static hooks, so StoreBed installs the hooks and resets them
 * when it goes. Fakes that the service meets while starting up have to be configured before the
 * first factory call.
 */
#include "core/preferences/secure_store.h"
#include "core/providers/provider_container.h"
#include "features/panel/data/panel_credentials.h"
#include "features/panel/service/in_app_purchase_service.h"
#include "features/panel/views/components/dialog/global_loading_manager.h"
#include "fixtures/fake_secret_backend.h"
#include "fixtures/fake_store_backend.h"
#include "fixtures/log_capture.h"
#include "fixtures/recording_analytics.h"
#include "fixtures/shared_meta_types.h"
#include "panel_test_support.h"
#include "platform/store/store_backend_provider.h"

#include <QCoreApplication>

using namespace zindle;
using namespace zindle::test;
using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;
using platform::StorePurchase;
using platform::StorePurchaseStatus;
using Purchases = QList<StorePurchase>;

using OrderAges = QList<std::optional<qint64>>;
using RestoreOutcomes = QList<std::optional<QString>>;
// The data-driven tests put these types into QTest columns, and addColumn and QFETCH pass values
// through the meta-type system. The macro specialises a Qt template, so it has to stay outside any
// namespace.
Q_DECLARE_METATYPE(Purchases)
Q_DECLARE_METATYPE(OrderAges)
Q_DECLARE_METATYPE(RestoreOutcomes)
Q_DECLARE_METATYPE(std::chrono::milliseconds)

namespace {

// Used both to install routes and to count requests, so a changed path has to change for both at
// once.
const QString verifyPath = QStringLiteral("/api/v1/user/googleplay/verify");
const QString orderFetchPath = QStringLiteral("/api/v1/user/order/fetch");
// Planted as the purchase token in verification(), which expects it in the request body and fails
// if it turns up in a console or log line.
const QString secretData = QStringLiteral("vd-planted-0a1b2c3d4e5f");
// The one panel user of these tests. A test that needs a subscription adds the same address again
// with a plan_id.
const QString storeEmail = QStringLiteral("buyer@zindle.test");

QString timeoutText()
{
    return QStringLiteral("Purchase verification timed out after several attempts. Please try again.");
}

// Takes the record by value, so the caller's copy stays as it was. Besides the status it resets
// awaitingCompletion: true for purchased, false for the other statuses, including restored. A test
// that wants a restored record still awaiting completion has to set the flag again afterwards.
StorePurchase withStatus(StorePurchase p, StorePurchaseStatus status)
{
    p.status = status;
    p.awaitingCompletion = status == StorePurchaseStatus::purchased;
    return p;
}

// An unpaid order created minutesAgo before the virtual now.
Json unpaidOrder(const QString& tradeNo, std::optional<qint64> minutesAgo)
{
    // Status 0 is what makes the order unpaid for these tests; recovery() adds an order with
    // status 3 as the counterexample. An age of 45 minutes gives a created_at 2700 seconds before
    // the virtual now. Without an age the key is left out altogether, not set to null.
    Json order{{"trade_no", tradeNo.toStdString()}, {"status", 0}};
    if (minutesAgo)
        order["created_at"] = wallClockNow().toSecsSinceEpoch() - *minutesAgo * 60;
    return order;
}

// One line per result record: "<status> <purchase_id> <trade_no or -> <message>".
QStringList summary(const QList<QVariantMap>& records)
{
    // Lines keep the order of the records, so comparing with an expected list also checks the
    // order in which purchases were handled.
    QStringList lines;
    for (const QVariantMap& r : records) {
        // contains() tells a missing trade_no from one that is present but empty: the first prints
        // as "-", the second leaves nothing between the two spaces.
        const QVariant trade = r.value(QStringLiteral("trade_no"));
        // The four-argument arg() fills the places in one pass, so a percent sign inside a message
        // is not taken for another placeholder.
        lines << QStringLiteral("%1 %2 %3 %4")
                     .arg(r.value(QStringLiteral("status")).toString(),
                          r.value(QStringLiteral("purchase_id")).toString(),
                          r.contains(QStringLiteral("trade_no")) ? trade.toString() : QStringLiteral("-"),
                          r.value(QStringLiteral("message")).toString());
    }
    return lines;
}

} // namespace

// Everything a store purchase test runs against: virtual time, a fake panel with a signed-in user, a fake
// store in the provider container, captured console lines, analytics and logs.
struct StoreBed
{
    PanelTestEnvironment env;
    FakePanel panel;
    // Members are built in the order they are declared. The secure store takes secrets and the
    // container's override takes store, so both pointers have to stand above their users; moved
    // below, they would be read before they are set.
    std::shared_ptr<FakeSecretBackend> secrets = std::make_shared<FakeSecretBackend>();
    std::shared_ptr<SecureStore> secure = std::make_shared<SecureStore>(secrets);
    std::shared_ptr<FakeStoreBackend> store = std::make_shared<FakeStoreBackend>();
    ProviderContainer container{{platform::storeBackendProvider.overrideWithValue(store)}};
    RecordingAnalytics analytics;
    LogCapture log;
    // Each entry starts with the virtual milliseconds at which it was written, so tests look for a
    // part of a line, not a whole one.
    QStringList console;
    // Counted from the loading manager's trace lines. The tests expect one hide for a failed or
    // cancelled update or a stream error, and none when verification times out.
    int overlayHides = 0;
    // The token from signing in, kept even if it is not stored, so a test can compare it with the
    // Authorization header that was sent.
    QString auth;

    // With signedIn false the user still exists and has a token on the panel side, but the token
    // is not stored locally. That is the state of a user whose purchase arrives while logged out.
    explicit StoreBed(bool signedIn = true)
    {
        HttpService::baseUrl = panel.baseUrl();
        // The secure store is loaded before it is handed to PanelSettings, so the settings code
        // never meets it half ready.
        await(secure->load());
        PanelSettings::replaceSecureStore(secure);
        panel.addUser(storeEmail, QStringLiteral("pw"));
        auth = panel.signIn(storeEmail);
        if (signedIn)
            await(storeToken(auth));
        // The sink is static and captures this, so it must not outlive the bed; the destructor
        // replaces it with an empty one.
        InAppPurchaseService::setDiagnosticSink([this](const QString& line) {
            console << QString::number(store->elapsed().count()) + u' ' + line;
        });
        GlobalLoadingManager::setTraceSink([this](const QString& line) {
            // Every hide leaves exactly one of these two lines; the overlay is never shown here.
            if (line.contains(QStringLiteral("Loading未在显示中"))
                || line.contains(QStringLiteral("隐藏成功")))
                ++overlayHides;
        });
    }
    ~StoreBed()
    {
        // The service and both sinks are static and would survive into the next test or data row.
        // The service is reset first, while its sinks still point at a living bed, then the sinks
        // and the secure store are let go. Left in place, the sinks would write into a destroyed
        // object.
        InAppPurchaseService::_reset();
        InAppPurchaseService::setDiagnosticSink({});
        GlobalLoadingManager::setTraceSink({});
        PanelSettings::replaceSecureStore(nullptr);
    }

    // Goes through the factory, so the first call creates the service and later ones return the
    // same object. It comes back before the service has begun to listen; a test that needs the
    // listeners has to wait for them or use listening().
    InAppPurchaseService& service(ScreenHandle screen = {})
    {
        return InAppPurchaseService::instance(std::move(screen), container);
    }

    // Makes the service and lets it start listening; the first list (empty) ends its pending pass.
    InAppPurchaseService& listening()
    {
        // Brings the service to its steady state, where just the update handler listens. A test
        // about the pending pass calls service() instead, since here that pass is already over.
        InAppPurchaseService& s = service();
        // Two listeners are expected: the lasting update handler and the short-lived pending pass.
        // The wait is in real time, and a failure is thrown because QVERIFY returns without a
        // value and cannot be used in a function that returns a reference.
        if (!QTest::qWaitFor([&] { return store->listeners() >= 2; }, 5000))
            throw std::runtime_error("the service did not listen");
        // Without this empty list the pending pass would stay for up to 5 virtual seconds and take
        // the test's first purchases alongside the update handler, which would blur who sent or
        // finished what.
        store->deliverAt(0ms, {});
        settle();
        return s;
    }

    // Requests the panel holds without answering.
    int unanswered = 0;

    // Lets real I/O run until no panel request is in flight but the unanswered ones.
    bool settle()
    {
        // Queued work runs first, so that a request about to be sent has its timer before the
        // timers are counted.
        QCoreApplication::processEvents();
        // A request in flight is recognised by its 20 s timeout timer, which goes away once the
        // answer is in. If the count does not fall within 10 real seconds the result is false and
        // nothing is thrown. A change of the request timeout has to be carried over here, or
        // settle() would stop waiting for anything.
        return QTest::qWaitFor([&] { return env.time->pendingCount(20s) <= unanswered; }, 10000);
    }
    // Moves virtual time forward in small steps, settling after each.
    void advance(std::chrono::milliseconds total, std::chrono::milliseconds step = 100ms)
    {
        // Jumping in one go could fire the 20 s timeout of a request whose real answer is still on
        // its way. The last step is not cut short, so a total that is no multiple of the step is
        // rounded up: 250 ms in steps of 100 ms moves time by 300 ms.
        for (auto done = 0ms; done < total; done += step) {
            env.time->advance(step);
            settle();
        }
    }
    template <typename T> void runToEnd(TestRun<T>& run, std::chrono::milliseconds limit = 120s)
    {
        // Settling before the first step lets a run that needs no delay end without time moving at
        // all.
        settle();
        // Time stops at the first step after which the run is done, so the elapsed time is exact
        // to 100 ms. Past the virtual limit the loop gives up quietly and leaves the run
        // unfinished, which is why callers look at run.done().
        for (auto done = 0ms; !run.done() && done < limit; done += 100ms) {
            env.time->advance(100ms);
            settle();
        }
    }

    [[nodiscard]] int verifies() const { return panel.countOf("POST", verifyPath); }
    [[nodiscard]] bool consoleHas(const QString& part) const
    {
        return std::any_of(console.begin(), console.end(),
                           [&](const QString& l) { return l.contains(part); });
    }
    // The panel answers verification per trade number: answers for the given ones, a 200 refusal otherwise.
    void answerVerification(QMap<QString, PanelAnswer> byTradeNo)
    {
        // The map is captured by value because the route is used long after this call has
        // returned. A request without a trade_no looks up the empty string and so gets the refusal
        // too. Answering by number lets a request that names a transaction id fare differently
        // from one that names a matched order.
        panel.addRoute("POST", verifyPath, [byTradeNo](const PanelRequest& request) {
            const Json body = request.json();
            const QString trade = QString::fromStdString(body.value("trade_no", std::string()));
            return byTradeNo.value(trade,
                                   PanelAnswer::json(Json{{"data", false}, {"message", "unknown order"}}));
        });
    }
};

// QTest runs the slots one by one and feeds a slot from the _data slot of the same name, once per
// row. Tests that need the service build a StoreBed of their own, so clock, panel and store start
// afresh for each row.
class StorePurchaseTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void withoutStoreNothingHappens()
    {
        StoreBed bed;
        // Has to be set before service() is called, since the service may look for a store as soon
        // as it is made.
        bed.store->storeExists = false;
        // The environment may hold timers of its own, so the test compares the count before and
        // after and does not expect zero.
        const auto timersBefore = bed.env.time->delaysUpTo(24h).size();
        InAppPurchaseService& service = bed.service();
        QVERIFY(!await(service.isInstalledFromStore()));
        QCoreApplication::processEvents();
        QCOMPARE(bed.store->listeners(), std::size_t(0));
        TestRun<QList<QVariantMap>> run(service.recoverUnverifiedOrders());
        // No virtual time has passed since the call, so the recovery must give up at once and not
        // after some wait.
        QVERIFY(run.done());
        QVERIFY(run.value().isEmpty());
        QCOMPARE(bed.env.time->delaysUpTo(24h).size(), timersBefore);
        // The store's existence is decided before its availability, so the availability question
        // is not even asked.
        QCOMPARE(bed.store->availabilityChecks, 0);
        QVERIFY(bed.panel.requests().isEmpty());
    }

    void nullStoreRefusesEverything()
    {
        // Nothing is overridden here, so the provider yields its default backend, the null store.
        ProviderContainer container;
        const auto store = container.read(platform::storeBackendProvider);
        QVERIFY(!store->exists());
        QVERIFY(!await(store->isAvailable()));
        // Both operations have to fail with a StoreError that carries the fixed message; an empty
        // success would let a caller believe a purchase had been finished.
        for (auto op : {0, 1}) {
            try {
                if (op == 0)
                    await(store->restorePurchases());
                else
                    await(store->completePurchase(StorePurchase{}));
                QFAIL("a store operation succeeded without a store");
            } catch (const platform::StoreError& e) {
                QCOMPARE(e.text(), platform::NullStoreBackend::noStoreMessage);
            }
        }
    }

    void factoryMakesOneService()
    {
        StoreBed bed;
        InAppPurchaseService& first = bed.service();
        // This container hands out the same fake store on purpose: a second service would add its
        // own listeners to it and push the count past two.
        ProviderContainer other{{platform::storeBackendProvider.overrideWithValue(bed.store)}};
        InAppPurchaseService& second = InAppPurchaseService::instance({}, other);
        QCOMPARE(&first, &second);
        QTRY_COMPARE(bed.store->listeners(), std::size_t(2));
        // Not again on a later factory call.
        InAppPurchaseService::instance({}, bed.container);
        // Gives a wrongly repeated start the chance to register before the count is read again;
        // without it the check would pass too early.
        QCoreApplication::processEvents();
        QCOMPARE(bed.store->listeners(), std::size_t(2));
    }

    void alreadyProcessedRule_data()
    {
        // The rule looks at text alone. It matters because a match lets the transaction be
        // finished as if verified, so a false match would close a purchase the panel never
        // accepted.
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("processed");
        QTest::newRow("order gone or paid") << "订单不存在或已支付" << true;
        QTest::newRow("english, any case") << "Order Does Not Exist Or Has Been PAID" << true;
        QTest::newRow("paid") << "该订单已支付" << true;
        QTest::newRow("handled") << "交易已处理" << true;
        QTest::newRow("exists") << "记录已存在" << true;
        // A failed request has to stay false even though it carries a status code. If the same
        // kind of failure contains a "paid" message it does count, as the "HTTP 500 saying paid"
        // row of verification_data() shows.
        QTest::newRow("a server error is not an answer")
            << "Exception: POST request to x failed: 500, {}" << false;
        QTest::newRow("digits elsewhere") << "port 5000" << false;
        QTest::newRow("empty") << "" << false;
    }
    void alreadyProcessedRule()
    {
        QFETCH(QString, text);
        QFETCH(bool, processed);
        QCOMPARE(InAppPurchaseService::_isOrderAlreadyProcessedError(text), processed);
    }

    // One purchased record through the update handler, per panel answer.
    void verification_data()
    {
        QTest::addColumn<PanelAnswer>("answer");
        // It is 1 in every row: once the panel has answered, even with an error, the request is
        // not repeated. Repeats after a timeout are covered by threeTimeOutsLeaveItUnfinished().
        QTest::addColumn<int>("requests");
        QTest::addColumn<QString>("console");
        // Finish time of the transaction; -1: never.
        QTest::addColumn<int>("finishedAt");
        // The rows fall into three groups. A verified or already handled order is finished at once
        // (0), a refusal in a readable answer is finished after 30 s (30000), and a failed request
        // or unreadable answer leaves the transaction open (-1).
        QTest::newRow("data true") << PanelAnswer::data(true) << 1 << "verified" << 0;
        QTest::newRow("already paid")
            << PanelAnswer::json(Json{{"data", false}, {"message", "订单不存在或已支付"}}) << 1
            << "already handled" << 0;
        QTest::newRow("refused without message") << PanelAnswer::json(Json{{"data", false}}) << 1
                                                 << "Purchase verification failed: Unknown error" << 30000;
        // A message that is not a string is printed as JSON text, so the number 42 reads "42" and
        // the object in the next row reads {"a":1}.
        QTest::newRow("refused with a number as message")
            << PanelAnswer::json(Json{{"data", false}, {"message", 42}}) << 1
            << "Purchase verification failed: 42" << 30000;
        // Also shows that data has to be the boolean true: the string "yes" counts as a refusal.
        QTest::newRow("refused with an object as message")
            << PanelAnswer::json(Json{{"data", "yes"}, {"message", Json{{"a", 1}}}}) << 1
            << "Purchase verification failed: {\"a\":1}" << 30000;
        QTest::newRow("HTTP 500 is not verified")
            << PanelAnswer::refusal(500, QStringLiteral("Server Error")) << 1 << "failed: 500" << -1;
        // The text decides here, not the status: the same 500 with "Server Error" leaves the
        // transaction open, while this one finishes it.
        QTest::newRow("HTTP 500 saying paid")
            << PanelAnswer::refusal(500, QStringLiteral("订单已支付")) << 1 << "already handled" << 0;
        QTest::newRow("403 once, not retried")
            << PanelAnswer::refusal(403, QStringLiteral("未登录")) << 1 << "failed: 403" << -1;
        // The body is valid JSON, but an array, so there is no data field to read. It is treated
        // like a failed request, not like a refusal.
        QTest::newRow("answer not an object")
            << PanelAnswer::raw("[true]", "application/json") << 1 << "not a JSON object" << -1;
    }
    void verification()
    {
        QFETCH(PanelAnswer, answer);
        QFETCH(int, requests);
        QFETCH(QString, console);
        QFETCH(int, finishedAt);
        StoreBed bed;
        bed.listening();
        // Scripted after listening(), whose empty list causes no verification, so the answer is
        // still there for tx-1.
        bed.panel.script("POST", verifyPath, answer);
        bed.store->deliverAt(
            0ms, {purchasedRecord(QStringLiteral("tx-1"), QStringLiteral("plan_month"), 1min, secretData)});
        bed.settle();
        QTRY_VERIFY2(bed.consoleHas(console), qPrintable(bed.console.join(u'\n')));
        // Stops 100 ms short of the 30 s delay. At this point a row with 0 must show its one
        // finish and the 30000 rows must still show none.
        bed.advance(29900ms, 100ms);
        QCOMPARE(int(bed.store->finishTimesOf(QStringLiteral("tx-1")).size()), finishedAt == 0 ? 1 : 0);
        // Takes the clock to 89.9 s, well past the delay, so a second finish or a late repeated
        // request would show up in the two comparisons below.
        bed.advance(60s, 1000ms);
        // Stays empty for -1, which then demands that the transaction was never finished. For the
        // other rows it holds exactly one time, so finishing twice fails as well.
        QList<std::chrono::milliseconds> expected;
        if (finishedAt >= 0)
            expected << std::chrono::milliseconds(finishedAt);
        QCOMPARE(bed.store->finishTimesOf(QStringLiteral("tx-1")), expected);
        QCOMPARE(bed.verifies(), requests);
        // The exact request: keys in order, the transaction id as trade number, the stored token.
        const PanelRequest& sent = bed.panel.requests().last();
        QCOMPARE(sent.path, verifyPath);
        // Compared as bytes, so key order and spacing count, not just the values.
        QCOMPARE(sent.body,
                 QStringLiteral("{\"product_id\":\"plan_month\",\"trade_no\":\"tx-1\",\"purchase_token\":"
                                "\"%1\",\"package_name\":\"com.zindle.app\"}")
                     .arg(secretData)
                     .toUtf8());
        QCOMPARE(QString::fromUtf8(sent.header("Authorization")), bed.auth);
        // Both the diagnostic lines and the captured log are searched, for the purchase token as
        // well as for the user's access token.
        for (const QString& line : bed.console + bed.log.lines()) {
            QVERIFY2(!line.contains(secretData), qPrintable(line));
            QVERIFY2(!line.contains(bed.auth), qPrintable(line));
        }
    }

    void threeTimeOutsLeaveItUnfinished()
    {
        StoreBed bed;
        bed.listening();
        QList<std::chrono::milliseconds> sentAt;
        // Notes the virtual time of each request and then leaves it hanging, so the client's own
        // timeout is the one thing that can end it.
        bed.panel.addRoute("POST", verifyPath, [&](const PanelRequest&) {
            sentAt << bed.store->elapsed();
            return PanelAnswer::silent();
        });
        bed.store->deliverAt(0ms, {purchasedRecord(QStringLiteral("tx-1"), QStringLiteral("plan_month"))});
        for (int attempt = 1; attempt <= 3; ++attempt) {
            // The request travels over real I/O, so the test waits until the panel has seen it
            // before time moves. Otherwise the 20 s would be spent before the attempt was
            // recorded.
            QTRY_COMPARE(sentAt.size(), attempt);
            bed.env.time->advance(20s);
            if (attempt < 3) {
                // The pause timer is set after the timeout has been worked through. Advancing
                // earlier would move time without shortening the pause.
                QTRY_VERIFY(bed.env.time->hasPending(3s));
                bed.env.time->advance(3s);
            }
        }
        QTRY_VERIFY2(bed.consoleHas(timeoutText()), qPrintable(bed.console.join(u'\n')));
        // An attempt lasts 20 s and is followed by a 3 s pause, hence 0, 23 and 46 s. The third
        // ends at 66 s with no pause after it.
        QCOMPARE(sentAt, (QList<std::chrono::milliseconds>{0ms, 23s, 46s}));
        // A timeout leaves open whether the panel accepted the purchase, so the transaction must
        // stay unfinished; the extra minute covers the 30 s after which a refused one would be
        // finished.
        bed.advance(60s, 1000ms);
        QVERIFY(bed.store->finishes.empty());
        QCOMPARE(bed.overlayHides, 0);
    }

    void withoutTokenNothingIsSentOrFinished()
    {
        StoreBed bed(false);
        bed.listening();
        bed.store->deliverAt(0ms, {purchasedRecord(QStringLiteral("tx-1"), QStringLiteral("plan_month"))});
        QTRY_VERIFY(bed.consoleHas(QStringLiteral("No access token found. Please log in again.")));
        // Runs past the 30 s delay used for refused purchases, so a postponed finish would be
        // caught as well as an immediate one.
        bed.advance(40s, 1000ms);
        QVERIFY(bed.panel.requests().isEmpty());
        QVERIFY(bed.store->finishes.empty());
    }

    void withoutTransactionIdNothingIsSentOrFinished()
    {
        StoreBed bed;
        bed.listening();
        // The transaction id serves as the trade number of the request. With a null id there is
        // nothing to ask the panel about, so the purchase is neither sent nor finished.
        bed.store->deliverAt(0ms, {purchasedRecord(QString(), QStringLiteral("plan_month"))});
        QTRY_VERIFY(bed.consoleHas(QStringLiteral("Cannot verify purchase: order number is missing")));
        bed.advance(40s, 1000ms);
        QCOMPARE(bed.verifies(), 0);
        QVERIFY(bed.store->finishes.empty());
    }

    void handledAndForeignTransactionsAreNotSent()
    {
        StoreBed bed;
        bed.listening();
        // Verifying this purchase does two things the rest relies on: it marks tx-1 as handled and
        // makes plan_month the current flow.
        const StorePurchase first = purchasedRecord(QStringLiteral("tx-1"), QStringLiteral("plan_month"));
        bed.store->deliverAt(0ms, {first});
        QTRY_COMPARE(bed.store->finishes.size(), std::size_t(1));
        // The same transaction again: already handled, no request, not finished again.
        bed.store->deliverAt(0ms, {first});
        // Another product while plan_month is the current flow: finished without a request.
        bed.store->deliverAt(0ms, {purchasedRecord(QStringLiteral("tx-2"), QStringLiteral("plan_year"))});
        QTRY_COMPARE(bed.store->finishes.size(), std::size_t(2));
        bed.advance(40s, 1000ms);
        QCOMPARE(bed.verifies(), 1);
        // With a count of two and tx-2 as the last, the repeated tx-1 cannot have been finished a
        // second time.
        QCOMPARE(bed.store->finishes.back().transactionId, QStringLiteral("tx-2"));
        QCOMPARE(bed.store->finishes.size(), std::size_t(2));
    }

    void failedUpdatesOfTheCurrentFlow_data()
    {
        // Passed as int and cast back in the test, which spares the enum a meta-type declaration.
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("errorMessage");
        QTest::addColumn<QString>("event");
        // The raw store text is replaced by advice to wait and retry, and the replacement is what
        // analytics gets.
        QTest::newRow("duplicate product")
            << int(StorePurchaseStatus::error) << "BillingError: storekit_duplicate_product_object"
            << "purchase_failed error_code=E1 error_message=A transaction is still being processed. Please "
               "wait a "
               "few seconds and try again. item_id=plan_month item_name=plan_month";
        // A null QString stands for an error without a message, which the test turns into nullopt.
        // The event then carries the fallback "Purchase failed".
        QTest::newRow("error without message") << int(StorePurchaseStatus::error) << QString()
                                               << "purchase_failed error_code=E1 error_message=Purchase "
                                                  "failed item_id=plan_month item_name=plan_month";
        // The test puts the error E1 on this record too, yet the cancel event names just the item
        // and no error code.
        QTest::newRow("cancelled") << int(StorePurchaseStatus::canceled) << QString()
                                   << "purchase_cancelled item_id=plan_month item_name=plan_month";
    }
    void failedUpdatesOfTheCurrentFlow()
    {
        QFETCH(int, status);
        QFETCH(QString, errorMessage);
        QFETCH(QString, event);
        StoreBed bed;
        bed.listening();
        // A verified purchase makes plan_month the current flow.
        bed.store->deliverAt(0ms, {purchasedRecord(QStringLiteral("tx-1"), QStringLiteral("plan_month"))});
        QTRY_COMPARE(bed.store->finishes.size(), std::size_t(1));
        StorePurchase failed = purchasedRecord(QStringLiteral("tx-2"), QStringLiteral("plan_month"));
        failed.status = StorePurchaseStatus(status);
        failed.error = platform::StorePurchaseError{
            QStringLiteral("E1"), errorMessage.isNull() ? std::nullopt : std::optional(errorMessage)};
        // Time is read here because the finish is expected 30 s after the failed update, not 30 s
        // after the start of the test.
        const auto start = bed.store->elapsed();
        bed.store->deliverAt(start, {failed});
        QTRY_COMPARE(bed.analytics.events, QStringList{event});
        // The verified tx-1 came before, so a total of one also means that the two updates
        // together hid the overlay no more than once.
        QCOMPARE(bed.overlayHides, 1);
        // The two advances enclose the deadline: nothing at 29.9 s, finished by 30.1 s, with the
        // recorded time exactly 30 s after the update.
        bed.advance(29900ms);
        QVERIFY(bed.store->finishTimesOf(QStringLiteral("tx-2")).isEmpty());
        bed.advance(200ms);
        QCOMPARE(bed.store->finishTimesOf(QStringLiteral("tx-2")),
                 (QList<std::chrono::milliseconds>{start + 30s}));
        // The flow was cleared: another product is now verified, not taken for a foreign flow.
        bed.store->deliverAt(bed.store->elapsed(),
                             {purchasedRecord(QStringLiteral("tx-3"), QStringLiteral("plan_year"))});
        // Two requests stand for tx-1 and tx-3. The failed tx-2 was never sent for verification.
        QTRY_COMPARE(bed.verifies(), 2);
    }

    void purchasesWithoutDataFinishLater_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("purchased") << int(StorePurchaseStatus::purchased);
        QTest::newRow("restored") << int(StorePurchaseStatus::restored);
    }
    void purchasesWithoutDataFinishLater()
    {
        QFETCH(int, status);
        StoreBed bed;
        bed.listening();
        // The empty last argument is the verification data. Without it there is nothing to send,
        // so the purchase takes the same 30 s route as a refused one but makes no request.
        StorePurchase p
            = purchasedRecord(QStringLiteral("tx-1"), QStringLiteral("plan_month"), 1min, QString());
        // Set directly and not through withStatus(), which would clear awaitingCompletion for the
        // restored row.
        p.status = StorePurchaseStatus(status);
        bed.store->deliverAt(0ms, {p});
        bed.advance(29900ms);
        QVERIFY(bed.store->finishes.empty());
        bed.advance(200ms);
        QCOMPARE(bed.store->finishTimesOf(QStringLiteral("tx-1")), (QList<std::chrono::milliseconds>{30s}));
        QCOMPARE(bed.verifies(), 0);
    }

    void restoredPurchasesAreVerified()
    {
        StoreBed bed;
        bed.listening();
        StorePurchase p = withStatus(purchasedRecord(QStringLiteral("tx-1"), QStringLiteral("plan_month")),
                                     StorePurchaseStatus::restored);
        // withStatus() has just cleared this flag because the status is not purchased; the test
        // needs a restored record that is still to be completed.
        p.awaitingCompletion = true;
        bed.store->deliverAt(0ms, {p});
        QTRY_COMPARE(bed.store->finishes.size(), std::size_t(1));
        QCOMPARE(bed.verifies(), 1);
    }

    void pendingPassWaitsFiveSecondsAtMost()
    {
        StoreBed bed;
        // Uses service() and not listening(), so no list arrives and the pending pass is left to
        // run into its own time limit.
        bed.service();
        QTRY_COMPARE(bed.store->listeners(), std::size_t(2));
        bed.advance(5s);
        // The pass has stopped listening and the update handler remains, so a purchase arriving
        // later is still handled.
        QCOMPARE(bed.store->listeners(), std::size_t(1));
        bed.store->deliverAt(bed.store->elapsed(),
                             {purchasedRecord(QStringLiteral("tx-1"), QStringLiteral("plan_month"))});
        QTRY_COMPARE(bed.store->finishes.size(), std::size_t(1));
        // Only the update handler saw it.
        QCOMPARE(bed.panel.countOf("GET", subscribePath), 0);
    }

    void pendingPassWithoutTokenEnds()
    {
        StoreBed bed(false);
        bed.service();
        QTRY_COMPARE(bed.store->listeners(), std::size_t(2));
        // Both listeners receive this list. Neither may send a request or finish the purchase
        // while no token is stored.
        bed.store->deliverAt(0ms, {purchasedRecord(QStringLiteral("tx-1"), QStringLiteral("plan_month"))});
        bed.advance(40s, 1000ms);
        QVERIFY(bed.panel.requests().isEmpty());
        QVERIFY(bed.store->finishes.empty());
    }

    void pendingPassWithAPlanFinishesUnverified()
    {
        StoreBed bed;
        // Adding the user again gives the account a plan, which the pending pass learns from the
        // subscription request.
        bed.panel.addUser(storeEmail, QStringLiteral("pw"), Json{{"plan_id", 3}});
        // The update handler's verification of the same list never gets an answer.
        bed.panel.addRoute("POST", verifyPath, [](const PanelRequest&) { return PanelAnswer::silent(); });
        bed.service();
        QTRY_COMPARE(bed.store->listeners(), std::size_t(2));
        // A cancelled purchase in the same list shows that the pass finishes what was purchased
        // and not whatever it is given.
        StorePurchase cancelled = purchasedRecord(QStringLiteral("tx-2"), QStringLiteral("plan_month"));
        cancelled.status = StorePurchaseStatus::canceled;
        cancelled.awaitingCompletion = false;
        bed.store->deliverAt(
            0ms, {purchasedRecord(QStringLiteral("tx-1"), QStringLiteral("plan_month")), cancelled});
        QTRY_COMPARE(bed.store->finishes.size(), std::size_t(1));
        QCOMPARE(bed.store->finishes.front().transactionId, QStringLiteral("tx-1"));
        // The handler's request hangs, so a finish at time zero can come from the pending pass
        // alone, and it came without waiting for a verification.
        QCOMPARE(bed.store->finishes.front().at, 0ms);
        QCOMPARE(bed.panel.countOf("GET", subscribePath), 1);
    }

    void pendingPassVerifiesEachInTurn()
    {
        StoreBed bed;
        // The update handler is held up by its first record, a restored one the pending pass leaves alone, so
        // the pass alone handles the rest: tx-1 meets a server error, tx-2 and tx-3 are verified.
        bed.answerVerification({{QStringLiteral("tx-0"), PanelAnswer::silent()},
                                {QStringLiteral("tx-1"), PanelAnswer::refusal(500, QStringLiteral("boom"))},
                                {QStringLiteral("tx-2"), PanelAnswer::data(true)},
                                {QStringLiteral("tx-3"), PanelAnswer::data(true)}});
        bed.service();
        QTRY_COMPARE(bed.store->listeners(), std::size_t(2));
        StorePurchase blocker
            = withStatus(purchasedRecord(QStringLiteral("tx-0"), QStringLiteral("plan_month")),
                         StorePurchaseStatus::restored);
        bed.store->deliverAt(0ms,
                             {blocker, purchasedRecord(QStringLiteral("tx-1"), QStringLiteral("plan_month")),
                              purchasedRecord(QStringLiteral("tx-2"), QStringLiteral("plan_month")),
                              purchasedRecord(QStringLiteral("tx-3"), QStringLiteral("plan_month"))});
        // The request for tx-0 stays in flight for the rest of the test. Without this allowance
        // settle() would wait its full 10 real seconds on every step.
        bed.unanswered = 1;
        // Stays well below the 20 s request timeout; past that the update handler would retry tx-0
        // and could in time reach the records meant for the pass.
        bed.advance(3s);
        QVERIFY(bed.store->finishTimesOf(QStringLiteral("tx-0")).isEmpty());
        // The server error leaves tx-1 open but does not stop the pass from going on to tx-2.
        QVERIFY(bed.store->finishTimesOf(QStringLiteral("tx-1")).isEmpty());
        const auto second = bed.store->finishTimesOf(QStringLiteral("tx-2"));
        const auto third = bed.store->finishTimesOf(QStringLiteral("tx-3"));
        QCOMPARE(int(second.size()), 1);
        QCOMPARE(int(third.size()), 1);
        // A pause after each verified record, none after the failed one.
        QCOMPARE(third.first() - second.first(), std::chrono::milliseconds(500));
        // Two pauses for tx-2 and tx-3: the last record is followed by one as well, although
        // nothing comes after it.
        QCOMPARE(bed.env.time->countOf(500ms), 2);
        QCOMPARE(bed.panel.countOf("GET", subscribePath), 1);
    }

    void streamEndStartsListeningAgain()
    {
        StoreBed bed;
        bed.listening();
        // The empty list in listening() ended the first pass without a subscription request, so
        // the one counted below belongs to the new pass.
        QCOMPARE(bed.panel.countOf("GET", subscribePath), 0);
        bed.store->endAt(bed.store->elapsed());
        // Back to two, because the restart brings a new pending pass along with the new update
        // handler.
        QTRY_COMPARE(bed.store->listeners(), std::size_t(2));
        QVERIFY(bed.consoleHas(QStringLiteral("listening again")));
        // The new pending pass takes the first list of the new stream.
        bed.store->deliverAt(bed.store->elapsed(),
                             {purchasedRecord(QStringLiteral("tx-1"), QStringLiteral("plan_month"))});
        QTRY_COMPARE(bed.panel.countOf("GET", subscribePath), 1);
        QTRY_VERIFY(!bed.store->finishTimesOf(QStringLiteral("tx-1")).isEmpty());
    }

    void streamErrorClearsTheFlow()
    {
        StoreBed bed;
        bed.listening();
        // Makes plan_month the current flow, so that there is something for the stream error to
        // clear.
        bed.store->deliverAt(0ms, {purchasedRecord(QStringLiteral("tx-1"), QStringLiteral("plan_month"))});
        QTRY_COMPARE(bed.store->finishes.size(), std::size_t(1));
        bed.store->failAt(bed.store->elapsed(), QStringLiteral("billing service disconnected"));
        QTRY_COMPARE(bed.overlayHides, 1);
        // Still listening, and plan_year is no foreign flow any more.
        bed.store->deliverAt(bed.store->elapsed(),
                             {purchasedRecord(QStringLiteral("tx-2"), QStringLiteral("plan_year"))});
        // Were plan_month still the current flow, tx-2 would have been finished without a request
        // and the count would stay at one.
        QTRY_COMPARE(bed.verifies(), 2);
    }

    void recovery_data()
    {
        QTest::addColumn<bool>("hasPlan");
        // Ages in minutes, in panel order: entry i becomes order T-(i+1), so {40, 10} gives T-1 at
        // 40 minutes and T-2 at 10. An entry without a value becomes an order without a
        // created_at.
        QTest::addColumn<OrderAges>("orderAges");
        QTest::addColumn<Purchases>("purchases");
        QTest::addColumn<QStringList>("expected");
        // Either 0 or 2: a recovery that gets as far as restoring asks the store twice.
        QTest::addColumn<int>("restores");

        const OrderAges oneOrder{5};
        const auto plan = [](const char* id, std::chrono::milliseconds age) {
            return purchasedRecord(QString::fromLatin1(id), QStringLiteral("plan_month"), age);
        };
        const QString recovered = QStringLiteral("Successfully restored");
        const QString invalid = QStringLiteral("Invalid purchase receipt, possibly incomplete payment");

        // Having a plan ends the recovery before the unpaid orders are fetched, although both an
        // order and a purchase are there to be matched.
        QTest::newRow("a plan: nothing but the availability check")
            << true << oneOrder << Purchases{plan("tx-1", 1h)} << QStringList() << 0;
        QTest::newRow("no unpaid order: no restore")
            << false << OrderAges() << Purchases{plan("tx-1", 1h)} << QStringList() << 0;
        // Age counts in whole days, so 7 days 23 hours is still 7 and passes, while the next row
        // at 8 days is skipped.
        QTest::newRow("7 days 23 hours old") << false << oneOrder << Purchases{plan("tx-1", 7 * 24h + 23h)}
                                             << QStringList{"recovered tx-1 T-1 " + recovered} << 2;
        QTest::newRow("8 days old")
            << false << oneOrder << Purchases{plan("tx-1", 8 * 24h)}
            << QStringList{"skipped tx-1 - Purchase too old (8 days ago), not recommended for restoration"}
            << 2;
        // The receipt check comes before the age check, so 31 days reads as an invalid receipt and
        // not as too old. The days from 8 to 30 are the ones that get the "too old" text.
        QTest::newRow("31 days old") << false << oneOrder << Purchases{plan("tx-1", 31 * 24h)}
                                     << QStringList{"skipped tx-1 - " + invalid} << 2;
        QTest::newRow("dated in the future") << false << oneOrder << Purchases{plan("tx-1", -1h)}
                                             << QStringList{"skipped tx-1 - " + invalid} << 2;
        // A date that is not a number makes the receipt invalid; it is not read as very old or as
        // now.
        QTest::newRow("no date") << false << oneOrder << Purchases{[&] {
            StorePurchase p = plan("tx-1", 1h);
            p.transactionDate = QStringLiteral("yesterday");
            return p;
        }()} << QStringList{"skipped tx-1 - " + invalid}
                                 << 2;
        // The newest order wins, not the first in the list: T-2 at 10 minutes is chosen over T-1
        // at 40.
        QTest::newRow("orders 10 and 40 minutes old")
            << false << OrderAges{40, 10} << Purchases{plan("tx-1", 1h)}
            << QStringList{"recovered tx-1 T-2 " + recovered} << 2;
        // An order without a date sorts behind the dated ones, so T-3 at 120 minutes is chosen.
        // Orders hours old are still accepted.
        QTest::newRow("orders 2 and 3 hours old, and one without a date")
            << false << OrderAges{std::nullopt, 180, 120} << Purchases{plan("tx-1", 1h)}
            << QStringList{"recovered tx-1 T-3 " + recovered} << 2;
        // One unpaid order can account for one purchase, so tx-2 gets no record at all, not even a
        // skipped one.
        QTest::newRow("the first recovered ends the walk")
            << false << oneOrder << Purchases{plan("tx-1", 1h), plan("tx-2", 1h)}
            << QStringList{"recovered tx-1 T-1 " + recovered} << 2;
        // A restored plan and a product that is not a plan are passed over silently, yet both
        // restore calls are still made.
        QTest::newRow("other products and restored plans give nothing")
            << false << oneOrder
            << Purchases{withStatus(plan("tx-1", 1h), StorePurchaseStatus::restored),
                         purchasedRecord(QStringLiteral("tx-2"), QStringLiteral("coins_100"))}
            << QStringList() << 2;
        const auto subscription = [](StorePurchaseStatus status) {
            return withStatus(purchasedRecord(QStringLiteral("tx-s"), QStringLiteral("subscription")),
                              status);
        };
        // Five records with one transaction id give five results in list order. None is recovered,
        // so nothing ends the walk early.
        QTest::newRow("subscription records by status")
            << false << oneOrder
            << Purchases{subscription(StorePurchaseStatus::purchased),
                         subscription(StorePurchaseStatus::pending), subscription(StorePurchaseStatus::error),
                         subscription(StorePurchaseStatus::restored),
                         subscription(StorePurchaseStatus::canceled)}
            << QStringList{"not_purchased tx-s - Unknown purchase status: purchased",
                           "not_purchased tx-s - Payment pending, please wait for completion",
                           "not_purchased tx-s - Payment error, please try again",
                           "not_purchased tx-s - This purchase has already been restored",
                           "not_purchased tx-s - Payment cancelled"}
            << 2;
    }
    void recovery()
    {
        QFETCH(bool, hasPlan);
        QFETCH(OrderAges, orderAges);
        QFETCH(Purchases, purchases);
        QFETCH(QStringList, expected);
        QFETCH(int, restores);
        StoreBed bed;
        if (hasPlan)
            bed.panel.addUser(storeEmail, QStringLiteral("pw"), Json{{"plan_id", 1}});
        for (int i = 0; i < orderAges.size(); ++i)
            bed.panel.orders.push_back(unpaidOrder(QStringLiteral("T-%1").arg(i + 1), orderAges.at(i)));
        // Present in every row, so the "no unpaid order" row also proves that a paid order is not
        // offered for matching.
        bed.panel.orders.push_back(Json{{"trade_no", "PAID"}, {"status", 3}, {"created_at", 1}});
        bed.answerVerification({{QStringLiteral("T-1"), PanelAnswer::data(true)},
                                {QStringLiteral("T-2"), PanelAnswer::data(true)},
                                {QStringLiteral("T-3"), PanelAnswer::data(true)}});
        InAppPurchaseService& service = bed.listening();
        // Falls after the second restore at 3 s and the 2 s wait behind it, when the run is taking
        // lists.
        bed.store->deliverAt(6s, purchases);
        TestRun<QList<QVariantMap>> run(service.recoverUnverifiedOrders());
        bed.runToEnd(run);
        QVERIFY(run.done());
        QCOMPARE(summary(run.value()), expected);
        QCOMPARE(bed.store->availabilityChecks, 1);
        QCOMPARE(bed.store->restores, restores);
        // Exactly one fetch serves the whole walk, however many purchases it goes through.
        QCOMPARE(bed.panel.countOf("GET", orderFetchPath), hasPlan ? 0 : 1);
    }

    void failedVerificationDoesNotEndTheWalk()
    {
        StoreBed bed;
        bed.panel.orders.push_back(unpaidOrder(QStringLiteral("T-1"), 5));
        int calls = 0;
        bed.panel.addRoute("POST", verifyPath, [&](const PanelRequest& request) {
            // Requests for other numbers, such as a transaction id, are refused and not counted,
            // so calls follows the attempts for T-1 alone.
            if (request.json().value("trade_no", std::string()) != "T-1")
                return PanelAnswer::json(Json{{"data", false}, {"message", "unknown order"}});
            // The first attempt for T-1 fails and the second succeeds. Both purchases match the
            // same order, which therefore has to stay available after the failure.
            return ++calls == 1 ? PanelAnswer::refusal(500, QStringLiteral("boom")) : PanelAnswer::data(true);
        });
        InAppPurchaseService& service = bed.listening();
        bed.store->deliverAt(6s,
                             {purchasedRecord(QStringLiteral("tx-1"), QStringLiteral("plan_month")),
                              purchasedRecord(QStringLiteral("tx-2"), QStringLiteral("plan_month"))});
        TestRun<QList<QVariantMap>> run(service.recoverUnverifiedOrders());
        bed.runToEnd(run);
        QVERIFY(run.done());
        const QStringList lines = summary(run.value());
        QCOMPARE(int(lines.size()), 2);
        // The request address lies in the middle of the message and depends on the fake panel, so
        // the text before it and the status after it are checked separately.
        QVERIFY2(lines.at(0).startsWith(
                     QStringLiteral("failed tx-1 T-1 Error restoring purchases: Exception: POST "
                                    "request to ")),
                 qPrintable(lines.at(0)));
        QVERIFY2(lines.at(0).contains(QStringLiteral(" failed: 500, ")), qPrintable(lines.at(0)));
        QCOMPARE(lines.at(1), QStringLiteral("recovered tx-2 T-1 Successfully restored"));
    }

    void unavailableStoreEndsAfterThreeSeconds()
    {
        StoreBed bed;
        // One entry for each check, all negative, so the recovery runs out of attempts.
        bed.store->availability = {FakeStoreBackend::Availability::no, FakeStoreBackend::Availability::no,
                                   FakeStoreBackend::Availability::no};
        InAppPurchaseService& service = bed.listening();
        const auto start = bed.store->elapsed();
        TestRun<QList<QVariantMap>> run(service.recoverUnverifiedOrders());
        bed.runToEnd(run);
        QVERIFY(run.done());
        QVERIFY(run.value().isEmpty());
        // Can be compared exactly because runToEnd() moves in 100 ms steps and stops as soon as
        // the run is done.
        QCOMPARE(bed.store->elapsed() - start, std::chrono::milliseconds(3s));
        QCOMPARE(bed.store->availabilityChecks, 3);
        // Availability is settled before the panel is asked about the plan or the orders.
        QVERIFY(bed.panel.requests().isEmpty());
    }

    void restoreFailures_data()
    {
        // One entry per restore call, in order: no value lets the call succeed, a text makes it
        // fail with that message.
        QTest::addColumn<RestoreOutcomes>("outcomes");
        QTest::addColumn<std::chrono::milliseconds>("deliverAt");
        QTest::addColumn<int>("records");
        // Ignored, the run waits 2 s more and then up to 8 s, so a list at 9 s counts; the 5 s fallback after
        // the second restore (at 3 s) would end at 8 s. Only the fallback catches a list at 4 s.
        QTest::newRow("second restore: service not registered, ignored")
            << RestoreOutcomes{std::nullopt,
                               QStringLiteral("java.lang.IllegalStateException: "
                                              "Service not registered")}
            << std::chrono::milliseconds(9s) << 1;
        QTest::newRow("second restore: other failure, fallback")
            << RestoreOutcomes{std::nullopt, QStringLiteral("billing busy")} << std::chrono::milliseconds(4s)
            << 1;
        // The single entry means that no second restore may follow. The list at 1 s would be there
        // to collect, but the run has already ended without records.
        QTest::newRow("first restore fails")
            << RestoreOutcomes{QStringLiteral("billing busy")} << std::chrono::milliseconds(1s) << 0;
    }
    void restoreFailures()
    {
        QFETCH(RestoreOutcomes, outcomes);
        QFETCH(std::chrono::milliseconds, deliverAt);
        QFETCH(int, records);
        StoreBed bed;
        bed.panel.orders.push_back(unpaidOrder(QStringLiteral("T-1"), 5));
        bed.answerVerification({{QStringLiteral("T-1"), PanelAnswer::data(true)}});
        bed.store->restoreOutcomes = outcomes;
        InAppPurchaseService& service = bed.listening();
        bed.store->deliverAt(deliverAt,
                             {purchasedRecord(QStringLiteral("tx-1"), QStringLiteral("plan_month"))});
        TestRun<QList<QVariantMap>> run(service.recoverUnverifiedOrders());
        bed.runToEnd(run);
        QVERIFY(run.done());
        QCOMPARE(int(run.value().size()), records);
        // Compares the calls with the scripted outcomes: two for the first two rows, one where the
        // first call fails.
        QCOMPARE(bed.store->restores, int(outcomes.size()));
    }

    void successActionFollowsTheMatch()
    {
        StoreBed bed;
        bed.panel.orders.push_back(unpaidOrder(QStringLiteral("T-1"), 5));
        QStringList bodies;
        bed.panel.addRoute("POST", verifyPath, [&](const PanelRequest& request) {
            bodies << QString::fromUtf8(request.body);
            if (request.json().value("trade_no", std::string()) == "T-1")
                return PanelAnswer::data(true);
            return PanelAnswer::json(Json{{"data", false}, {"message", "unknown order"}});
        });
        // screen.alive comes from this object, so the screen counts as shown as long as page
        // lives, here until the end of the test.
        Lifetime page;
        ScreenHandle screen;
        screen.alive = page.token();
        QStringList calls;
        InAppPurchaseService::setGlobalGooglePlaySuccessCallback(
            [&](const ScreenHandle& context, ProviderContainer& container, const QString& tradeNo) {
                // Records whether the screen is still shown, whether the container is the bed's
                // own and not a copy, and which order was matched, so one string covers the three
                // arguments.
                calls << QStringLiteral("%1 %2 %3")
                             .arg(context.shown() ? "shown" : "gone",
                                  &container == &bed.container ? "ours" : "other", tradeNo);
            });
        // The service is created here without a screen. The recovery below passes one to the
        // factory, and the "shown" result proves that the existing service picks it up.
        bed.listening();
        // The recovery's list has no listener-made verification in the way: the panel verifies any number.
        bed.store->deliverAt(6s, {purchasedRecord(QStringLiteral("tx-1"), QStringLiteral("plan_month"))});
        TestRun<QList<QVariantMap>> run(
            InAppPurchaseService::instance(screen, bed.container).recoverUnverifiedOrders());
        bed.runToEnd(run);
        QCOMPARE(summary(run.value()), QStringList{"recovered tx-1 T-1 Successfully restored"});
        QCOMPARE(calls, QStringList{"shown ours T-1"});

        // A later purchase of the same flow: its own transaction id, and no action for an order never
        // matched.
        bed.store->deliverAt(bed.store->elapsed(),
                             {purchasedRecord(QStringLiteral("tx-9"), QStringLiteral("plan_month"))});
        QTRY_VERIFY(bodies.last().contains(QStringLiteral("tx-9")));
        // The order number matched by the recovery must not stick: this request has to carry tx-9,
        // not T-1.
        QVERIFY2(bodies.last().contains(QStringLiteral("\"trade_no\":\"tx-9\"")), qPrintable(bodies.last()));
        QCOMPARE(calls.size(), 1);

        // With the slot cleared, a new recovery match calls nothing.
        InAppPurchaseService::setGlobalGooglePlaySuccessCallback({});
        // Delivery times are absolute, so the 6 s are counted from now, where the second recovery
        // starts.
        bed.store->deliverAt(bed.store->elapsed() + 6s,
                             {purchasedRecord(QStringLiteral("tx-10"), QStringLiteral("plan_month"))});
        TestRun<QList<QVariantMap>> again(
            InAppPurchaseService::instance(screen, bed.container).recoverUnverifiedOrders());
        bed.runToEnd(again);
        // The fake panel still lists T-1 as unpaid, so it can be matched again; the record shows
        // the recovery worked although no callback was called.
        QCOMPARE(summary(again.value()), QStringList{"recovered tx-10 T-1 Successfully restored"});
        QCOMPARE(calls.size(), 1);
    }

    void receiptAndMatchingHelpers()
    {
        // The helpers need no store or panel, but the ages below are measured against a clock, so
        // virtual time keeps the border cases exact.
        ScopedVirtualTime time;
        // 30 days and 23 hours count as 30 whole days, the last valid age; recovery_data() shows
        // 31 days being refused.
        StorePurchase p
            = purchasedRecord(QStringLiteral("tx-1"), QStringLiteral("plan_month"), 30 * 24h + 23h);
        QVERIFY(InAppPurchaseService::_isValidPurchaseReceipt(p));
        // The receipt is otherwise valid, so the missing id alone must make it fail. The same goes
        // for the empty data two lines further on.
        p.transactionId.clear();
        QVERIFY(!InAppPurchaseService::_isValidPurchaseReceipt(p));
        p = purchasedRecord(QStringLiteral("tx-1"), QStringLiteral("plan_month"), 1h, QString());
        QVERIFY(!InAppPurchaseService::_isValidPurchaseReceipt(p));
        // No date, an empty one, one with a trailing letter and one with twenty digits, which is
        // more than a 64-bit integer holds. Each must give no time, not zero or a cut-off number.
        for (const QString& date :
             {QString(), QStringLiteral(""), QStringLiteral("12a"), QStringLiteral("99999999999999999999")}) {
            p.transactionDate = date.isNull() ? std::nullopt : std::optional(date);
            QVERIFY(!InAppPurchaseService::_getPurchaseTime(p));
        }
        // An empty list gives an empty result, which callers have to test before they use it.
        std::vector<Json> none;
        QVERIFY(!InAppPurchaseService::_findMatchingUnpaidOrder(none));
        // A created_at that is text must neither throw nor win. It sorts last, so the 45 minute
        // old order comes out although it stands second.
        std::vector<Json> orders{Json{{"trade_no", "old"}, {"created_at", "yesterday"}},
                                 unpaidOrder(QStringLiteral("new"), 45)};
        QCOMPARE(InAppPurchaseService::_findMatchingUnpaidOrder(orders)->value("trade_no", std::string()),
                 std::string("new"));
        // The list itself is sorted, newest first.
        QCOMPARE(orders.front().value("trade_no", std::string()), std::string("new"));
    }
};

// Runs with a QCoreApplication and no GUI, which is enough for event loop and network. The moc
// file has to be included because the Q_OBJECT class is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(StorePurchaseTest)
#include "store_purchase_test.moc"
