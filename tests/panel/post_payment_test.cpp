// The update after a reported payment against the fake panel in virtual time: the order polls, the import
// with and without a screen, the loading overlay, and the messages the user sees; the profiles are those of
// the real repository with the stand-in core, the subscription served on 127.0.0.1.
#include "core/async/first_event.h"
#include "core/async/real_work.h"
#include "core/router/root_navigator_key.h"
#include "features/panel/data/order_service.h"
#include "features/panel/data/panel_credentials.h"
#include "features/panel/data/subscription_service.h"
#include "features/panel/model/order.h"
#include "features/panel/service/post_payment_updater.h"
#include "features/panel/service/subscription.h"
#include "features/panel/views/components/dialog/global_loading_manager.h"
#include "features/profile/data/profile_data_providers.h"
#include "features/proxy/data/proxy_data_providers.h"
#include "fixtures/fake_profile_repository.h"
#include "fixtures/qml_test_helper.h"
#include "fixtures/real_profile_repository.h"
#include "fixtures/recording_analytics.h"
#include "fixtures/recording_proxy_repository.h"
#include "fixtures/shared_meta_types.h"
#include "fixtures/test_http_server.h"
#include "panel_test_app.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

using namespace zindle;
using namespace zindle::test;
using namespace std::chrono_literals;
using zindle::panel::SubscriptionOutcome;
using Json = nlohmann::ordered_json;
using Updater = zindle::PostPaymentUpdater;

namespace {

// The one order the tests pay for: status() puts it into the detail answers and report() hands it
// over unless a test names another trade number.
const QString kTradeNo = QStringLiteral("202612170001");
const QString payerEmail = QStringLiteral("buyer@example.com");

const QString paid = QStringLiteral("Payment successful");
const QString updated = QStringLiteral("Payment successful, subscription configuration has been updated");
const QString notUpdated
    = QStringLiteral("Payment successful, please refresh subscription configuration manually");
const QString importDone = QStringLiteral("Subscription Update Success");
const QString waiting = QStringLiteral("Waiting for payment confirmation...");
const QString timedOut = QStringLiteral("Payment timeout, please check order status or try again");
const QString cancelled = QStringLiteral("Order Cancelled Successfully");
const QString pleaseWait = QStringLiteral("Please wait, this may take a few seconds");

// Builds one order detail answer. The value is raw Json, so a test can send the number 3 or the
// text "3". The amount is in hundredths: 1250 reaches the purchase event as 12.5.
PanelAnswer status(const Json& value)
{
    return PanelAnswer::data(Json{{"trade_no", kTradeNo.toStdString()},
                                  {"status", value},
                                  {"plan_name", "Pro"},
                                  {"total_amount", 1250}});
}

// Turns status numbers into detail answers, one per read. In these tests 0 leaves the order open,
// 2 cancels it and 3 is paid, so {0, 0, 3} means paid at the third read.
QList<PanelAnswer> statuses(std::initializer_list<int> values)
{
    QList<PanelAnswer> answers;
    for (int v : values)
        answers << status(v);
    return answers;
}

// Also records the purchase events, with what they carry besides the currency (the analytics service's own).
class PurchaseAnalytics final : public RecordingAnalytics
{
public:
    QCoro::Task<> logPurchase(QString transactionId, QString itemId, QString itemName, double value,
                              QString paymentMethod) override
    {
        // The tests pick these entries out by the prefix "purchase " with its trailing space, so a
        // change to the start of this text breaks their counts. All five values go in through one
        // arg() call, which keeps a % in an item name from being taken for a placeholder.
        events << QStringLiteral(
                      "purchase transaction_id=%1 item_id=%2 item_name=%3 value=%4 payment_method=%5")
                      .arg(transactionId, itemId, itemName, QString::number(value), paymentMethod);
        co_return;
    }
};

// How a payment was reported.
enum class Entry { shopSheet, orderSheet, orderStore, shopWebPage, orderWebPage };

} // namespace

// Test data columns keep their values in QVariant, which needs the enum known as a metatype. The
// macro specialises a Qt template and so has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Entry)

class PostPaymentTest : public QObject
{
    Q_OBJECT

    RealProfileRepository store;
    // Serves the subscription itself, while the fake panel inside app only hands out its address.
    // Like store, it lives for the whole run, not for one test.
    TestHttpServer server;
    // Shared with the provider override in makeApp, which takes the pointer as it is at that
    // moment. A new repository therefore has to be assigned before makeApp runs.
    std::shared_ptr<RecordingProxyRepository> proxies;
    std::unique_ptr<PanelTestApp> app;
    std::unique_ptr<PurchaseAnalytics> analytics;
    std::unique_ptr<QmlTestHelper> qml;
    QQuickItem* root = nullptr;
    // The order detail answers, one per read; status 0 once they are used up.
    QList<PanelAnswer> details;
    // Index of the next entry of details; it stops moving once the list is used up, so it is not a
    // count of requests. Tests take that from the panel's countOf.
    int detailReads = 0;
    // Counts the calls of the shop page's callback, as orderRefreshes does for the orders page.
    // Together they show which page was told and how often.
    int shopRebuilds = 0;
    int orderRefreshes = 0;

