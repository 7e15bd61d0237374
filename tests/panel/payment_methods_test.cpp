// The payment-methods sheet's rules and the payment flow against the fake panel in virtual time, with the
// real order-status poller and a recording browser.
#include "features/panel/data/order_service.h"
#include "features/panel/data/panel_credentials.h"
#include "features/panel/data/payment_service.h"
#include "features/panel/service/monitor_pay_status.h"
#include "features/panel/service/payment_flow.h"
#include "features/panel/views/components/dialog/payment_method_rules.h"
#include "features/panel/views/components/dialog/payment_methods_view_model.h"
#include "features/profile/data/profile_data_providers.h"
#include "features/proxy/data/proxy_data_providers.h"
#include "fixtures/real_profile_repository.h"
#include "fixtures/recording_analytics.h"
#include "fixtures/recording_launcher.h"
#include "fixtures/recording_proxy_repository.h"
#include "fixtures/shared_meta_types.h"
#include "fixtures/test_http_server.h"
#include "panel_test_app.h"

#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTest>

using namespace zindle;
using namespace zindle::test;
using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;
namespace pm = zindle::payment_methods;

namespace {

const QString buyerEmail = QStringLiteral("buyer@example.com");

// Records what a flow shows over the window: the overlay, and each dialog while it is open.
class RecordingSurface final : public PaymentSurface
{
public:
    // Only a reference to the app is kept, so the app must outlive the surface. FlowBed gets this
    // by declaring app before surface.
    explicit RecordingSurface(PanelTestApp& app)
        : m_app(app)
    { }
    ScreenHandle screen() override { return m_app.screen(); }
    // The overlay is a flag, not a counter: one hideLoading ends it however many times it was
    // shown. The texts stay in loadingTexts after it is hidden.
    void showLoading(const QString& message) override
    {
        loading = true;
        loadingTexts << message;
    }
    void hideLoading() override { loading = false; }
    // With no window it returns false and keeps neither the callback nor a count. Opening a dialog
    // that is already open replaces its callback and still raises the count in opened.
    bool openDialog(Dialog dialog, std::function<void(bool)> choice) override
    {
        if (!window)
            return false;
        open[dialog] = std::move(choice);
        ++opened[dialog];
        return true;
    }
    // Closing drops the callback without calling it, so only choose() ever reports a choice to the
    // flow.
    void closeDialog(Dialog dialog) override { open.erase(dialog); }

    [[nodiscard]] bool showing(Dialog dialog) const { return open.contains(dialog); }
    // Plays the user's button press. The dialog must be showing, because at() throws for one that
    // is not.
    void choose(Dialog dialog, bool keepWaiting)
    {
        // The callback is copied before the call. It may close its own dialog, which erases the
        // map entry, and a function must not be destroyed while it runs.
        auto choice = open.at(dialog);
        choice(keepWaiting);
    }

    bool window = true;
    bool loading = false;
    QStringList loadingTexts;
    // An entry exists exactly while its dialog shows; its value is what the buttons call, with
    // true for waiting on and false for cancelling.
    std::map<Dialog, std::function<void(bool)>> open;
    // Counts openings and is not lowered on closing, so a test can tell a dialog that stayed open
    // from one that was opened again.
    std::map<Dialog, int> opened;

private:
    PanelTestApp& m_app;
};

using Dialog = PaymentSurface::Dialog;

// Everything one payment flow needs: a fake panel, a recording browser and a recording surface.
// The member order matters, since surface is built from app and members are destroyed in reverse
// order.
struct FlowBed
{
    RecordingAnalytics analytics;
    PanelTestApp app;
    RecordingLauncher launcher;
    std::shared_ptr<RecordingSurface> surface = std::make_shared<RecordingSurface>(app);
    // Empty until order() runs. The helpers that ask about a flow or a poller look it up by this
    // number, so they need order() first.
    QString tradeNo;
    int successCalls = 0;

    // Points the process-wide base URL and launcher at this bed, so only one bed can be in use at
    // a time. The plan's id 1 is the plan_id that order() refers to.
    FlowBed()
    {
        HttpService::baseUrl = app.panel.baseUrl();
        UrlLauncher::setInstance(&launcher);
        app.panel.plans = Json::array({Json{{"id", 1}, {"name", "Pro"}, {"month_price", 1200}}});
    }
    ~FlowBed()
    {
        // Flows are kept in static state and would outlive the bed, so they are dropped while the
        // container, surface and launcher still exist. This also runs when a failed QVERIFY leaves
        // a test early.
        PaymentFlow::resetAll();
        // The launcher is a member and is about to be destroyed, so the global pointer to it must
        // be cleared first.
        UrlLauncher::setInstance(nullptr);
    }

