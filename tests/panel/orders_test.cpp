/*
 * Drives the order page's model and the notices page's model without any view, against a fake
 * panel that serves orders and scripted answers. A test usually signs in, sets up what the panel
 * will return and only then creates the page, because creating an OrderPageModel already starts
 * the first fetch. Outcomes are read from the page's card maps, the shown messages and the
 * requests the panel has counted. Some rules are checked directly on the model's static helpers,
 * with orders parsed from JSON. The app and its clipboard are rebuilt for each test, while two
 * process-wide hooks have to be cleared by hand.
 */
#include "core/localization/app_locale.h"
#include "core/notification/message_area.h"
#include "core/utils/text_clipboard.h"
#include "features/panel/data/order_service.h"
#include "features/panel/data/panel_credentials.h"
#include "features/panel/notifier/currency_formatter.h"
#include "features/panel/service/in_app_purchase_service.h"
#include "features/panel/views/notice/notice_detail_page_model.h"
#include "features/panel/views/order/order_page_model.h"
#include "fixtures/fake_text_clipboard.h"
#include "fixtures/shared_meta_types.h"
#include "panel_test_app.h"

#include <QDateTime>
#include <QQuickItem>
#include <QTest>

using namespace zindle;
using namespace zindle::test;
using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

namespace {

// Registering and signing in must name the same account, so both calls in signedIn() take it from
// here.
const QString ordersEmail = QStringLiteral("me@example.com");
// Despite the wording, this text stands in for a missing amount, period, time or trade number too,
// not just for an unrecognised status.
const QString unknown = QStringLiteral("Unknown Status");

// Builds the order as raw JSON rather than as an Order, so a test can erase or replace a key
// before parsing and so imitate what a panel leaves out. The amount is in cents: the default 1990
// is shown as $19.90.
Json orderJson(const QString& tradeNo, qint64 status, double cents = 1990)
{
    // The inner pairs all begin with a string, which is what makes nlohmann build an object here
    // instead of an array of arrays.
    return Json{{"plan_id", 1},
                {"trade_no", tradeNo.toStdString()},
                {"total_amount", cents},
                {"period", "month_price"},
                {"status", status},
                {"created_at", 1700000000},
                {"plan", Json{{"id", 1}, {"name", "Basic"}}}};
}

Order orderOf(const Json& json)
{
    return Order::fromJson(json);
}

// The creation time is built from a local date and time, so the text expected in noticeCards(),
// 2024-03-05 09:07, does not depend on the time zone of the machine.
Notice notice(qint64 id, const QString& title, const QString& content = QStringLiteral("Body"))
{
    return Notice{.id = id,
                  .title = title,
                  .content = content,
                  .imgUrl = std::nullopt,
                  .createdAt = QDateTime(QDate(2024, 3, 5), QTime(9, 7)).toSecsSinceEpoch(),
                  .updatedAt = 0};
}

} // namespace

// The order page's rules and flows against the fake panel, and the notices page's model.
class OrdersTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<PanelTestApp> app;
    // Kept under its concrete type so that tests can read what was copied; the container gets the
    // same object as a plain TextClipboard.
    std::shared_ptr<FakeClipboard> clipboard;

    // Has to run before a page is created: the page's first fetch needs the stored token and ends
    // with an error without it.
    void signedIn()
    {
        app->panel.addUser(ordersEmail, QStringLiteral("pw"));
        await(storeToken(app->panel.signIn(ordersEmail)));
    }
    // Counts list requests that reached the panel, not answers the page has applied. A page that
    // was created and then refreshed once gives 2.
    int fetches() const { return app->panel.countOf("GET", OrderService::fetchPath); }
    // Gives an empty string when no message is current, so comparing with QString() checks that
    // nothing is shown.
    [[nodiscard]] QString shownMessage() const
    {
        const std::optional<SnackMessage> shown = app->container->read(messageAreaProvider)->current();
        return shown ? shown->text : QString();
    }
    // A load that has finished.
    static void loaded(OrderPageModel& page) { QTRY_VERIFY(!page.loading()); }