    // Looked up anew at each call because makeApp replaces the container; a reference kept from
    // before would belong to the old app.
    Updater& updater() { return Updater::instance(*app->container); }

    // Builds a fresh app around the given profile repository. Token, users, subscribeUrl and
    // recorded messages belong to the app, so a test that calls this again has to sign in
    // afterwards.
    void makeApp(std::shared_ptr<ProfileRepository> repository)
    {
        // Ends the old app before the new one is built; the assignment alone would construct the
        // second while the first is still alive.
        app.reset();
        app = std::make_unique<PanelTestApp>(
            std::nullopt,
            std::vector<Override>{
                overrideWith(profileRepositoryProvider, std::move(repository)),
                proxyRepositoryProvider.overrideWithValue(std::shared_ptr<ProxyRepository>(proxies))});
        // A static setting, so it has to be pointed at each new app's panel, or requests would
        // still go to the previous one.
        HttpService::baseUrl = app->panel.baseUrl();
        detailReads = 0;
        // The handler looks at details when a request arrives, not now, so a test may fill the
        // list after makeApp as long as it does so before the read.
        app->panel.addRoute("GET", OrderService::detailPath, [this](const PanelRequest&) {
            return detailReads < details.size() ? details[detailReads++] : status(0);
        });
        updater().setPageCallback(Updater::Page::shop, [this] { ++shopRebuilds; });
        updater().setPageCallback(Updater::Page::orders, [this] { ++orderRefreshes; });
    }
    // Creates a user whose plan runs for another day (86400 s), then stores the token of a real
    // sign-in. Tests that want a different subscribeUrl have to set it after this call, which
    // overwrites it.
    void signIn()
    {
        app->panel.addUser(payerEmail, QStringLiteral("pw"),
                           Json{{"plan_id", 1}, {"expired_at", wallClockNow().toSecsSinceEpoch() + 86400}});
        app->panel.subscribeUrl = server.url(QStringLiteral("/sub?k=1"));
        await(storeToken(app->panel.signIn(payerEmail)));
    }
    // The address an imported profile is expected to keep: the panel's subscribeUrl with
    // "&flag=meta" added by the import. Comparing with it shows that the profile came from this
    // subscription.
    QString storedUrl() const { return server.url(QStringLiteral("/sub?k=1&flag=meta")); }
    // Reads the repository directly, past the app, and takes the first list its stream delivers.
    // Empty when there is no list or no profile in it is active. It looks at store only, so it
    // says nothing about a FakeProfileRepository.
    std::optional<ProfileEntity> activeProfile()
    {
        const auto list = await(firstEvent(store.repo->watchAll()));
        if (list)
            for (const ProfileEntity& p : *list)
                if (p.active())
                    return p;
        return std::nullopt;
    }

    // Moves virtual time on a second at a time, letting the requests, downloads and the core's work of each
    // second finish in real time first (however slow the machine), until done() holds; false when it still
    // does not after limit.
    template <typename Done> bool runUntil(Done done, std::chrono::seconds limit = 400s)
    {
        // done() is checked before the limit and before the clock moves. A condition that already
        // holds costs no virtual time, and one met in the last second still counts: with a limit
        // of 3 s there are four checks and three advances.
        for (std::chrono::seconds passed = 0s;; passed += 1s) {
            // Gives the event loop a turn so that work set off by the last advance has begun
            // before running work is counted; otherwise the count could be low simply because
            // nothing had started.
            QTest::qWait(15);
            // Requests whose answer waits for the clock are all that may still run.
            (void)QTest::qWaitFor(
                [this] {
                    // An answer delayed with after() is held until virtual time moves, and its
                    // request counts as running work until then. Waiting for zero would use up the
                    // full 10 s of real time at each step. The result is dropped because a slow
                    // step is not yet a failure; the limit decides that.
                    return RealWork::running()
                        <= app->panel.server().heldAnswerCount() + server.heldAnswerCount();
                },
                10000);
            if (done())
                return true;
            if (passed >= limit)
                return false;
            // Small steps keep the order of events: a timer due in this second and the requests it
            // sends are finished before later timers can fire. One long jump would let polls
            // overtake the answers they wait for.
            app->env.time->advance(1s);
        }
    }
    // Lets the given virtual time go by in full. The condition never holds, so runUntil can only
    // return false here and its result means nothing.
    void pass(std::chrono::seconds time)
    {
        runUntil([] { return false; }, time);
    }
    // Also true at once when no loop was ever started, so callers back it up with checks on reads
    // and messages.
    bool loopsEnd()
    {
        return runUntil([this] { return updater().runningLoops().isEmpty(); });
    }
    // Runs the quiet import directly, without a payment or a poll. It throws instead of using
    // QVERIFY, because that macro returns without a value and cannot stand in a function that has
    // to return one.
    SubscriptionOutcome quietImport(bool withUrlTest = false)
    {
        TestRun<SubscriptionOutcome> run(updater().backgroundImport(withUrlTest));
        if (!runUntil([&run] { return run.done(); }))
            throw std::runtime_error("the import did not end");
        return run.value();
    }
    // Tells the two kinds of import apart by their request: the quiet one asks with a query that
    // starts with "t=", the one with a screen does not. The counts for true and false add up to
    // all subscription reads.
    [[nodiscard]] int subscriptionReads(bool quiet) const
    {
        int n = 0;
        for (const PanelRequest& r : app->panel.requests())
            n += r.path == SubscriptionService::getSubscribePath && r.query.startsWith(u"t=") == quiet ? 1
                                                                                                       : 0;
        return n;
    }
    // A surface that has already closed.
    ScreenHandle closedScreen()
    {
        const ScreenHandle screen = app->screen();
        app->screenLife.end();
        return screen;
    }
    [[nodiscard]] bool overlayShown() const { return GlobalLoadingManager::instance().isShowing(); }
    // Puts up the overlay a payment surface would have left behind, so that a test can show that
    // the updater takes it away.
    void showPaymentOverlay() { GlobalLoadingManager::show(root, QStringLiteral("Paying")); }