    // Stores a token for a fresh account and waits until it is stored. Without this call a flow
    // ends with "Access token not found" before any checkout is sent.
    void signIn()
    {
        app.panel.addUser(buyerEmail, QStringLiteral("pw"));
        await(storeToken(app.panel.signIn(buyerEmail)));
    }
    // An unpaid order of the signed-in user.
    QString order()
    {
        tradeNo = QStringLiteral("2024000001");
        app.panel.orders.push_back(Json{{"trade_no", tradeNo.toStdString()},
                                        {"plan_id", 1},
                                        {"period", "month_price"},
                                        {"total_amount", 1200},
                                        {"status", 0}});
        return tradeNo;
    }
    // Changes only what the panel will answer. The flow learns of it at its next question, so a
    // test has to advance time to a poll or activate the window afterwards.
    void setStatus(int status)
    {
        for (auto& o : app.panel.orders)
            if (o["trade_no"] == tradeNo.toStdString())
                o["status"] = status;
    }

    // Starts a payment by card unless told otherwise. The result says only whether a flow was
    // started: false for an order whose payment already runs, while later failures arrive as
    // messages.
    bool start(Json method = Json{{"id", 7}, {"name", "Card"}, {"payment", "stripe"}},
               bool customSuccess = false)
    {
        PaymentFlowOrder o{.tradeNo = tradeNo.isEmpty() ? QStringLiteral("2024000001") : tradeNo,
                           .totalAmount = 12,
                           .period = QStringLiteral("month_price"),
                           .onPaymentSuccess = {}};
        if (customSuccess)
            o.onPaymentSuccess = [this](const ScreenHandle&) { ++successCalls; };
        // The overlay is already up when the flow gets the surface, so the tests can check that
        // the flow itself takes it down.
        surface->showLoading(QStringLiteral("Please wait"));
        return PaymentFlow::start(*app.container, std::move(o), surface, std::move(method), std::nullopt);
    }
    // Waits for done, moving virtual time over the client's retry waits and the flow's wait before the
    // browser.
    bool until(const std::function<bool()>& done, int ms = 10000)
    {
        // Two clocks are at work: ms limits the real time spent here, while the flow's own waits
        // move only when virtual time is advanced.
        VirtualTimeRecorder& time = *app.env.time;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < ms) {
            // Checked before time is advanced, so a condition that holds before the browser delay
            // has passed is seen and the delay is left pending.
            if (done())
                return true;
            if (time.hasPending(PaymentFlow::openDelay))
                time.advance(PaymentFlow::openDelay);
            // Waits in short slices. The slice also ends once the browser delay is pending,
            // because nothing further would happen until the next turn of the loop advances it.
            untilThroughRetries([&] { return done() || time.hasPending(PaymentFlow::openDelay); }, time, 100);
        }
        // One last look, for a condition that came true during the final slice.
        return done();
    }
    // True once the flow has left the list of running ones, whatever its outcome; the messages
    // tell which outcome it was.
    bool ended()
    {
        return until([this] { return !PaymentFlow::isRunning(tradeNo); });
    }
    // The flow has opened the page and its poller runs.
    bool monitoring()
    {
        // Both conditions are needed: a launched page alone does not show that the poller is
        // there, and advancing time by a poll interval before it exists would miss the tick.
        return until([this] {
            return !launcher.launched.isEmpty() && MonitorPayStatus::_activeInstances().contains(tradeNo);
        });
    }
    // Counts requests that reached the panel, so 0 proves the flow stopped before sending
    // anything.
    [[nodiscard]] int checkouts() const { return app.panel.countOf("POST", PaymentService::checkoutPath); }
    // Nothing is left of the payment: no overlay, no dialog, no running flow and no poller. The
    // poller has its own registry, so it is checked apart from the flow.
    [[nodiscard]] bool clean() const
    {
        return !surface->loading && surface->open.empty() && !PaymentFlow::isRunning(tradeNo)
            && !MonitorPayStatus::_activeInstances().contains(tradeNo);
    }
};

} // namespace