private Q_SLOTS:
    // Qt Test calls this before each test function and again before each data row, so no orders,
    // token or messages carry over between rows.
    void init()
    {
        clipboard = std::make_shared<FakeClipboard>();
        // The cast shares ownership instead of copying, so a write made through the provider is
        // visible in the clipboard member.
        app = std::make_unique<PanelTestApp>(std::nullopt,
                                             std::vector<Override>{textClipboardProvider.overrideWithValue(
                                                 std::static_pointer_cast<TextClipboard>(clipboard))});
    }
    void cleanup()
    {
        app.reset();
        // Both hooks are static and outlive the app, so a callback left here would reach the next
        // test. The opener set in paymentActions() also captures that test's locals by reference
        // and must not stay installed after it.
        InAppPurchaseService::setGlobalGooglePlaySuccessCallback({});
        OrderPageModel::setWebPageOpener({});
    }

    // Only 0, 2 and 3 have a text of their own; 1, 7 and a missing status fall back to the unknown
    // text in the muted tone. Only status 0 offers the actions.
    void statusTable_data()
    {
        QTest::addColumn<Json>("status");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("tone");
        QTest::addColumn<bool>("actions");
        QTest::newRow("0 unpaid") << Json(0) << "Unpaid" << int(OrderStatusTone::unpaid) << true;
        QTest::newRow("2 cancelled") << Json(2) << "Cancelled" << int(OrderStatusTone::muted) << false;
        QTest::newRow("3 paid") << Json(3) << "Paid" << int(OrderStatusTone::paid) << false;
        QTest::newRow("1") << Json(1) << unknown << int(OrderStatusTone::muted) << false;
        QTest::newRow("7") << Json(7) << unknown << int(OrderStatusTone::muted) << false;
        // A null Json is a marker for the test body, which then removes the key altogether instead
        // of sending a null.
        QTest::newRow("absent") << Json() << unknown << int(OrderStatusTone::muted) << false;
    }
    void statusTable()
    {
        QFETCH(Json, status);
        QFETCH(QString, text);
        QFETCH(int, tone);
        QFETCH(bool, actions);
        Json json = orderJson(QStringLiteral("T1"), 0);
        if (status.is_null())
            json.erase("status");
        else
            json["status"] = status;
        // The same JSON is checked twice: here through the static helpers, and below through a
        // real fetch, so the card cannot drift from the rules it is built on.
        const Order order = orderOf(json);
        QCOMPARE(OrderPageModel::_getOrderStatusText(order.status), text);
        QCOMPARE(int(OrderPageModel::_getStatusTone(order.status)), tone);
        QCOMPARE(OrderPageModel::_canPay(order), actions);

        signedIn();
        app->panel.orders = Json::array({json});
        OrderPageModel page(*app->container);
        loaded(page);
        const QVariantMap card = page.orders().first().toMap();
        QCOMPARE(card.value("statusText").toString(), text);
        QCOMPARE(card.value("unpaid").toBool(), actions);
    }

    // Every field the panel may leave out shows "Unknown Status" in its place; the card never goes blank.
    void missingFields_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("cardKey");
        QTest::newRow("amount") << "total_amount"
                                << "amount";
        QTest::newRow("period") << "period"
                                << "subtitle";
        QTest::newRow("time") << "created_at"
                              << "timeText";
        QTest::newRow("trade number") << "trade_no"
                                      << "tradeNoText";
    }
    void missingFields()
    {
        QFETCH(QString, field);
        QFETCH(QString, cardKey);
        signedIn();
        Json json = orderJson(QStringLiteral("T1"), 0);
        json.erase(field.toStdString());
        app->panel.orders = Json::array({json});
        OrderPageModel page(*app->container);
        loaded(page);
        // A missing field must not fail the parsing of the list, otherwise there would be no card
        // to look at below.
        QCOMPARE(page.loadError(), QString());
        const QVariantMap card = page.orders().first().toMap();
        QCOMPARE(card.value(cardKey).toString(), unknown);
        QCOMPARE(card.value("title").toString(), QStringLiteral("Basic"));
        // The payment sheet needs the trade number and the amount: Pay is off without either.
        const bool payable = field != u"total_amount" && field != u"trade_no";
        QCOMPARE(card.value("canPay").toBool(), payable);
        // The card's unpaid flag follows the status alone, so it stays true even in the rows where
        // canPay is false.
        QVERIFY(card.value("unpaid").toBool());
        const QVariantList rows = card.value("details").toList();
        QCOMPARE(rows.size(), 3);
        // The first detail row is the trade number, and it loses its copy action when there is no
        // number to copy.
        QCOMPARE(rows[0].toMap().value("copyable").toBool(), field != u"trade_no");
    }

    void formatting()
    {
        QCOMPARE(OrderPageModel::_formatPaymentCycle(std::nullopt), unknown);
        QCOMPARE(OrderPageModel::_formatPaymentCycle(QStringLiteral("month_price")),
                 QStringLiteral("Monthly"));
        QCOMPARE(OrderPageModel::_formatPaymentCycle(QStringLiteral("half_year_price")),
                 QStringLiteral("Half-yearly"));
        QCOMPARE(OrderPageModel::_formatPaymentCycle(QStringLiteral("onetime_price")),
                 QStringLiteral("One-time"));
        // This period key comes back unchanged, whereas a missing period becomes the unknown text.
        QCOMPARE(OrderPageModel::_formatPaymentCycle(QStringLiteral("reset_price")),
                 QStringLiteral("reset_price"));
        QCOMPARE(OrderPageModel::_formatTimestamp(std::nullopt), unknown);
        // The seconds are made from a local time and must come back as the same clock reading, so
        // the formatter has to work in local time as well.
        QCOMPARE(
            OrderPageModel::_formatTimestamp(QDateTime(QDate(2024, 3, 5), QTime(9, 7, 3)).toSecsSinceEpoch()),
            QStringLiteral("2024-03-05 09:07:03"));

        const auto formatter = app->container->read(currencyFormatterProvider);
        Order order = orderOf(orderJson(QStringLiteral("T1"), 0, 1990));
        // The order holds 1990 cents and the formatter takes whole currency units, so the helper
        // has to divide by 100 first. The next check pins the final text, which this one alone
        // would leave to the formatter.
        QCOMPARE(OrderPageModel::_orderAmount(order, *formatter), formatter->format(19.90));
        QCOMPARE(OrderPageModel::_orderAmount(order, *formatter), QStringLiteral("$19.90"));
        order.totalAmount.reset();
        QCOMPARE(OrderPageModel::_orderAmount(order, *formatter), unknown);
    }

    // English and zh-TW prefer their own name and fall back to the plain one when it is absent;
    // zh-CN uses the plain name. The spaces around that name in the first entry are there to show
    // the trimming.
    void planNames_data()
    {
        QTest::addColumn<Json>("plan");
        QTest::addColumn<AppLocale>("locale");
        QTest::addColumn<QString>("name"); // empty: none
        const Json all{{"id", 1}, {"name", " 基础 "}, {"name_en", "Basic"}, {"name_tw", "基礎"}};
        const Json base{{"id", 1}, {"name", "基础"}};
        QTest::newRow("en") << all << AppLocale::en << "Basic";
        QTest::newRow("zh-TW") << all << AppLocale::zhTw << "基礎";
        QTest::newRow("zh-CN trimmed") << all << AppLocale::zhCn << "基础";
        QTest::newRow("en falls back") << base << AppLocale::en << "基础";
        QTest::newRow("zh-TW falls back") << base << AppLocale::zhTw << "基础";
        // Three spaces trim down to nothing, which must count as having no name, just like an
        // order without a plan.
        QTest::newRow("blank") << Json{{"id", 1}, {"name", "   "}} << AppLocale::en << "";
        QTest::newRow("no plan") << Json() << AppLocale::en << "";
    }
    void planNames()
    {
        QFETCH(Json, plan);
        QFETCH(AppLocale, locale);
        QFETCH(QString, name);
        Json json = orderJson(QStringLiteral("T1"), 3);
        if (plan.is_null())
            json.erase("plan");
        else
            json["plan"] = plan;
        const std::optional<QString> shown = OrderPageModel::_orderPlanName(orderOf(json), locale);
        QCOMPARE(shown.value_or(QString()), name);
        // The line above treats a missing name and an empty one alike; this one insists that the
        // helper returns no value at all instead of an empty string.
        QCOMPARE(shown.has_value(), !name.isEmpty());
    }

    // Without a plan name the period is the title and nothing stands below it.
    void blankPlanNameMakesThePeriodTheTitle()
    {
        signedIn();
        Json json = orderJson(QStringLiteral("T1"), 3);
        json["plan"]["name"] = " ";
        json["period"] = "year_price";
        // The second order keeps its plan name, so one page shows that title and subtitle are
        // chosen per order: Yearly with nothing below it, then Basic with Monthly below.
        app->panel.orders = Json::array({json, orderJson(QStringLiteral("T2"), 3)});
        OrderPageModel page(*app->container);
        loaded(page);
        const QVariantMap blank = page.orders()[0].toMap();
        QCOMPARE(blank.value("title").toString(), QStringLiteral("Yearly"));
        QCOMPARE(blank.value("subtitle").toString(), QString());
        const QVariantMap named = page.orders()[1].toMap();
        QCOMPARE(named.value("title").toString(), QStringLiteral("Basic"));
        QCOMPARE(named.value("subtitle").toString(), QStringLiteral("Monthly"));
    }

    // An empty and an absent trade number differ in what they show, the empty text against the
    // unknown text, but neither can be copied.
    void detailRows_data()
    {
        QTest::addColumn<Json>("tradeNo");
        QTest::addColumn<bool>("copyable");
        QTest::newRow("present") << Json("2024000001") << true;
        QTest::newRow("empty") << Json("") << false;
        QTest::newRow("absent") << Json() << false;
    }
    void detailRows()
    {
        QFETCH(Json, tradeNo);
        QFETCH(bool, copyable);
        Json json = orderJson(QStringLiteral("T1"), 0);
        if (tradeNo.is_null())
            json.erase("trade_no");
        else
            json["trade_no"] = tradeNo;
        const QList<OrderDetailItem> rows = OrderPageModel::_detailItems(orderOf(json));
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows[0].label, QStringLiteral("Order Number"));
        QCOMPARE(rows[0].value,
                 tradeNo.is_null() ? unknown : QString::fromStdString(tradeNo.get<std::string>()));
        QCOMPARE(rows[0].copyable, copyable);
        // The tooltip and the copied message are filled in even for a row that cannot be copied,
        // so copyable is the flag to go by.
        QCOMPARE(rows[0].copyTooltip, QStringLiteral("Add To Clipboard"));
        QCOMPARE(rows[0].copiedMessage, std::optional(QStringLiteral("Order Number Copied")));
        QCOMPARE(rows[1].label, QStringLiteral("Order Time"));
        QVERIFY(!rows[1].copyable);
        QCOMPARE(rows[2].label, QStringLiteral("Payment Cycle"));
        QCOMPARE(rows[2].value, QStringLiteral("Monthly"));
        QVERIFY(!rows[2].copyable);
    }

    // The last argument of copy() is the row that asked for it. The clipboard is written either
    // way, but the message depends on that row still being there.
    void copyWritesTheClipboardAndSaysSoWhileShown()
    {
        OrderPageModel page(*app->container);
        auto row = std::make_unique<QQuickItem>();
        page.copy(QStringLiteral("2024000001"), QStringLiteral("Order Number Copied"), row.get());
        QCOMPARE(clipboard->content, std::optional(QStringLiteral("2024000001")));
        QCOMPARE(shownMessage(), QStringLiteral("Order Number Copied"));
        // Clears the first message; otherwise it would still be current when the second copy is
        // checked for showing none.
        app->container->read(messageAreaProvider)->clear();
        // A row that has gone copies and shows nothing.
        page.copy(QStringLiteral("2024000002"), QStringLiteral("Order Number Copied"), nullptr);
        QCOMPARE(clipboard->content, std::optional(QStringLiteral("2024000002")));
        QCOMPARE(shownMessage(), QString());
    }

    // The setup column is a keyword that fetch() turns into panel state. Data functions run before
    // init(), when there is no app to ask for its address, so the expected error carries %1 and is
    // completed in the test body.
    void fetch_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<int>("cards");
        QTest::addColumn<QString>("error");
        QTest::newRow("orders") << "orders" << 2 << "";
        QTest::newRow("empty") << "empty" << 0 << "";
        QTest::newRow("no token") << "no token" << 0 << "No access token found. Please log in again.";
        QTest::newRow("refused")
            << "refused" << 0
            << "Exception: Failed to fetch user orders: Exception: GET request to "
               "%1/api/v1/user/order/fetch failed: 500, {\"message\":\"busy\",\"errors\":{}}";
    }
    void fetch()
    {
        QFETCH(QString, setup);
        QFETCH(int, cards);
        QFETCH(QString, error);
        if (setup != u"no token")
            signedIn();
        if (setup == u"orders")
            app->panel.orders = Json::array({orderJson("A", 3), orderJson("B", 0)});
        if (setup == u"refused")
            app->panel.script("GET", OrderService::fetchPath, PanelAnswer::refusal(500, "busy"));
        // The token, the orders and the scripted refusal must all be in place by now, since this
        // line starts the fetch.
        OrderPageModel page(*app->container);
        // Without a token the fetch ends before it asks anything.
        if (setup != u"no token")
            QVERIFY(page.loading());
        loaded(page);
        QCOMPARE(page.orders().size(), cards);
        // The address is filled in only where there is a placeholder, because QString::arg() warns
        // when it finds none.
        QCOMPARE(page.loadError(), error.contains(u"%1") ? error.arg(app->panel.baseUrl()) : error);
        if (cards) {
            // In the panel's order.
            QCOMPARE(page.orderList()[0].tradeNo, std::optional(QStringLiteral("A")));
            QCOMPARE(page.orderList()[1].tradeNo, std::optional(QStringLiteral("B")));
        }
    }

    // A failed refresh shows the error and keeps the list for the next try.
    void failedRefreshKeepsTheList()
    {
        signedIn();
        app->panel.orders = Json::array({orderJson("A", 3)});
        OrderPageModel page(*app->container);
        loaded(page);
        // A scripted answer serves a single request. The first refresh gets this refusal, and the
        // second one gets the panel's ordinary orders again.
        app->panel.script("GET", OrderService::fetchPath, PanelAnswer::refusal(500, "busy"));
        page.refresh();
        QVERIFY(page.loading());
        loaded(page);
        QVERIFY(page.loadError().contains(QStringLiteral("busy")));
        // orderList() holds the parsed orders and orders() the card maps made for the view; both
        // must survive the failure.
        QCOMPARE(page.orderList().size(), 1);
        page.refresh();
        loaded(page);
        // A successful fetch also clears the error left by the one before it.
        QCOMPARE(page.loadError(), QString());
        QCOMPARE(page.orders().size(), 1);
    }

    // A pull while a fetch runs: the spinner shows and the later answer wins over an older one that comes
    // last.
    void latestFetchWins()
    {
        signedIn();
        // Scripted answers are handed out in the order they were queued. The first request gets
        // the old list, held back for 500 ms, and the second gets the new list at once, so the
        // answers arrive in reverse order.
        app->panel.script("GET", OrderService::fetchPath,
                          PanelAnswer::data(Json::array({orderJson("old", 3)})).after(500ms));
        app->panel.script("GET", OrderService::fetchPath,
                          PanelAnswer::data(Json::array({orderJson("new", 0)})));
        OrderPageModel page(*app->container);
        // The first request must have reached the panel before the refresh, so that it is the one
        // that takes the delayed answer.
        QTRY_COMPARE(fetches(), 1);
        page.refresh();
        QVERIFY(page.loading());
        QTRY_COMPARE(fetches(), 2);
        loaded(page);
        QCOMPARE(page.orderList().size(), 1);
        QCOMPARE(page.orderList()[0].tradeNo, std::optional(QStringLiteral("new")));
        // The delay runs on the test's own clock, which moves only when told to, so the old answer
        // is released here and not earlier.
        app->env.time->advance(500ms);
        // Waiting for a condition cannot prove that nothing happens, so the event loop gets real
        // time to deliver the old answer before the list is checked again.
        QTest::qWait(100);
        QVERIFY(!page.loading());
        QCOMPARE(page.orderList()[0].tradeNo, std::optional(QStringLiteral("new")));
    }

    // Cancel asks nothing: the order is cancelled at once, the message shows and the list is fetched again.
    void cancelCancelsAndRefreshes()
    {
        signedIn();
        app->panel.orders = Json::array({orderJson("A", 0)});
        OrderPageModel page(*app->container);
        loaded(page);
        auto card = std::make_unique<QQuickItem>();
        // The first argument is the position in the list, here the only order. The card is kept
        // alive in a local so that it is still there when the message is due.
        page.cancelOrder(0, card.get());
        // One fetch comes from creating the page and the second from the successful cancel.
        QTRY_COMPARE(fetches(), 2);
        QCOMPARE(shownMessage(), QStringLiteral("Order Cancelled Successfully"));
        const QList<PanelRequest> sent = app->panel.requests();
        const auto cancel = std::find_if(sent.begin(), sent.end(), [](const PanelRequest& r) {
            return r.path == OrderService::cancelPath;
        });
        QVERIFY(cancel != sent.end());
        QCOMPARE(cancel->json().value("trade_no", std::string()), std::string("A"));
        // The count above only says that the second request arrived. The new status can be read
        // once its answer has been applied, hence this wait.
        loaded(page);
        QCOMPARE(page.orderList()[0].status, std::optional<qint64>(Order::cancelled));
    }

    void refusedCancelKeepsTheList()
    {
        signedIn();
        app->panel.orders = Json::array({orderJson("A", 0)});
        app->panel.script("POST", OrderService::cancelPath, PanelAnswer::refusal(500, "busy"));
        OrderPageModel page(*app->container);
        loaded(page);
        auto card = std::make_unique<QQuickItem>();
        page.cancelOrder(0, card.get());
        QTRY_COMPARE(shownMessage(), QStringLiteral("Order Cancellation Failed"));
        // Leaves time for a wrong second fetch to show up; the count must stay at the one made
        // when the page was created.
        QTest::qWait(50);
        QCOMPARE(fetches(), 1);
        QCOMPARE(page.orderList()[0].status, std::optional<qint64>(Order::unpaid));
    }

    void cancelWithoutTradeNumberFails()
    {
        signedIn();
        Json json = orderJson("A", 0);
        json.erase("trade_no");
        // Calls the helper directly and runs it to its end, so the result can be checked along
        // with the message.
        const bool cancelled = app->env.finish(OrderPageModel::_cancelOrder(app->screen(), orderOf(json)));
        QVERIFY(!cancelled);
        QCOMPARE(app->messages, QStringList{"Order Cancellation Failed"});
        // The helper gives up before it sends anything, so the panel must not have seen a cancel
        // request.
        QCOMPARE(app->panel.countOf("POST", OrderService::cancelPath), 0);
    }

    // Without a stored token the actions say so; the overlay of Pay goes again.
    void actionsWithoutToken()
    {
        // signedIn() is left out on purpose here, so both actions run with no token stored.
        const Order order = orderOf(orderJson("A", 0));
        QVERIFY(!app->env.finish(OrderPageModel::_cancelOrder(app->screen(), order)));
        QStringList overlay;
        OrderPageModel::Overlay recorder{[&] { overlay << "show"; }, [&] { overlay << "hide"; }};
        QVERIFY(!app->env.finish(OrderPageModel::_loadPaymentRequest(app->screen(), order, recorder)));
        // Two equal messages are expected, one from cancelling and one from paying.
        QCOMPARE(app->messages,
                 QStringList(2, QStringLiteral("No access token found. Please log in again.")));
        // Paying shows the overlay and must hide it again on this early exit too. Exactly one pair
        // is expected, since cancelling takes no overlay.
        QCOMPARE(overlay, (QStringList{"show", "hide"}));
    }

    void payLoadsTheMethodsForTheSheet()
    {
        signedIn();
        app->panel.paymentMethods
            = Json::array({Json{{"id", 1}, {"name", "Alipay"}, {"payment", "AlipayF2F"}}});
        Json json = orderJson("A", 0, 1990);
        json["period"] = "quarter_price";
        QStringList overlay;
        // Overlay is a pair of callbacks, and this one only logs them, so the list shows both that
        // they ran and in which order.
        OrderPageModel::Overlay recorder{[&] { overlay << "show"; }, [&] { overlay << "hide"; }};
        const std::optional<PaymentMethodsRequest> request
            = app->env.finish(OrderPageModel::_loadPaymentRequest(app->screen(), orderOf(json), recorder));
        QVERIFY(request);
        QCOMPARE(request->tradeNo, QStringLiteral("A"));
        // The request carries currency units, not cents: 1990 becomes 19.9.
        QCOMPARE(request->totalAmount, 19.9);
        QCOMPARE(request->period, std::optional(QStringLiteral("quarter_price")));
        // The methods must be passed on unchanged. Comparing the dumped text also covers the order
        // of the keys, which ordered_json keeps.
        QCOMPARE(QString::fromStdString(request->paymentMethods.dump()),
                 QString::fromStdString(app->panel.paymentMethods.dump()));
        QVERIFY(!request->closeParentSheet);
        QCOMPARE(overlay, (QStringList{"show", "hide"}));
        QCOMPARE(app->messages, QStringList());
    }

    void failingMethodsSayPaymentError()
    {
        signedIn();
        app->panel.script("GET", QStringLiteral("/api/v1/user/order/getPaymentMethod"),
                          PanelAnswer::refusal(500, "busy"));
        QStringList overlay;
        OrderPageModel::Overlay recorder{[&] { overlay << "show"; }, [&] { overlay << "hide"; }};
        QVERIFY(!app->env.finish(
            OrderPageModel::_loadPaymentRequest(app->screen(), orderOf(orderJson("A", 0)), recorder)));
        QCOMPARE(app->messages.size(), 1);
        // The message contains the panel's address, which varies, so only the fixed beginning and
        // the panel's own reason are checked. The second argument prints the actual text on
        // failure.
        QVERIFY2(app->messages[0].startsWith(QStringLiteral("Payment error: Exception: GET request to ")),
                 qPrintable(app->messages[0]));
        QVERIFY(app->messages[0].contains(QStringLiteral("busy")));
        QCOMPARE(overlay, (QStringList{"show", "hide"}));
    }

    // The card leaves the screen while the methods load: no sheet, no message, and no overlay left behind.
    void cardGoneMidPayLeavesNoOverlay()
    {
        signedIn();
        // The answer itself is a success, so an empty result below can only come from the card
        // being gone. The delay keeps the load waiting until the test moves the clock.
        app->panel.script("GET", QStringLiteral("/api/v1/user/order/getPaymentMethod"),
                          PanelAnswer::data(Json::array()).after(300ms));
        QStringList overlay;
        OrderPageModel::Overlay recorder{[&] { overlay << "show"; }, [&] { overlay << "hide"; }};
        // Starts the load without waiting for it, unlike env.finish(), so the test can act while
        // it is still under way.
        TestRun<std::optional<PaymentMethodsRequest>> run(
            OrderPageModel::_loadPaymentRequest(app->screen(), orderOf(orderJson("A", 0)), recorder));
        // The screen may end only after the request is out; ending it sooner would test a load
        // that had not yet got that far.
        QTRY_COMPARE(app->panel.countOf("GET", QStringLiteral("/api/v1/user/order/getPaymentMethod")), 1);
        app->screenLife.end();
        app->env.time->advance(300ms);
        QTRY_VERIFY(run.done());
        QVERIFY(!run.value());
        QCOMPARE(overlay, (QStringList{"show", "hide"}));
        QCOMPARE(app->messages, QStringList());
    }

    void paymentActions()
    {
        const Order order = orderOf(orderJson("A", 0));
        PaymentMethodsRequest request;
        // Fills the three callbacks of an existing request in place. They need the order for its
        // trade number and the container for the opener.
        OrderPageModel::_attachPaymentActions(request, order, *app->container, app->screen());
        QVERIFY(request.onPaymentSuccess);
        QVERIFY(request.onGooglePlaySuccess);
        QVERIFY(request.onWebPagePayment);
        // The payment sheet's success goes to the order page's post-payment entry.
        request.onPaymentSuccess(app->screen());
        // The web-page action opens the payment web page with the URL and the order's trade number.
        QStringList opened;
        std::function<void(std::optional<QString>)> paid;
        // Replaces the real opener with a recorder. It notes whether the container it was given is
        // this app's own and keeps the callback that reports the payment, so the test can call it
        // later.
        OrderPageModel::setWebPageOpener([&](ProviderContainer& ref, const QString& url,
                                             const QString& tradeNo,
                                             std::function<void(std::optional<QString>)> onPaid) {
            opened << QStringLiteral("%1 %2 %3")
                          .arg(&ref == app->container.get() ? "ours" : "other", url, tradeNo);
            paid = std::move(onPaid);
        });
        request.onWebPagePayment(QStringLiteral("https://pay.example/A"));
        // The address comes from the call just made, while the trailing A is the trade number
        // taken from the order.
        QCOMPARE(opened, QStringList{"ours https://pay.example/A A"});
        QVERIFY(paid);
        paid(QStringLiteral("A"));
    }

    // The page holds the store's success action from its creation to its disposal, whoever set it meanwhile.
    void storeSuccessActionFollowsThePage()
    {
        // Starts from an empty hook, so the action found below must have been set by creating the
        // page.
        InAppPurchaseService::setGlobalGooglePlaySuccessCallback({});
        auto page = std::make_unique<OrderPageModel>(*app->container);
        const InAppPurchaseService::SuccessAction action
            = InAppPurchaseService::globalGooglePlaySuccessCallback();
        QVERIFY(action);
        // A verified purchase reaches the order page's entry, which runs on by itself.
        action(app->screen(), *app->container, QStringLiteral("A"));
        // Puts a foreign callback in place of the page's own. Destroying the page must clear the
        // hook all the same, so it clears without checking who set it.
        InAppPurchaseService::setGlobalGooglePlaySuccessCallback(
            [](const ScreenHandle&, ProviderContainer&, const QString&) {});
        page.reset();
        QVERIFY(!InAppPurchaseService::globalGooglePlaySuccessCallback());
    }

    // Cards appear only for the NoticeList route with a QList<Notice> as extra. A missing extra, a
    // list of another type or the Notice route gives none, even when that route is handed a valid
    // list.
    void notices_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<QVariant>("extra");
        QTest::addColumn<QStringList>("titles");
        const QList<Notice> three{notice(1, "First"), notice(2, "Second"), notice(3, "Third")};
        QTest::newRow("one") << "NoticeList" << QVariant::fromValue(QList<Notice>{notice(1, "Only")})
                             << QStringList{"Only"};
        QTest::newRow("three in order")
            << "NoticeList" << QVariant::fromValue(three) << QStringList{"First", "Second", "Third"};
        QTest::newRow("empty list") << "NoticeList" << QVariant::fromValue(QList<Notice>()) << QStringList();
        QTest::newRow("no extra") << "NoticeList" << QVariant() << QStringList();
        // A QVariantList of strings is a different type from QList<Notice>, so it must be ignored
        // and not converted.
        QTest::newRow("another type")
            << "NoticeList" << QVariant(QVariantList{QStringLiteral("First")}) << QStringList();
        QTest::newRow("/notice") << "Notice" << QVariant() << QStringList();
        QTest::newRow("/notice with a list") << "Notice" << QVariant::fromValue(three) << QStringList();
    }
    void notices()
    {
        QFETCH(QString, route);
        QFETCH(QVariant, extra);
        QFETCH(QStringList, titles);
        NoticeDetailPageModel page;
        page.setRouteName(route);
        page.setExtra(extra);
        // found() must agree with the list: it is false whenever there is no card to show,
        // including for an empty list on the right route.
        QCOMPARE(page.found(), !titles.isEmpty());
        QStringList shown;
        for (const QVariant& card : page.notices())
            shown << card.toMap().value("title").toString();
        QCOMPARE(shown, titles);
    }

    void noticeCards()
    {
        NoticeDetailPageModel page;
        page.setRouteName(QStringLiteral("NoticeList"));
        // The title and the content both hold markup, and the card must carry them unaltered,
        // neither escaped nor stripped. The date is shown to the minute, without the seconds that
        // order times have.
        page.setExtra(QVariant::fromValue(
            QList<Notice>{notice(1, "<b>x</b>", "<img src=\"http://127.0.0.1:9/a.png\">")}));
        const QVariantMap card = page.notices().first().toMap();
        QCOMPARE(card.value("title").toString(), QStringLiteral("<b>x</b>"));
        QCOMPARE(card.value("content").toString(), QStringLiteral("<img src=\"http://127.0.0.1:9/a.png\">"));
        QCOMPARE(card.value("dateText").toString(), QStringLiteral("2024-03-05 09:07"));
    }
};

// Supplies main() and runs the private slots as tests. The class with Q_OBJECT is defined in a
// source file, so its moc output has to be included after it.
QTEST_MAIN(OrdersTest)
#include "orders_test.moc"