    // Calls the updater the way each surface does. The sheet on the order page passes an Order
    // with only its trade number set, and the two order page variants with an Order or a web page
    // pass no container.
    void report(Entry entry, const ScreenHandle& screen, const QString& tradeNo = kTradeNo)
    {
        // Without a default branch the compiler can warn when a new Entry has no case here.
        switch (entry) {
        case Entry::shopSheet:
            updater()._handleGooglePlayPaymentSuccess(screen, *app->container, tradeNo);
            break;
        case Entry::orderSheet: {
            Order order;
            order.tradeNo = tradeNo;
            updater()._handleGooglePlayPaymentSuccess(screen, order);
            break;
        }
        case Entry::orderStore:
            updater()._handleGooglePlayPaymentSuccessWithTradeNo(screen, *app->container, tradeNo);
            break;
        case Entry::shopWebPage:
            updater()._handleWebViewPaymentSuccess(screen, *app->container, tradeNo);
            break;
        case Entry::orderWebPage:
            updater()._handleWebViewPaymentSuccessInOrderPage(screen, tradeNo);
            break;
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(store.init());
        // Answers any path and query with the same selector subscription, so the "flag=meta"
        // variant of the address is served too.
        server.setHandler([](const HttpRequestRecord&) { return HttpReplySpec::ok(selectorSubscription()); });
    }
    void init()
    {
        // The real repository outlives the single test. Without emptying it, a profile from an
        // earlier test could make activeProfile() succeed although nothing was imported.
        const auto list = await(firstEvent(store.repo->watchAll()));
        if (list)
            for (const ProfileEntity& p : *list)
                QVERIFY(await(store.repo->deleteById(p.id()).run()).has_value());
        analytics = std::make_unique<PurchaseAnalytics>();
        proxies = std::make_shared<RecordingProxyRepository>();
        // The one group the delay test can find. Its name is what paidWithoutScreen later expects
        // in urlTests.
        proxies->groups.add(ProxyGroupsResult(QList<ProxyGroupEntity>{{QStringLiteral("select")}}));
        details.clear();
        shopRebuilds = orderRefreshes = 0;
        // Has to follow the assignment of proxies, which it passes to the container. It also sets
        // detailReads back to 0, to match the cleared details.
        makeApp(store.repo);
        GlobalLoadingManager::setTraceSink([](const QString&) {});
        qml = std::make_unique<QmlTestHelper>();
        root = qobject_cast<QQuickItem*>(qml->loadData("import QtQuick\nItem {}"));
        QVERIFY(root);
        rootNavigatorKey().attach(root);
    }
    void cleanup()
    {
        // Runs after failed tests as well, so an overlay may still be up. It is removed before
        // qml, which holds the item it was shown on, and the key is detached first so that it does
        // not keep a destroyed item.
        rootNavigatorKey().detach(root);
        GlobalLoadingManager::forceCleanup();
        GlobalLoadingManager::setTraceSink({});
        qml.reset();
        app.reset();
        analytics.reset();
    }

    // Every variant with a screen: the order is paid at the first read, the import's own message comes first
    // and the loop's confirmation follows it; the page that asked is told.
    void paidAtFirstPoll_data()
    {
        QTest::addColumn<Entry>("entry");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<bool>("purchaseEvent");
        QTest::addColumn<bool>("shopPage");
        QTest::newRow("shop, payment sheet")
            << Entry::shopSheet << QStringList{paid, importDone, updated} << true << true;
        QTest::newRow("order page, payment sheet")
            << Entry::orderSheet << QStringList{paid, importDone, updated} << false << false;
        QTest::newRow("order page, store")
            << Entry::orderStore << QStringList{paid, importDone, updated} << false << false;
        QTest::newRow("shop, payment web page")
            << Entry::shopWebPage << QStringList{waiting, importDone, updated} << true << true;
        QTest::newRow("order page, payment web page")
            << Entry::orderWebPage << QStringList{waiting, importDone, updated} << false << false;
    }
    void paidAtFirstPoll()
    {
        QFETCH(Entry, entry);
        QFETCH(QStringList, messages);
        QFETCH(bool, purchaseEvent);
        QFETCH(bool, shopPage);
        signIn();
        details = statuses({3});
        showPaymentOverlay();

        report(entry, app->screen());
        QVERIFY(loopsEnd());

        QCOMPARE(app->messages, messages);
        // The last message is the confirmation, shown for 2 s. The other endings have their own
        // durations: 3 s when the import failed and 4 s for a cancelled order.
        QCOMPARE(app->looks.back(), std::pair(MessageTone::plain, std::chrono::milliseconds(2000)));
        QCOMPARE(app->panel.countOf("GET", OrderService::detailPath), 1);
        // With a screen the import must use the ordinary request once and the quiet one not at
        // all; a quiet read here would mean that the updater took the surface for closed.
        QCOMPARE(subscriptionReads(false), 1);
        QCOMPARE(subscriptionReads(true), 0);
        const auto active = activeProfile();
        QVERIFY(active && active->remote());
        QCOMPARE(active->remote()->url, storedUrl());
        QVERIFY(!overlayShown());
        QCOMPARE(shopRebuilds, shopPage ? 1 : 0);
        QCOMPARE(orderRefreshes, shopPage ? 0 : 1);
        // Only the shop variants log a purchase. The trade number serves as transaction and item
        // id, and the payment method reads "Google Play" for the web page too.
        const QStringList purchases = analytics->events.filter(QStringLiteral("purchase "));
        if (purchaseEvent)
            QCOMPARE(purchases,
                     QStringList{QStringLiteral("purchase transaction_id=%1 item_id=%1 item_name=Pro "
                                                "value=12.5 payment_method=Google Play")
                                     .arg(kTradeNo)});
        else
            QCOMPARE(purchases, QStringList());
        QVERIFY(updater().runningLoops().isEmpty());
    }

    // Without a shown surface: the overlay from the start, a quiet import through the subscription answer
    // with "?t=", no message and no purchase event; the order page's import is followed by the delay test.
    void paidWithoutScreen_data()
    {
        QTest::addColumn<Entry>("entry");
        QTest::addColumn<bool>("urlTest");
        QTest::newRow("shop") << Entry::shopSheet << false;
        QTest::newRow("order page") << Entry::orderStore << true;
    }
    void paidWithoutScreen()
    {
        QFETCH(Entry, entry);
        QFETCH(bool, urlTest);
        signIn();
        // The first read finds the order open, so the loop has to poll once more and the paid
        // status arrives with the overlay already up.
        details = statuses({0, 3});
        const ScreenHandle closed = closedScreen();

        report(entry, closed);
        // Checked before any time passes: the overlay has to come from the report call itself, not
        // from the first poll.
        QVERIFY(overlayShown());
        QCOMPARE(GlobalLoadingManager::instance().message(), std::optional(pleaseWait));
        QVERIFY(loopsEnd());

        QCOMPARE(app->messages, QStringList());
        QVERIFY(!overlayShown());
        QCOMPARE(app->panel.countOf("GET", OrderService::detailPath), 2);
        QCOMPARE(subscriptionReads(true), 1);
        QCOMPARE(subscriptionReads(false), 0);
        const auto active = activeProfile();
        QVERIFY(active && active->remote());
        QCOMPARE(active->remote()->url, storedUrl());
        QCOMPARE(analytics->count(QStringLiteral("purchase ")), 0);
        QCOMPARE(analytics->count(QStringLiteral("subscription_imported")), 0);
        // The delay test follows the import and may begin after the loop has ended. The same wait
        // serves the shop row, where it shows that no test comes late.
        pass(3s);
        QCOMPARE(proxies->urlTests, urlTest ? QStringList{QStringLiteral("select")} : QStringList());
    }

    // Twelve reads 5 s apart without a paid status: the time-out with a screen, only the overlay gone
    // without. Reads that fail or say nothing count as reads without result.
    void neverPaid_data()
    {
        QTest::addColumn<bool>("withScreen");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QList<PanelAnswer>>("answers");
        QTest::addColumn<int>("reads");
        QTest::newRow("unpaid, with screen") << true << true << QList<PanelAnswer>{} << 12;
        QTest::newRow("unpaid, without screen") << false << true << QList<PanelAnswer>{} << 12;
        // Without a token no request reaches the panel, yet the loop keeps its rhythm and ends
        // with the same time-out.
        QTest::newRow("no token") << true << false << QList<PanelAnswer>{} << 0;
        QList<PanelAnswer> withoutData, textStatus, refused, notAnObject;
        // One answer for each of the twelve reads. With fewer, the later reads would get the
        // route's plain status 0 and the row would no longer test its own kind of answer.
        for (int i = 0; i < 12; ++i) {
            withoutData << PanelAnswer::json(Json{{"message", "ok"}});
            // Text is not accepted as a status: "3" must not count as paid, although the number 3
            // would.
            textStatus << status("3");
            refused << PanelAnswer::refusal(500, QStringLiteral("订单不存在"));
            notAnObject << PanelAnswer::data(Json::array({3}));
        }
        QTest::newRow("answers without data") << true << true << withoutData << 12;
        QTest::newRow("status as text") << true << true << textStatus << 12;
        QTest::newRow("refused reads") << true << true << refused << 12;
        QTest::newRow("data not an object") << true << true << notAnObject << 12;
    }
    void neverPaid()
    {
        QFETCH(bool, withScreen);
        QFETCH(bool, signedIn);
        QFETCH(QList<PanelAnswer>, answers);
        QFETCH(int, reads);
        if (signedIn)
            signIn();
        details = answers;
        showPaymentOverlay();
        const ScreenHandle screen = withScreen ? app->screen() : closedScreen();
        const Clock::time_point start = app->env.time->now();

        report(Entry::orderStore, screen);
        QVERIFY(loopsEnd());

        QCOMPARE(app->panel.countOf("GET", OrderService::detailPath), reads);
        // A discovery that repeated failures set off may wait 5 s of its own.
        QVERIFY(app->env.time->countOf(Updater::pollInterval) >= 11);
        // Twelve reads have eleven gaps of 5 s, which makes 55 s. It is a lower bound because
        // other waits may add to it.
        QVERIFY(app->env.time->now() - start >= 55s);
        QCOMPARE(app->messages, (withScreen ? QStringList{paid, timedOut} : QStringList()));
        QVERIFY(!overlayShown());
        QCOMPARE(subscriptionReads(false) + subscriptionReads(true), 0);
        QCOMPARE(orderRefreshes, 0);
    }

    // A cancelled status ends the loop at that read: three reads, no import, no callback to the
    // shop, and the payment overlay removed.
    void cancelledWhilePolling()
    {
        signIn();
        details = statuses({0, 0, 2});
        showPaymentOverlay();

        report(Entry::shopSheet, app->screen());
        QVERIFY(loopsEnd());

        QCOMPARE(app->messages, (QStringList{paid, cancelled}));
        QCOMPARE(app->looks.back(), std::pair(MessageTone::plain, std::chrono::milliseconds(4000)));
        QVERIFY(!overlayShown());
        QCOMPARE(app->panel.countOf("GET", OrderService::detailPath), 3);
        QCOMPARE(subscriptionReads(false) + subscriptionReads(true), 0);
        QCOMPARE(shopRebuilds, 0);
    }

    // The payment web page tells only that it waits; success comes with the paid status.
    void webPageWaitsForThePaidStatus()
    {
        signIn();
        details = statuses({0, 0, 3});

        report(Entry::shopWebPage, app->screen());
        QVERIFY(overlayShown());
        // Stops in the middle of the loop, after two reads of an open order, to show that no
        // success message has appeared and the overlay still stands.
        QVERIFY(runUntil([this] { return app->panel.countOf("GET", OrderService::detailPath) == 2; }));
        QCOMPARE(app->messages, QStringList{waiting});
        QVERIFY(overlayShown());
        QVERIFY(loopsEnd());
        QCOMPARE(app->messages, (QStringList{waiting, importDone, updated}));
        QVERIFY(!overlayShown());
    }

    // The shop updates at once for an empty trade number; the web page without a trade number takes the
    // first order the panel lists, or updates at once when it lists none.
    void withoutTradeNumber_data()
    {
        QTest::addColumn<Entry>("entry");
        QTest::addColumn<Json>("orders");
        QTest::addColumn<int>("reads");
        QTest::addColumn<QStringList>("messages");
        QTest::newRow("shop, empty trade number")
            << Entry::shopSheet << Json::array() << 0 << QStringList{paid, importDone, updated};
        QTest::newRow("web page, no orders")
            << Entry::shopWebPage << Json::array() << 0 << QStringList{waiting, importDone};
        // The first order is open in the list and the second is paid. The updater has to poll the
        // first one by its own detail read, which says paid; a read for "older" would fail the
        // trade number check below.
        QTest::newRow("web page, first order")
            << Entry::shopWebPage
            << Json::array({Json{{"trade_no", kTradeNo.toStdString()}, {"status", 0}},
                            Json{{"trade_no", "older"}, {"status", 3}}})
            << 1 << QStringList{waiting, importDone, updated};
    }
    void withoutTradeNumber()
    {
        QFETCH(Entry, entry);
        QFETCH(Json, orders);
        QFETCH(int, reads);
        QFETCH(QStringList, messages);
        signIn();
        app->panel.orders = orders;
        details = statuses({3});

        report(entry, app->screen(), QString());
        // loopsEnd() would not do here. While the order list is still being fetched, or when the
        // update runs without a loop, there is no running loop although work remains. The
        // subscription read and the vanished overlay mark the real end.
        QVERIFY(runUntil([this] {
            return subscriptionReads(false) == 1 && updater().runningLoops().isEmpty() && !overlayShown();
        }));

        QCOMPARE(app->panel.countOf("GET", OrderService::detailPath), reads);
        for (const PanelRequest& r : app->panel.requests())
            if (r.path == OrderService::detailPath)
                QCOMPARE(r.queryValue(QStringLiteral("trade_no")), std::optional(kTradeNo));
        QCOMPARE(app->messages, messages);
        const auto active = activeProfile();
        QVERIFY(active && active->remote());
        // A purchase is logged just where an order was read: 0, 0 and 1 in the three rows, the
        // same numbers as the detail reads.
        QCOMPARE(analytics->count(QStringLiteral("purchase ")), reads);
    }

    // An import slower than the 10 s a poll waits: polling goes on, the next paid poll joins the import
    // instead of starting another, and one confirmation ends it.
    void slowUpdateIsNotStartedAgain_data()
    {
        QTest::addColumn<int>("answerAfter");
        QTest::addColumn<int>("reads");
        // The first paid read comes at 0 s and waits 10 s for the import; the next poll follows 5
        // s later, at 15 s. An answer after 12 s is there before that poll, one after 17 s is not,
        // and both need two reads.
        QTest::newRow("done before the next poll") << 12 << 2;
        QTest::newRow("still running at the next poll") << 17 << 2;
    }
    void slowUpdateIsNotStartedAgain()
    {
        QFETCH(int, answerAfter);
        QFETCH(int, reads);
        signIn();
        // More paid answers than needed, so a poll too many would also find the order paid and
        // could start a second import.
        details = statuses({3, 3, 3, 3});
        // Delays the subscription answer in virtual time; runUntil counts it as held and moves on.
        // It carries a plan_id and the valid address, so slowness is the only thing that differs
        // from a normal import.
        app->panel.script(
            "GET", SubscriptionService::getSubscribePath,
            PanelAnswer::data(Json{{"plan_id", 1}, {"subscribe_url", app->panel.subscribeUrl->toStdString()}})
                .after(std::chrono::seconds(answerAfter)));

        report(Entry::orderSheet, app->screen());
        QVERIFY(loopsEnd());

        QCOMPARE(subscriptionReads(false), 1);
        QCOMPARE(subscriptionReads(true), 0);
        QCOMPARE(app->panel.countOf("GET", OrderService::detailPath), reads);
        QCOMPARE(app->messages, (QStringList{paid, importDone, updated}));
        QCOMPARE(orderRefreshes, 1);
    }

    // The reporting surface closes before the paid status: the import still runs, quietly and without a
    // limit, and nothing is shown; with the page gone as well it still completes.
    void surfaceClosedBeforePaid_data()
    {
        QTest::addColumn<bool>("pageClosed");
        QTest::newRow("sheet closed") << false;
        QTest::newRow("sheet and shop closed") << true;
    }
    void surfaceClosedBeforePaid()
    {
        QFETCH(bool, pageClosed);
        signIn();
        details = statuses({0, 3});

        report(Entry::shopSheet, app->screen());
        QCOMPARE(app->messages, QStringList{paid});
        // Closed after the report and before the second read, which is the paid one. The updater
        // therefore has to look at the screen again when the status arrives, not rely on what it
        // saw at the start.
        app->screenLife.end();
        // An empty callback takes the shop page off the updater, as when the page is gone.
        if (pageClosed)
            updater().setPageCallback(Updater::Page::shop, {});
        QVERIFY(loopsEnd());

        QCOMPARE(app->messages, QStringList{paid});
        QCOMPARE(subscriptionReads(true), 1);
        QCOMPARE(subscriptionReads(false), 0);
        const auto active = activeProfile();
        QVERIFY(active && active->remote());
        QCOMPARE(active->remote()->url, storedUrl());
        QCOMPARE(shopRebuilds, pageClosed ? 0 : 1);
        // Logged even though the sheet has closed by now. This differs from paidWithoutScreen,
        // where the surface was already closed at the report and no purchase is logged.
        QCOMPARE(analytics->count(QStringLiteral("purchase ")), 1);
    }

    // The second report finds a loop for the same trade number and starts none of its own. Each
    // entry still shows its own payment message, hence paid twice, but reads, import, confirmation
    // and page refresh happen as for one.
    void twoEntriesForOneOrderShareOneLoop()
    {
        signIn();
        details = statuses({0, 3});

        report(Entry::orderSheet, app->screen());
        report(Entry::orderStore, app->screen());
        QCOMPARE(updater().runningLoops(), QStringList{kTradeNo});
        QVERIFY(loopsEnd());

        QCOMPARE(app->panel.countOf("GET", OrderService::detailPath), 2);
        QCOMPARE(subscriptionReads(false), 1);
        QCOMPARE(app->messages, (QStringList{paid, paid, importDone, updated}));
        QCOMPARE(orderRefreshes, 1);
    }

    // The import's real outcome decides the confirmation.
    void confirmationFollowsTheImport()
    {
        signIn();
        details = statuses({3});
        // Gives the address a scheme that cannot be downloaded, so the panel answers normally and
        // the import itself fails. It has to come after signIn(), which sets subscribeUrl.
        app->panel.subscribeUrl
            = server.url(QStringLiteral("/sub?k=1")).replace(QStringLiteral("http"), QStringLiteral("bogus"));

        report(Entry::shopSheet, app->screen());
        QVERIFY(loopsEnd());

        QCOMPARE(app->messages.size(), 3);
        QCOMPARE(app->messages.front(), paid);
        QVERIFY(app->messages[1].startsWith(QStringLiteral("Subscription Update Error")));
        QCOMPARE(app->messages.back(), notUpdated);
        QCOMPARE(app->looks.back(), std::pair(MessageTone::plain, std::chrono::milliseconds(3000)));
        QVERIFY(!activeProfile());
    }

    // The order page's sheet treats a missing trade number as an error, whereas the shop updates
    // at once for an empty one. Everything is checked without moving the clock, so the entry has
    // to fail within the call.
    void orderWithoutTradeNumberFailsTheEntry()
    {
        signIn();
        showPaymentOverlay();
        updater()._handleGooglePlayPaymentSuccess(app->screen(), Order{});
        QVERIFY(!overlayShown());
        QCOMPARE(app->messages,
                 QStringList{QStringLiteral("Payment succeeded, but the subscription could not be "
                                            "updated: Exception: The order has no trade number")});
        QVERIFY(updater().runningLoops().isEmpty());
    }

    // The overlay of a loop without a screen, in the smallest window, light and dark.
    void overlayReadsInTheSmallestWindow_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("light") << "light";
        QTest::newRow("dark") << "dark";
    }
    void overlayReadsInTheSmallestWindow()
    {
        QFETCH(QString, mode);
        QmlTestHelper view;
        // A page of its own with the theme's background, so the overlay is drawn over the colours
        // of the chosen mode. The Binding holds Theme.mode for as long as this view exists.
        auto* page = qobject_cast<QQuickItem*>(
            view.loadData("import QtQuick\nimport Zindle\nRectangle {\n    color: Theme.background\n"
                          "    Binding { target: Theme; property: \"mode\"; value: \""
                          + mode.toUtf8() + "\" }\n}"));
        QVERIFY(page);
        view.window()->resize(368, 568);
        // Resizing the window does not by itself resize the page, and the overlay is laid out over
        // the page.
        page->setSize(QSizeF(368, 568));
        // The overlay goes to the attached item, so the page takes the place of root before the
        // report. The swap is undone at the end because view is destroyed on return and cleanup()
        // detaches root.
        rootNavigatorKey().detach(root);
        rootNavigatorKey().attach(page);
        signIn();

        report(Entry::shopSheet, closedScreen());
        QVERIFY(overlayShown());
        QVERIFY(QTest::qWaitForWindowExposed(view.window()));
        QQuickItem* label
            = findItem(GlobalLoadingManager::instance().entry(), QStringLiteral("globalLoadingMessage"));
        QVERIFY(label && label->isVisible());
        QCOMPARE(shownAsWritten(label, pleaseWait), QString());
        // The label's rectangle is mapped to the scene and must lie wholly inside the window; a
        // message too long for one line has to wrap instead of running out.
        QVERIFY(QRectF(0, 0, 368, 568).contains(label->mapRectToScene(label->boundingRect())));
        QVERIFY2(view.warnings().isEmpty(), qPrintable(view.warnings().join(u'\n')));
        // Pictures are saved only when the variable names a directory; a normal run writes no
        // files.
        if (const QString dir = qEnvironmentVariable("ZINDLE_SCREENSHOT_DIR"); !dir.isEmpty())
            QVERIFY(view.window()->grabWindow().save(dir + QStringLiteral("/post-payment-overlay-") + mode
                                                     + QStringLiteral(".png")));
        rootNavigatorKey().detach(page);
        rootNavigatorKey().attach(root);
    }