// Qt Test runs each private slot as a test. A slot ending in _data fills the table for the slot of
// the same name, which then runs once per row with a bed of its own where it needs one.
class PaymentMethodsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void methodList_data()
    {
        QTest::addColumn<Json>("panel");
        QTest::addColumn<QStringList>("shown");
        // An empty list from the panel falls back to the four defaults. A list whose entries are
        // all filtered out does not: it stays empty, as the stores row below shows.
        QTest::newRow("none from the panel: the defaults")
            << Json::array() << QStringList{"支付宝", "微信支付", "Stripe", "官方支付"};
        // Case and the _WAP ending do not make a new method, and the first entry wins: ids 1 and 2
        // leave one row named "Alipay".
        QTest::newRow("alipay and ALIPAY_WAP are one")
            << Json::array({Json{{"id", 1}, {"name", "Alipay"}, {"payment", "alipay"}},
                            Json{{"id", 2}, {"name", "Alipay WAP"}, {"payment", "ALIPAY_WAP"}}})
            << QStringList{"Alipay"};
        // Store methods are recognised in any case, by name or by payment: "gpay" goes because of
        // its name "GOOGLE Pay", "GooglePlayIAP" because of its payment.
        QTest::newRow("empty payments and the stores never show") << Json::array(
            {Json{{"id", 1}, {"name", "Nothing"}, {"payment", ""}}, Json{{"id", 2}, {"name", "No payment"}},
             Json{{"id", 3}, {"name", "GOOGLE Pay"}, {"payment", "gpay"}},
             Json{{"id", 4}, {"name", "apple"}, {"payment", "applepay"}},
             Json{{"id", 5}, {"name", "Store"}, {"payment", "GooglePlayIAP"}},
             Json{{"id", 6}, {"name", "Store 2"}, {"payment", "IAP"}}})
                                                                  << QStringList{};
        // Of the five entries only the last has a usable payment. Its name is null and "usdt" has
        // no built-in name, so the caller's fallback text is shown.
        QTest::newRow("odd entries are skipped") << Json::array(
            {Json(3), Json(nullptr), Json{{"id", 1}, {"payment", 5}}, Json{{"id", 2}, {"payment", nullptr}},
             Json{{"id", 3}, {"name", nullptr}, {"payment", "usdt"}}})
                                                 << QStringList{"Unknown payment method"};
        // A given name wins over the built-in one, but a name of blanks counts as missing: "   "
        // with "wechat_h5" becomes 微信支付.
        QTest::newRow("names trimmed, known payments named")
            << Json::array({Json{{"id", 1}, {"name", "  Stripe Card "}, {"payment", "stripe"}},
                            Json{{"id", 2}, {"payment", "PayPal"}}, Json{{"id", 3}, {"payment", "visa"}},
                            Json{{"id", 4}, {"name", "   "}, {"payment", "wechat_h5"}}})
            << QStringList{"Stripe Card", "PayPal", "信用卡", "微信支付"};
    }
    void methodList()
    {
        // Filtering and naming are tested together, in the order the sheet would list them; the
        // comparison therefore also fixes the order.
        QFETCH(Json, panel);
        QStringList names;
        for (const Json& m : pm::visibleMethods(panel))
            names << pm::paymentInfo(m, QStringLiteral("Unknown payment method")).name;
        QTEST(names, "shown");
    }

    void secondarySelection_data()
    {
        QTest::addColumn<Json>("method");
        QTest::addColumn<bool>("asks");
        QTest::addColumn<QStringList>("rows");
        // Asking takes two things at once: an aggregated method and more than one type. The rows
        // are the display names, so "wxpay" becomes "WeChat Pay".
        QTest::newRow("Alipay & WeChat with two types")
            << Json{{"name", "Alipay & WeChat"}, {"payment", "epay"}, {"payment_types", {"alipay", "wxpay"}}}
            << true << QStringList{"Alipay", "WeChat Pay"};
        QTest::newRow("a single type goes straight on")
            << Json{{"name", "Alipay & WeChat"}, {"payment", "epay"}, {"payment_types", {"alipay"}}} << false
            << QStringList{"Alipay"};
        // A type that is not text is kept and turned into text: the number 5 is listed as "5" and
        // counts towards the two types needed.
        QTest::newRow("Standard counts as aggregated")
            << Json{{"name", "Standard"}, {"payment", "epay"}, {"payment_types", {"usdc", 5}}} << true
            << QStringList{"USDC", "5"};
        // The name "Pay" says nothing here, the payment decides. Types with no known display name
        // are put in capitals, as "x" to "X".
        QTest::newRow("aggregated by its payment")
            << Json{{"name", "Pay"}, {"payment", "MiaoMiao"}, {"payment_types", {"usdt_trc20", "x"}}} << true
            << QStringList{"USDT (TRC20)", "X"};
        // Two types but no aggregated method: nothing is asked, though the types can still be
        // listed.
        QTest::newRow("not aggregated")
            << Json{{"name", "Epay"}, {"payment", "epay"}, {"payment_types", {"a", "b"}}} << false
            << QStringList{"A", "B"};
        // A plain string is not split into letters or taken as one type; it gives no types, so
        // there is nothing to ask.
        QTest::newRow("types not a list")
            << Json{{"name", "A & B"}, {"payment", "epay"}, {"payment_types", "ab"}} << false
            << QStringList{};
    }
    void secondarySelection()
    {
        QFETCH(Json, method);
        QTEST(pm::requiresSecondarySelection(method), "asks");
        QStringList rows;
        for (const QString& type : pm::paymentTypes(method))
            rows << pm::paymentTypeDisplayName(type);
        QTEST(rows, "rows");
    }

    void icons()
    {
        QCOMPARE(pm::paymentTypeIcon(QStringLiteral("alipay")).tile, QColor(0x16, 0x77, 0xFF));
        // wxpay does not contain "wechat": the grey tile.
        QCOMPARE(pm::paymentTypeIcon(QStringLiteral("wxpay")).tile, QColor(0x75, 0x75, 0x75));
        QCOMPARE(pm::paymentMethodIcon(QStringLiteral("WeChat")).tile, QColor(0x07, 0xC1, 0x60));
        // The match is on part of the payment, so "stripe_checkout" gets the stripe image.
        QCOMPARE(pm::paymentMethodIcon(QStringLiteral("stripe_checkout")).asset,
                 QStringLiteral("assets/images/payment_icons/stripe.svg"));
        // The list filters store methods out, yet they still resolve to an icon when asked for
        // directly.
        QCOMPARE(pm::paymentInfo(Json{{"payment", "iap"}}, {}).icon.glyph, pm::storeGlyph);
        // Looks the images up among the compiled-in resources, where a file left out of the build
        // would otherwise show only as a blank icon at run time.
        for (const char* name : {"stripe", "google_play", "apple_pay"})
            QVERIFY(QFile::exists(
                QStringLiteral(":/Zindle/assets/images/payment_icons/%1.svg").arg(QLatin1String(name))));
    }

    // The sheet's state: the selection, and Pay only with one.
    void viewModelSelection()
    {
        FlowBed bed;
        PaymentMethodsRequest request;
        request.tradeNo = QStringLiteral("1");
        PaymentMethodsViewModel vm(*bed.app.container, request, bed.surface, {}, {});
        // The request carries no methods, so these are the four defaults, with indexes 0 to 3.
        QCOMPARE(vm.methods()->rowCount(), 4);
        QVERIFY(!vm.hasSelection());
        QSignalSpy closed(&vm, &PaymentMethodsViewModel::closeRequested);
        vm.pay();
        // Pay without a selection must leave the sheet open and start nothing.
        QCOMPARE(closed.size(), 0);
        vm.selectPaymentMethod(2);
        QCOMPARE(vm.selectedPaymentMethod()->value("payment", std::string()), std::string("stripe"));
        // Index 9 lies outside 0 to 3 and is ignored; the earlier choice of 2 stays instead of
        // being cleared.
        vm.selectPaymentMethod(9);
        QCOMPARE(vm.selectedIndex(), 2);

        PaymentMethodsRequest none;
        // The only method is a store one. It is filtered out without a fallback to the defaults,
        // which leaves the sheet empty.
        none.paymentMethods = Json::array({Json{{"name", "Google Play"}, {"payment", "googleplay"}}});
        PaymentMethodsViewModel empty(*bed.app.container, none, bed.surface, {}, {});
        QVERIFY(empty.empty());
    }

    void checkout_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<PanelAnswer>("answer");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("checkouts");
        QTest::addColumn<bool>("paidAtOnce");
        const PanelAnswer none;
        // The missing token is found before the request is made, hence 0 checkouts.
        QTest::newRow("signed out") << false << none << "Access token not found" << 0 << false;
        // The message column is compared as a beginning, so the panel's own reason may follow the
        // colon.
        QTest::newRow("refused") << true << PanelAnswer::refusal(500, QStringLiteral("订单不存在或已支付"))
                                 << "Order submission failed: " << 1 << false;
        QTest::newRow("paid at once") << true << PanelAnswer::json(Json{{"type", -1}, {"data", true}})
                                      << "Payment successful" << 1 << true;
        // Type -1 means paid only together with data true; with false it counts as a malformed
        // answer and not as an unpaid order.
        QTest::newRow("-1 and false") << true << PanelAnswer::json(Json{{"type", -1}, {"data", false}})
                                      << "Payment response format is invalid, please try again" << 1 << false;
        // The type must be a number. The text "1" is refused even though the address beside it is
        // well formed.
        QTest::newRow("type as text")
            << true << PanelAnswer::json(Json{{"type", "1"}, {"data", "http://x.test/"}})
            << "Payment response format is invalid, please try again" << 1 << false;
        QTest::newRow("1 with a number")
            << true << PanelAnswer::json(Json{{"type", 1}, {"data", 5}})
            << "Payment response format is invalid, please try again" << 1 << false;
        // The panel client refuses an answer that is not an object.
        QTest::newRow("not an object")
            << true << PanelAnswer::json(Json::array({1, 2})) << "Order submission failed: " << 1 << false;
        // Absent data has a message of its own, apart from data of the wrong kind in the rows
        // above.
        QTest::newRow("no data") << true << PanelAnswer::json(Json{{"type", 1}})
                                 << "Payment response is empty, please try again" << 1 << false;
        // The empty message column means that the flow ends without saying anything.
        QTest::newRow("store purchase")
            << true << PanelAnswer::json(Json{{"type", 0}, {"data", Json::object()}}) << QString() << 1
            << false;
    }
    // Each answer ends the flow with its one message, no overlay, no dialog and no poller.
    void checkout()
    {
        QFETCH(bool, signedIn);
        QFETCH(PanelAnswer, answer);
        QFETCH(QString, message);
        FlowBed bed;
        if (signedIn)
            bed.signIn();
        bed.order();
        // A row whose answer is a bare 200 with no body scripts nothing, and the panel is left to
        // answer by itself.
        if (answer.status != 200 || !answer.body.isEmpty())
            bed.app.panel.script("POST", PaymentService::checkoutPath, answer);
        // True in every row, even signed out: the flow starts first and reports its failure later.
        QVERIFY(bed.start());
        QVERIFY(bed.ended());
        QVERIFY(bed.clean());
        QTEST(bed.checkouts(), "checkouts");
        QVERIFY(bed.launcher.launched.isEmpty());
        if (message.isEmpty())
            QCOMPARE(bed.app.messages, QStringList{});
        else
            QVERIFY2(!bed.app.messages.isEmpty() && bed.app.messages.first().startsWith(message),
                     qPrintable(bed.app.messages.join(u'|')));
        QFETCH(bool, paidAtOnce);
        // Tones are recorded beside the messages. No message leaves nothing recorded, read here as
        // plain; otherwise only payment at once is a success and all other rows are errors.
        QCOMPARE(bed.app.looks.isEmpty() ? MessageTone::plain : bed.app.looks.first().first,
                 message.isEmpty() ? MessageTone::plain
                     : paidAtOnce  ? MessageTone::success
                                   : MessageTone::error);
        // The numeric id 7 goes out as the text "7". When signed out there is no checkout request,
        // so the loop checks nothing.
        for (const PanelRequest& r : bed.app.panel.requests())
            if (r.path == PaymentService::checkoutPath) {
                QVERIFY(r.json()["method"] == Json("7"));
                QVERIFY(r.json()["callback_url"] == Json("zindle://payment/callback?trade_no=2024000001"));
            }
        // Flushes the background import the default success starts (no subscription URL: nothing to import).
        bed.until([&] { return bed.app.messages.size() >= (paidAtOnce ? 2 : 0); });
    }

    // A default method has no id: it checks out as the text "null".
    void defaultMethodSendsNull()
    {
        FlowBed bed;
        bed.signIn();
        bed.order();
        // The refusal ends the flow right after the checkout, so no browser or poller is involved;
        // only the body that was sent matters.
        bed.app.panel.script("POST", PaymentService::checkoutPath,
                             PanelAnswer::refusal(500, QStringLiteral("no")));
        QVERIFY(bed.start(pm::defaultMethods()[0]));
        QVERIFY(bed.ended());
        const auto& requests = bed.app.panel.requests();
        // The log also holds other requests, such as the sign-in, so the checkout is picked out by
        // its path.
        const auto it = std::find_if(requests.begin(), requests.end(), [](const PanelRequest& r) {
            return r.path == PaymentService::checkoutPath;
        });
        QVERIFY(it != requests.end());
        QVERIFY(it->json()["method"] == Json("null"));
    }

    void browser_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<bool>("opens");
        // An empty page means the panel answers the checkout with its own pay page; a given one is
        // scripted in its place.
        QTest::newRow("web page, opened") << QString() << true;
        QTest::newRow("launcher answers false") << QString() << false;
        QTest::newRow("a file URL") << QStringLiteral("file:///etc/passwd") << true;
        QTest::newRow("a mail URL") << QStringLiteral("mailto:pay@example.com") << true;
    }
    // Type 1: the processing dialog, the browser after 200 ms and the poller; a page that cannot be opened
    // ends it all with its message.
    void browser()
    {
        QFETCH(QString, page);
        QFETCH(bool, opens);
        FlowBed bed;
        bed.signIn();
        bed.order();
        bed.launcher.opens = opens;
        if (!page.isEmpty())
            bed.app.panel.script("POST", PaymentService::checkoutPath,
                                 PanelAnswer::json(Json{{"type", 1}, {"data", page.toStdString()}}));
        QVERIFY(bed.start());
        // Every row shows the dialog first, even those that fail, because the address is tried
        // only after the delay. until() sees the dialog before it advances that delay.
        QVERIFY(bed.until([&] { return bed.surface->showing(Dialog::processing); }));
        // The overlay gives way to the dialog.
        QVERIFY(!bed.surface->loading);
        // Only the first row gets a page open. Its flow is left running here, and the bed's
        // destructor ends it.
        if (page.isEmpty() && opens) {
            QVERIFY(bed.monitoring());
            QCOMPARE(bed.launcher.launched,
                     QList<QUrl>{QUrl(bed.app.panel.baseUrl() + QStringLiteral("/pay/2024000001"))});
            QVERIFY(bed.app.messages.isEmpty());
            QVERIFY(PaymentFlow::isRunning(bed.tradeNo));
            return;
        }
        QVERIFY(bed.ended());
        QVERIFY(bed.clean());
        QCOMPARE(bed.app.messages,
                 QStringList{QStringLiteral("Cannot open payment page, please check network connection")});
        // The launcher would have accepted these addresses, since opens is true for them. An empty
        // record shows that the flow refused file: and mailto: before asking it.
        if (!page.isEmpty())
            QVERIFY(bed.launcher.launched.isEmpty());
    }

    void monitoring_data()
    {
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QStringList>("messages");
        QTest::newRow("paid") << "paid" << QStringList{"Payment successful"};
        QTest::newRow("cancelled on the panel")
            << "cancelled" << QStringList{"Payment processing failed: Order payment failed or was cancelled"};
        QTest::newRow("1200 s") << "timeout"
                                << QStringList{"Payment timeout, please check order status or try again"};
        QTest::newRow("Cancel") << "cancel" << QStringList{};
        QTest::newRow("Continue Waiting, then paid")
            << "keep" << QStringList{"Processing payment, please wait...", "Payment successful"};
    }
    void monitoring()
    {
        QFETCH(QString, outcome);
        FlowBed bed;
        bed.signIn();
        bed.order();
        QVERIFY(bed.start());
        QVERIFY(bed.monitoring());
        VirtualTimeRecorder& time = *bed.app.env.time;
        // Status 3 is paid and 2 is cancelled. The flow hears of it at the next poll, one 10 s
        // step later.
        if (outcome == u"paid" || outcome == u"cancelled") {
            bed.setStatus(outcome == u"paid" ? 3 : 2);
            time.advance(10s);
        } else if (outcome == u"timeout") {
            // 121 steps of 10 s make 1210 s, just past the limit of 1200 s. The loop stops as soon
            // as the flow ends, so the spare step is used only if needed.
            for (int i = 0; i < 121 && PaymentFlow::isRunning(bed.tradeNo); ++i) {
                time.advance(10s);
                // Each poll is a real request to the fake panel, so its answer is awaited before
                // time moves on. Otherwise virtual time would run ahead of the answers. No poller
                // at all also ends the wait.
                bed.until([&] {
                    const auto poller = MonitorPayStatus::_activeInstances().value(bed.tradeNo);
                    return !poller || !poller->awaitingAnswer();
                });
            }
        } else if (outcome == u"cancel") {
            bed.surface->choose(Dialog::processing, false);
        } else {
            bed.surface->choose(Dialog::processing, true);
            // Waiting on keeps the processing dialog open and adds a message shown for 2 s; the
            // order is then paid as in the first row.
            QVERIFY(bed.surface->showing(Dialog::processing));
            QCOMPARE(bed.app.looks.last().second, 2000ms);
            bed.setStatus(3);
            time.advance(10s);
        }
        QVERIFY(bed.ended());
        QVERIFY(bed.clean());
        // The background import's own line after a success is another test's.
        QStringList messages;
        for (const QString& m : bed.app.messages)
            if (!m.startsWith(u"Payment successful, "))
                messages << m;
        QTEST(messages, "messages");
    }

    void resume_data()
    {
        QTest::addColumn<PanelAnswer>("answer");
        QTest::addColumn<bool>("running");
        QTest::addColumn<bool>("incomplete");
        QTest::addColumn<QString>("message");
        // Builds a detail answer in the panel's usual data wrapper, with only the status varying.
        auto order = [](const Json& status) {
            return PanelAnswer::data(Json{{"trade_no", "2024000001"}, {"status", status}});
        };
        QTest::newRow("0: the incomplete dialog") << order(0) << true << true << QString();
        QTest::newRow("3: paid") << order(3) << false << false << QStringLiteral("Payment successful");
        QTest::newRow("2: failed") << order(2) << false << false
                                   << QStringLiteral(
                                          "Payment processing failed: Order payment failed or was cancelled");
        // The status stands outside the data wrapper, so its 3 does not count as paid. Like a
        // failed request, it changes nothing: the flow goes on silently and leaves the matter to
        // the poller.
        QTest::newRow("no data") << PanelAnswer::json(Json{{"status", 3}}) << true << false << QString();
        QTest::newRow("a failure") << PanelAnswer::refusal(500, QStringLiteral("boom")) << true << false
                                   << QString();
    }
    void resume()
    {
        QFETCH(PanelAnswer, answer);
        QFETCH(bool, running);
        QFETCH(QString, message);
        FlowBed bed;
        bed.signIn();
        bed.order();
        QVERIFY(bed.start());
        QVERIFY(bed.monitoring());
        // Clears the log so that the detail requests counted below are those made after the
        // activation.
        bed.app.panel.clearLog();
        bed.app.panel.script("GET", OrderService::detailPath, answer);
        PaymentFlow::windowActivated();
        QVERIFY(bed.until([&] { return bed.app.panel.countOf("GET", OrderService::detailPath) >= 1; }));
        QVERIFY(bed.until([&] {
            return !PaymentFlow::isRunning(bed.tradeNo) || bed.surface->showing(Dialog::incomplete)
                || !bed.app.panel.requests().isEmpty();
        }));
        // The logged request shows only that the question arrived. Rows that expect no change have
        // nothing to wait for, so this leaves real time for the answer to be handled before they
        // are checked.
        QTest::qWait(50);
        bed.until([&] { return running == PaymentFlow::isRunning(bed.tradeNo); });
        QCOMPARE(PaymentFlow::isRunning(bed.tradeNo), running);
        QTEST(bed.surface->showing(Dialog::incomplete), "incomplete");
        if (message.isEmpty()) {
            QCOMPARE(bed.app.messages, QStringList{});
        } else {
            QVERIFY(!bed.app.messages.isEmpty());
            QCOMPARE(bed.app.messages.first(), message);
            QVERIFY(bed.clean());
        }
        if (bed.surface->showing(Dialog::incomplete)) {
            // A second activation while it shows: no second check, no second dialog.
            bed.app.env.time->advance(11s);
            PaymentFlow::windowActivated();
            QTest::qWait(20);
            QCOMPARE(bed.app.panel.countOf("GET", OrderService::detailPath), 2); // the poller's tick at 10 s
            QCOMPARE(bed.surface->opened[Dialog::incomplete], 1);
            // Cancel ends the flow and takes the processing dialog with it.
            bed.surface->choose(Dialog::incomplete, false);
            QVERIFY(bed.clean());
        }
    }

    // Two activations within 10 s ask once.
    void resumeAtMostEveryTenSeconds()
    {
        FlowBed bed;
        bed.signIn();
        bed.order();
        QVERIFY(bed.start());
        QVERIFY(bed.monitoring());
        bed.app.panel.clearLog();
        PaymentFlow::windowActivated();
        QVERIFY(bed.until([&] { return bed.surface->showing(Dialog::incomplete); }));
        // The dialog is dismissed so that it cannot be what stops the next check; only the time
        // limit is left to do that.
        bed.surface->choose(Dialog::incomplete, true);
        QVERIFY(!bed.surface->showing(Dialog::incomplete));
        bed.app.env.time->advance(5s);
        // 5 s after the first check: too early, so the count stays at 1.
        PaymentFlow::windowActivated();
        QTest::qWait(20);
        QCOMPARE(bed.app.panel.countOf("GET", OrderService::detailPath), 1);
        bed.app.env.time->advance(5s); // the poller's first tick
        QVERIFY(bed.until([&] { return bed.app.panel.countOf("GET", OrderService::detailPath) == 2; }));
        // Exactly 10 s after the first check another is allowed. The poller's own request a moment
        // ago does not restart the limit, so the count goes from 2 to 3.
        PaymentFlow::windowActivated();
        QVERIFY(bed.until([&] { return bed.app.panel.countOf("GET", OrderService::detailPath) == 3; }));
        QVERIFY(PaymentFlow::isRunning(bed.tradeNo));
    }

    // A second Pay of the same order while its payment runs starts nothing.
    void oneFlowPerOrder()
    {
        FlowBed bed;
        bed.signIn();
        bed.order();
        QVERIFY(bed.start());
        // Refused at once, before the first flow has got as far as the browser, so a double click
        // cannot send a second checkout.
        QVERIFY(!bed.start());
        QVERIFY(bed.monitoring());
        QCOMPARE(bed.checkouts(), 1);
        QCOMPARE(PaymentFlow::runningCount(), 1);
    }

    void backgroundUpdate_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        QTest::addColumn<std::chrono::milliseconds>("duration");
        QTest::newRow("nothing to import")
            << "none"
            << "Payment successful, please refresh subscription configuration manually"
            << std::chrono::milliseconds(3000);
        // This message is neutral because the import has not failed; it only outlasted the wait.
        QTest::newRow("slower than 30 s")
            << "slow"
            << "Payment successful, subscription configuration will be updated in the background"
            << std::chrono::milliseconds(3000);
        QTest::newRow("refused") << "refused"
                                 << "Payment successful, please refresh subscription configuration manually"
                                 << std::chrono::milliseconds(3000);
    }
    void backgroundUpdate()
    {
        QFETCH(QString, kind);
        FlowBed bed;
        bed.signIn();
        // The answer comes after 31 virtual seconds, 1 s beyond the 30 s the update waits before
        // it reports.
        if (kind == u"slow")
            bed.app.panel.script("GET", subscribePath,
                                 PanelAnswer::data(Json{{"subscribe_url", nullptr}}).after(31s));
        if (kind == u"refused")
            bed.app.panel.script("GET", subscribePath, PanelAnswer::refusal(500, QStringLiteral("down")));
        // The update is called directly, without an order or a flow, so the messages found can
        // come only from it.
        auto task = PaymentFlow::updateSubscriptionInBackground(bed.app.container.get(), bed.app.screen());
        if (kind == u"slow") {
            // The 30 s wait must be registered before time is advanced, or the step would pass
            // with nothing there to fire.
            QVERIFY(bed.until([&] { return bed.app.env.time->hasPending(30s); }));
            bed.app.env.time->advance(30s);
        }
        QVERIFY(bed.until(
            [&] { return bed.app.messages.filter(QStringLiteral("Payment successful, ")).size() == 1; }));
        const QStringList mine = bed.app.messages.filter(QStringLiteral("Payment successful, "));
        QTEST(mine.first(), "message");
        // Messages and looks are recorded in step, so the same index gives this message's
        // duration.
        const qsizetype at = bed.app.messages.indexOf(mine.first());
        QTEST(bed.app.looks[at].second, "duration");
        if (kind == u"slow") {
            // The import goes on and ends without a second message.
            bed.app.env.time->advance(2s);
            QTest::qWait(100);
        }
        QCOMPARE(bed.app.messages.filter(QStringLiteral("Payment successful, ")).size(), 1);
    }

    // A subscription the import takes: the message says it was updated, for a shorter while.
    void backgroundUpdateImported()
    {
        // Declared before the app, so the repository is still there while the app's container,
        // which uses it, is destroyed.
        RealProfileRepository store;
        QVERIFY(store.init());
        TestHttpServer server;
        server.setHandler([](const HttpRequestRecord&) { return HttpReplySpec::ok(selectorSubscription()); });
        auto proxies = std::make_shared<RecordingProxyRepository>();
        // FlowBed builds its app without overrides, so this test sets up its own: a real profile
        // store and a recording proxy repository.
        PanelTestApp app(std::nullopt,
                         std::vector<Override>{overrideWith(profileRepositoryProvider, store.repo),
                                               proxyRepositoryProvider.overrideWithValue(
                                                   std::shared_ptr<ProxyRepository>(proxies))});
        HttpService::baseUrl = app.panel.baseUrl();
        app.panel.addUser(buyerEmail, QStringLiteral("pw"));
        // The panel names this address as the account's subscription, which leads the import to
        // the local server.
        app.panel.subscribeUrl = server.url(QStringLiteral("/sub?k=1"));
        await(storeToken(app.panel.signIn(buyerEmail)));

        auto task = PaymentFlow::updateSubscriptionInBackground(app.container.get(), app.screen());
        QTRY_VERIFY_WITH_TIMEOUT(!app.messages.filter(QStringLiteral("Payment successful, ")).isEmpty(),
                                 10000);
        const QStringList mine = app.messages.filter(QStringLiteral("Payment successful, "));
        QCOMPARE(
            mine,
            QStringList{QStringLiteral("Payment successful, subscription configuration has been updated")});
        // 2 s, against 3 s for the messages that leave something open or to be done by hand.
        QCOMPARE(app.looks[app.messages.indexOf(mine.first())].second, std::chrono::milliseconds(2000));
        // One import fetches the subscription once, without a second download.
        QCOMPARE(server.requestCount(), 1);
    }

    // Pay, the browser gets the demo panel's page, its Pay marks the order paid, and the flow reports it.
    void endToEndThroughThePayPage()
    {
        FlowBed bed;
        bed.signIn();
        bed.order();
        QVERIFY(bed.start());
        QVERIFY(bed.monitoring());
        // The address the flow handed to the browser is used as it is, so the test follows the
        // same link a user would get.
        const QUrl page = bed.launcher.launched.first();
        QNetworkAccessManager net;
        QNetworkReply* shown = net.get(QNetworkRequest(page));
        QVERIFY(QTest::qWaitFor([&] { return shown->isFinished(); }, 10000));
        QVERIFY(shown->readAll().contains("<button type=\"submit\">Pay</button>"));
        QNetworkRequest post(page);
        post.setHeader(QNetworkRequest::ContentTypeHeader,
                       QStringLiteral("application/x-www-form-urlencoded"));
        // The same address shows the page on GET and takes the payment on POST. setStatus is not
        // used here: this request is what marks the order paid.
        QNetworkReply* paid = net.post(post, QByteArray());
        QVERIFY(QTest::qWaitFor([&] { return paid->isFinished(); }, 10000));
        QVERIFY(paid->readAll().contains("Paid."));
        // One poll interval, after which the poller finds the order paid and the flow ends.
        bed.app.env.time->advance(10s);
        QVERIFY(bed.ended());
        QVERIFY(bed.clean());
        QCOMPARE(bed.app.messages.first(), QStringLiteral("Payment successful"));
        // The import follows (the account has no subscription yet).
        QVERIFY(bed.until([&] { return bed.app.panel.countOf("GET", subscribePath) == 1; }));
        QVERIFY(bed.until([&] { return bed.app.messages.last().startsWith(u"Payment successful, "); }));
        // The replies are deleted here, after their last use and while their manager still exists.
        delete shown;
        delete paid;
    }
};

// Supplies main() with an application object, whose event loop the network calls and waits above
// depend on. The moc file is included below because the Q_OBJECT class is defined in this source
// file and not in a header.
QTEST_MAIN(PaymentMethodsTest)
#include "payment_methods_test.moc"