    // The quiet import's two retry rules over one run counter.
    void quietImportRetries_data()
    {
        QTest::addColumn<QList<PanelAnswer>>("answers");
        QTest::addColumn<int>("reads");
        QTest::addColumn<bool>("imported");
        QTest::addColumn<QString>("failure");
        const Json noPlan{{"subscribe_url", "x"}};
        QList<PanelAnswer> withoutPlan, withoutData;
        // Six answers for five expected runs. A sixth run would use up the last one and show in
        // the count of reads; with only five scripted it would get the panel's regular answer and
        // import.
        for (int i = 0; i < 6; ++i) {
            withoutPlan << PanelAnswer::data(noPlan);
            withoutData << PanelAnswer::json(Json{{"data", nullptr}});
        }
        QTest::newRow("no plan_id: five runs")
            << withoutPlan << 5 << false << Updater::incompleteSubscriptionMessage;
        QTest::newRow("data null: five runs")
            << withoutData << 5 << false << Updater::incompleteSubscriptionMessage;
        // Two answers lack the plan. The third run finds the script used up, gets the panel's
        // regular answer for the signed-in user and imports.
        QTest::newRow("plan at the third run")
            << QList<PanelAnswer>{PanelAnswer::data(noPlan), PanelAnswer::data(noPlan)} << 3 << true
            << QString();
        QTest::newRow("data not an object") << QList<PanelAnswer>{PanelAnswer::data(Json::array())} << 1
                                            << false << QStringLiteral("not an object");
        QTest::newRow("refused: no retry")
            << QList<PanelAnswer>{PanelAnswer::refusal(500, QStringLiteral("busy"))} << 1 << false
            << QStringLiteral("500");
    }
    void quietImportRetries()
    {
        QFETCH(QList<PanelAnswer>, answers);
        QFETCH(int, reads);
        QFETCH(bool, imported);
        QFETCH(QString, failure);
        signIn();
        for (const PanelAnswer& a : answers)
            app->panel.script("GET", SubscriptionService::getSubscribePath, a);
        const Clock::time_point start = app->env.time->now();

        const SubscriptionOutcome outcome = quietImport();

        QCOMPARE(subscriptionReads(true), reads);
        QCOMPARE(outcome.kind == SubscriptionOutcome::Kind::imported, imported);
        QVERIFY2(outcome.errorText.contains(failure), qPrintable(outcome.errorText));
        const auto waited = app->env.time->now() - start;
        // One delay lies between two runs: five reads mean four delays, one read means none. The
        // upper bound of 10 s more shows that no further delay was slipped in.
        QVERIFY(waited >= (reads - 1) * Updater::missingDataRetryDelay);
        QVERIFY(waited < (reads - 1) * Updater::missingDataRetryDelay + 10s);
        QCOMPARE(bool(activeProfile()), imported);
        QCOMPARE(app->messages, QStringList());
    }

    // A configuration the core could not read yet is imported again 30 s later, twice at most, and not at all
    // once missing data used the first two runs.
    void quietImportRetriesAnUnreadableConfiguration_data()
    {
        QTest::addColumn<int>("runsWithoutPlan");
        QTest::addColumn<QString>("addFailure");
        QTest::addColumn<int>("adds");
        // Missing data and unreadable configurations share one run counter, and the second kind is
        // retried only up to the third run. So 0, 1 or 2 runs without a plan leave 3, 2 or 1
        // attempts to add the profile, three runs in each case.
        QTest::newRow("unreadable: three runs") << 0 << Updater::configFormatFailure << 3;
        QTest::newRow("after one run without plan") << 1 << Updater::configFormatFailure << 2;
        QTest::newRow("after two runs without plan") << 2 << Updater::configFormatFailure << 1;
        QTest::newRow("another failure: no retry") << 0 << QStringLiteral("disk full") << 1;
    }
    void quietImportRetriesAnUnreadableConfiguration()
    {
        QFETCH(int, runsWithoutPlan);
        QFETCH(QString, addFailure);
        QFETCH(int, adds);
        auto fake = std::make_shared<FakeProfileRepository>();
        fake->addFailure = ProfileFailure::invalidConfig(addFailure);
        // Replaces the app that init() built on the real repository, because the failure has to be
        // chosen here. signIn() and the scripted answers belong to the new app and so come after
        // it.
        makeApp(fake);
        signIn();
        for (int i = 0; i < runsWithoutPlan; ++i)
            app->panel.script("GET", SubscriptionService::getSubscribePath,
                              PanelAnswer::data(Json{{"subscribe_url", "x"}}));

        const SubscriptionOutcome outcome = quietImport(true);

        QCOMPARE(outcome.kind, SubscriptionOutcome::Kind::failed);
        QVERIFY2(outcome.errorText.contains(addFailure), qPrintable(outcome.errorText));
        QCOMPARE(fake->addedByUrl.size(), adds);
        QCOMPARE(subscriptionReads(true), runsWithoutPlan + adds);
        QCOMPARE(app->env.time->countOf(Updater::configFormatRetryDelay), adds - 1);
        // The delay test was asked for with true, but it follows a successful import only, so none
        // is recorded.
        QCOMPARE(proxies->urlTests, QStringList());
    }

    // The quiet import waits for an import that holds the account's profiles.
    void quietImportTakesTurnsWithOtherImports()
    {
        signIn();
        SerialQueue& guard = panel::Subscription::profileGuard(*app->container);
        const OneShot<> letGo;
        // Started before the import so that it takes the turn first; in the other order the import
        // would already hold the profiles and nothing would be tested.
        TestRun<bool> other(holdTurn(&guard, letGo));
        TestRun<SubscriptionOutcome> run(updater().backgroundImport(false));
        // Real time only, with the clock standing still: long enough for a subscription read to go
        // out if the import did not wait for its turn.
        QTest::qWait(50);
        QCOMPARE(subscriptionReads(true), 0);
        QVERIFY(!run.done());
        letGo.complete();
        QVERIFY(runUntil([&run] { return run.done(); }));
        QVERIFY(other.done());
        QCOMPARE(run.value().kind, SubscriptionOutcome::Kind::imported);
    }

private:
    // Takes a turn in the queue and keeps it until letGo completes. The Hold is a local of the
    // coroutine, so the turn is given back when the coroutine ends. letGo comes by value so that
    // the coroutine has its own handle across the suspension; the queue comes as a pointer and has
    // to outlive the run.
    static QCoro::Task<bool> holdTurn(SerialQueue* guard, OneShot<> letGo)
    {
        const SerialQueue::Hold hold = co_await guard->turn();
        co_await letGo;
        co_return hold.holds();
    }
};

// Creates the application object and runs the private slots, with init() and cleanup() around each
// data row. The moc include below is needed because the Q_OBJECT class is defined in this source
// file.
QTEST_MAIN(PostPaymentTest)

#include "post_payment_test.moc"
