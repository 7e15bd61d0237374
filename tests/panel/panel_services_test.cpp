/*
 * Runs the panel's services against a fake HTTP panel and checks both sides of each call: the
 * request that goes out and the result or failure that comes back. The table test turns each
 * service call into a function yielding a text, so calls with different result types fit one
 * table; it scripts one answer, runs the call and compares the recorded request. Later tests use
 * the fake's own accounts, orders and tickets instead of scripted answers, or read through
 * providers. The base URL, the secure store and the device id sources are global, so init sets
 * them for every test.
 */
#include "core/preferences/secure_store.h"
#include "features/panel/data/auth_service.h"
#include "features/panel/data/balance_service.h"
#include "features/panel/data/coupon_service.h"
#include "features/panel/data/invite_code_service.h"
#include "features/panel/data/notice_service.h"
#include "features/panel/data/order_service.h"
#include "features/panel/data/panel_credentials.h"
#include "features/panel/data/payment_service.h"
#include "features/panel/data/plan_service.h"
#include "features/panel/data/purchase_service.h"
#include "features/panel/data/subscription_service.h"
#include "features/panel/data/ticket_service.h"
#include "features/panel/data/user_service.h"
#include "features/panel/notifier/auth_provider.h"
#include "features/panel/notifier/invite_codes_provider.h"
#include "features/panel/views/user_info/user_info_view_model.h"
#include "fixtures/fake_secret_backend.h"
#include "fixtures/log_capture.h"
#include "fixtures/shared_meta_types.h"
#include "panel_test_support.h"
#include "utils/device_id_manager.h"

#include <functional>

using namespace zindle;
using namespace zindle::test;
using Json = nlohmann::ordered_json;
using Operation = std::function<QCoro::Task<QString>()>;

// Lets a table row carry a whole service call as a column value.
Q_DECLARE_METATYPE(Operation)

namespace {

// init stores this same token, so calls that take a token and calls that read the stored one send
// the same header.
const QString token = QStringLiteral("tok-1");

// The text overloads describe results for comparison. A plain const char* would choose this
// overload, because a pointer converts to bool before it converts to QString, so texts have to be
// passed as QString.
QString text(bool v)
{
    return v ? QStringLiteral("true") : QStringLiteral("false");
}
// The compact dump keeps keys in their order of insertion, so the expected texts in the rows
// depend on key order too.
QString text(const Json& v)
{
    return QString::fromStdString(v.dump());
}
QString text(const QString& v)
{
    return v;
}
QString text(const UserInfo& u)
{
    return QStringLiteral("user ") + u.email;
}
QString text(const Ticket& t)
{
    return text(t.toJson());
}
// Shows the id and month price of each plan in list order. A plan without a price shows -1, so
// {"id":2,"month_price":990} and {"id":1} give "plans 2=9.9,1=-1".
QString text(const QList<Plan>& plans)
{
    QStringList ids;
    for (const Plan& p : plans)
        ids << QString::number(p.id) + u'=' + QString::number(p.monthPrice.value_or(-1));
    return QStringLiteral("plans ") + ids.join(u',');
}
QString text(const QList<Order>& orders)
{
    QStringList ids;
    for (const Order& o : orders)
        ids << o.tradeNo.value_or(QStringLiteral("?"));
    return QStringLiteral("orders ") + ids.join(u',');
}
QString text(const QList<InviteCode>& codes)
{
    QStringList ids;
    for (const InviteCode& c : codes)
        ids << c.code;
    return QStringLiteral("codes ") + ids.join(u',');
}
// An empty list leaves just the word and its space, which is why some rows expect "notices " with
// a trailing space.
QString text(const QList<Notice>& notices)
{
    QStringList ids;
    for (const Notice& n : notices)
        ids << n.title;
    return QStringLiteral("notices ") + ids.join(u',');
}
QString text(const QList<Ticket>& tickets)
{
    QStringList ids;
    for (const Ticket& t : tickets)
        ids << QString::number(t.id);
    return QStringLiteral("tickets ") + ids.join(u',');
}

// Stands after the plain overloads because a template finds by ordinary lookup just what is
// declared before it, and argument-dependent lookup does not search this unnamed namespace.
template <typename T> QString text(const std::optional<T>& v)
{
    return v ? text(*v) : QStringLiteral("none");
}

// Runs one operation on a fresh service and describes its result.
template <typename S, typename F> QCoro::Task<QString> call(F operation)
{
    // The service is a local of the coroutine, so it stays alive while the operation is suspended.
    // The operation is taken by value for the same reason.
    S service;
    const auto result = co_await operation(service);
    co_return text(result);
}

// Wraps a call on a service so that it can be started more than once: every start copies the
// operation and makes a new service, so no state passes between runs through the service object.
template <typename S, typename F> Operation op(F operation)
{
    return [operation] { return call<S>(operation); };
}

// The body the fake sends with a refusal, as it appears in failure texts: "boom" gives
// {"message":"boom","errors":{}}.
QString refusalBody(const QString& message)
{
    return text(Json{{"message", message.toStdString()}, {"errors", Json::object()}});
}

} // namespace

class PanelServicesTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<PanelTestEnvironment> env;
    std::unique_ptr<FakePanel> panel;
    std::shared_ptr<FakeSecretBackend> backend;
    std::shared_ptr<SecureStore> secure;
    // The id the sign-in requests are expected to carry; it takes the place of "{device}" in the
    // expected bodies.
    QString deviceId;

    // The result, or "failed: " and the failure's text with the base URL as "{base}".
    QString outcome(const Operation& operation)
    {
        // finish runs the task to its end. The fake's address is known only at run time, so it is
        // replaced by a mark that the rows can spell out. Exceptions other than PanelException are
        // not caught and fail the test.
        try {
            return env->finish(operation());
        } catch (const PanelException& e) {
            return QStringLiteral("failed: ") + e.text().replace(panel->baseUrl(), QStringLiteral("{base}"));
        }
    }

private Q_SLOTS:
    void init()
    {
        env = std::make_unique<PanelTestEnvironment>();
        panel = std::make_unique<FakePanel>();
        // The services build their addresses from this static value, so it must point at the fake
        // before any request.
        HttpService::baseUrl = panel->baseUrl();
        backend = std::make_shared<FakeSecretBackend>();
        secure = std::make_shared<SecureStore>(backend);
        await(secure->load());
        PanelSettings::replaceSecureStore(secure);
        // Must follow the installation of the store, because storeToken writes to the store that
        // PanelSettings holds.
        await(storeToken(token));
        auto prefs = env->prefs;
        // Fixed sources make the device id independent of the machine that runs the test. The
        // lambda holds its own copy of prefs and does not reach through the fixture.
        DeviceIdManager::setSources(
            DeviceIdManager::Sources{[] { return QStringLiteral("machine-1"); }, [prefs] { return prefs; },
                                     [] { return QStringLiteral("1"); }, QStringLiteral("linux")});
        deviceId = await(DeviceIdManager::getConsistentDeviceId());
    }
    void cleanup()
    {
        // The sources set by init are global and hold this test's preferences, so the platform's
        // own are put back before the environment goes.
        DeviceIdManager::setSources(DeviceIdManager::platformSources());
        PanelSettings::replaceSecureStore(nullptr);
        panel.reset();
        env.reset();
    }

    // One row per operation and per rule of its result: what goes out and what comes back.
    void operations_data()
    {
        QTest::addColumn<Operation>("operation");
        QTest::addColumn<PanelAnswer>("answer");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("authorization"); // "" : none sent
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("result");

        // The two helpers differ in what they wrap: data puts its value under the "data" key,
        // while answer sends the object as the whole body, which is how rows leave "data" out.
        const auto data = [](const Json& d) { return PanelAnswer::data(d); };
        const auto answer = [](const Json& a) { return PanelAnswer::json(a); };
        const PanelAnswer signIn = data(Json{{"token", "T"}, {"auth_data", "A"}});
        const QString signInText = R"({"data":{"token":"T","auth_data":"A"}})";
        const QString refused500 = refusalBody(QStringLiteral("boom"));

        // A token is stored at this point, yet the header must be absent: the sign-in calls do not
        // use the stored one.
        QTest::newRow("login: no Authorization")
            << op<AuthService>([](AuthService& s) { return s.login("a@b.c", "pw"); }) << signIn << "POST"
            << "/api/v1/passport/auth/login"
            << ""
            << R"({"email":"a@b.c","password":"pw","device_id":"{device}"})" << signInText;
        // The empty invite code is sent as an empty text; in createOrder below, an empty coupon is
        // left out of the body instead.
        QTest::newRow("register: codes as given")
            << op<AuthService>([](AuthService& s) { return s.registerAccount("a@b.c", "pw", "", "123"); })
            << signIn << "POST"
            << "/api/v1/passport/auth/register"
            << ""
            << R"({"email":"a@b.c","password":"pw","invite_code":"","email_code":"123","device_id":"{device}"})"
            << signInText;
        // Unlike login and register, this request carries no device id. The result is the whole
        // answer and not just its data.
        QTest::newRow("resetPassword")
            << op<AuthService>([](AuthService& s) { return s.resetPassword("a@b.c", "pw", "123"); })
            << data(true) << "POST"
            << "/api/v1/passport/auth/forget"
            << ""
            << R"({"email":"a@b.c","password":"pw","email_code":"123"})"
            << R"({"data":true})";
        QTest::newRow("sendVerificationCode")
            << op<AuthService>([](AuthService& s) { return s.sendVerificationCode("a@b.c"); }) << data(true)
            << "POST"
            << "/api/v1/passport/comm/sendEmailVerify"
            << ""
            << R"({"email":"a@b.c"})"
            << R"({"data":true})";
        // The failure text holds the method, address, status and body of the refused request, in
        // that order.
        QTest::newRow("login refused")
            << op<AuthService>([](AuthService& s) { return s.login("a@b.c", "pw"); })
            << PanelAnswer::refusal(500, "boom") << "POST"
            << "/api/v1/passport/auth/login"
            << ""
            << R"({"email":"a@b.c","password":"pw","device_id":"{device}"})"
            << "failed: Exception: POST request to {base}/api/v1/passport/auth/login failed: 500, "
                + refused500;

        QTest::newRow("fetchUserInfo")
            << op<UserService>([](UserService& s) { return s.fetchUserInfo(token); })
            << data(Json{{"email", "a@b.c"}}) << "GET"
            << "/api/v1/user/info" << token << ""
            << "user a@b.c";
        // With no data at all the service fails with its own text, while data of a wrong type, in
        // the next row, fails in the record's conversion.
        QTest::newRow("fetchUserInfo without data")
            << op<UserService>([](UserService& s) { return s.fetchUserInfo(token); })
            << answer(Json{{"message", "x"}}) << "GET"
            << "/api/v1/user/info" << token << ""
            << "failed: Exception: Failed to retrieve user info";
        QTest::newRow("fetchUserInfo with data not an object")
            << op<UserService>([](UserService& s) { return s.fetchUserInfo(token); }) << data("x") << "GET"
            << "/api/v1/user/info" << token << ""
            << "failed: FormatException: UserInfo is not a JSON object";
        // Just a JSON true counts as success here. The number 1 gives false, and a refusal by the
        // panel also gives false instead of a failure.
        const Operation change
            = op<UserService>([](UserService& s) { return s.changePassword(token, "old", "new"); });
        const QString changeBody = R"({"old_password":"old","new_password":"new"})";
        QTest::newRow("changePassword true")
            << change << data(true) << "POST"
            << "/api/v1/user/changePassword" << token << changeBody << "true";
        QTest::newRow("changePassword data 1")
            << change << data(1) << "POST"
            << "/api/v1/user/changePassword" << token << changeBody << "false";
        QTest::newRow("changePassword refused")
            << change << PanelAnswer::refusal(500, "boom") << "POST"
            << "/api/v1/user/changePassword" << token << changeBody << "false";
        // The presence of "data" decides and not its value: null is still a valid token, while an
        // answer without the key and a 403 both give false.
        const Operation validate = op<UserService>([](UserService& s) { return s.validateToken(token); });
        QTest::newRow("validateToken data null") << validate << data(nullptr) << "GET"
                                                 << "/api/v1/user/getSubscribe" << token << ""
                                                 << "true";
        QTest::newRow("validateToken without data") << validate << answer(Json::object()) << "GET"
                                                    << "/api/v1/user/getSubscribe" << token << ""
                                                    << "false";
        QTest::newRow("validateToken 403") << validate << PanelAnswer::refusal(403, "no") << "GET"
                                           << "/api/v1/user/getSubscribe" << token << ""
                                           << "false";

        // The list keeps the panel's order, with plan 2 before plan 1, and prices are already
        // divided: 990 shows as 9.9.
        const Operation plans = op<PlanService>([](PlanService& s) { return s.fetchPlanData(token); });
        QTest::newRow("fetchPlanData")
            << plans << data(Json::array({Json{{"id", 2}, {"month_price", 990}}, Json{{"id", 1}}})) << "GET"
            << "/api/v1/user/plan/fetch" << token << ""
            << "plans 2=9.9,1=-1";
        QTest::newRow("fetchPlanData data object")
            << plans << data(Json::object()) << "GET"
            << "/api/v1/user/plan/fetch" << token << ""
            << "failed: FormatException: plans: \"data\" is not a list";
        // One bad item fails the whole list; the notices below skip such an item instead.
        QTest::newRow("fetchPlanData item not an object")
            << plans << data(Json::array({1})) << "GET"
            << "/api/v1/user/plan/fetch" << token << ""
            << "failed: FormatException: Plan is not a JSON object";

        QTest::newRow("getOrderDetails")
            << op<OrderService>([](OrderService& s) { return s.getOrderDetails("2024000001", token); })
            << data(Json{{"status", 0}}) << "GET"
            << "/api/v1/user/order/detail?trade_no=2024000001" << token << ""
            << R"({"data":{"status":0}})";
        // The number goes into the query, where a raw & would end the parameter and a raw # the
        // whole query. The three signs must therefore arrive as %26, %23 and %25.
        QTest::newRow("getOrderDetails encodes the trade number")
            << op<OrderService>([](OrderService& s) { return s.getOrderDetails("a&b#c%", token); })
            << data(Json{{"status", 0}}) << "GET"
            << "/api/v1/user/order/detail?trade_no=a%26b%23c%25" << token << ""
            << R"({"data":{"status":0}})";
        const Operation orders = op<OrderService>([](OrderService& s) { return s.fetchUserOrders(token); });
        QTest::newRow("fetchUserOrders")
            << orders << data(Json::array({Json{{"trade_no", "T1"}}, Json{{"trade_no", "T2"}}})) << "GET"
            << "/api/v1/user/order/fetch" << token << ""
            << "orders T1,T2";
        // The prefix stands twice because the failure for missing data already carries it, and the
        // service adds it again to failures that pass through. The panel's own message comes last.
        QTest::newRow("fetchUserOrders without data")
            << orders << answer(Json{{"message", "nope"}}) << "GET"
            << "/api/v1/user/order/fetch" << token << ""
            << "failed: Exception: Failed to fetch user orders: Exception: Failed to fetch user orders: nope";
        // Without a message from the panel the text ends in "Unknown error".
        QTest::newRow("fetchUserOrders without data or message")
            << orders << answer(Json::object()) << "GET"
            << "/api/v1/user/order/fetch" << token << ""
            << "failed: Exception: Failed to fetch user orders: Exception: Failed to fetch user orders: "
               "Unknown "
               "error";
        // A refused request passes through the same wrapper, so the prefix stands once before the
        // HTTP failure.
        QTest::newRow("fetchUserOrders refused")
            << orders << PanelAnswer::refusal(403, "boom") << "GET"
            << "/api/v1/user/order/fetch" << token << ""
            << "failed: Exception: Failed to fetch user orders: Exception: GET request to "
               "{base}/api/v1/user/order/fetch failed: 403, "
                + refused500;
        // The strict rules for a plan inside an order reach this far: one order whose plan has no
        // name fails the whole fetch.
        QTest::newRow("fetchUserOrders with a plan without name")
            << orders << data(Json::array({Json{{"plan", Json{{"id", 1}}}}})) << "GET"
            << "/api/v1/user/order/fetch" << token << ""
            << "failed: Exception: Failed to fetch user orders: FormatException: OrderPlan.name is not a "
               "text";
        QTest::newRow("createOrder with a coupon")
            << op<OrderService>(
                   [](OrderService& s) { return s.createOrder(token, 3, "month_price", "SAVE"); })
            << data("2024000001") << "POST"
            << "/api/v1/user/order/save" << token
            << R"({"plan_id":3,"period":"month_price","coupon_code":"SAVE"})"
            << R"({"data":"2024000001"})";
        // An empty coupon counts as no coupon: the key is missing from the body, just as in the
        // next row, where the argument is not given.
        QTest::newRow("createOrder with an empty coupon")
            << op<OrderService>([](OrderService& s) { return s.createOrder(token, 3, "month_price", ""); })
            << data("2024000001") << "POST"
            << "/api/v1/user/order/save" << token << R"({"plan_id":3,"period":"month_price"})"
            << R"({"data":"2024000001"})";
        QTest::newRow("createOrder refused")
            << op<OrderService>([](OrderService& s) { return s.createOrder(token, 3, "month_price"); })
            << PanelAnswer::refusal(500, "boom") << "POST"
            << "/api/v1/user/order/save" << token << R"({"plan_id":3,"period":"month_price"})"
            << "failed: Exception: 创建订单失败：Exception: POST request to {base}/api/v1/user/order/save "
               "failed: 500, "
                + refused500;
        // The arguments are the trade number and then the token, the reverse of createOrder, which
        // takes the token first. Both are texts, so the compiler would not notice a swap.
        QTest::newRow("cancelOrder") << op<OrderService>([](OrderService& s) {
            return s.cancelOrder("T1", token);
        }) << data(true) << "POST"
                                     << "/api/v1/user/order/cancel" << token << R"({"trade_no":"T1"})"
                                     << R"({"data":true})";

        // The payment type is passed as JSON and placed before the callback address. The answer is
        // returned whole, because "type" stands beside "data" and not inside it.
        QTest::newRow("submitOrder with a payment type")
            << op<PaymentService>([](PaymentService& s) {
                   return s.submitOrder("T1", 2, token, "zindle://payment/callback?trade_no=T1",
                                        Json("alipay"));
               })
            << answer(Json{{"type", 1}, {"data", "https://pay"}}) << "POST"
            << "/api/v1/user/order/checkout" << token
            << R"({"trade_no":"T1","method":2,"payment_type":"alipay","callback_url":"zindle://payment/callback?trade_no=T1"})"
            << R"({"type":1,"data":"https://pay"})";
        // Without the argument the key is left out; it is not sent as null.
        QTest::newRow("submitOrder without a payment type")
            << op<PaymentService>([](PaymentService& s) { return s.submitOrder("T1", 2, token, "cb"); })
            << answer(Json{{"type", 1}, {"data", "https://pay"}}) << "POST"
            << "/api/v1/user/order/checkout" << token << R"({"trade_no":"T1","method":2,"callback_url":"cb"})"
            << R"({"type":1,"data":"https://pay"})";
        // Returns the list under "data" itself, as plain JSON, and not the whole answer as
        // submitOrder does.
        const Operation methods
            = op<PaymentService>([](PaymentService& s) { return s.getPaymentMethods(token); });
        QTest::newRow("getPaymentMethods") << methods << data(Json::array({Json{{"id", 2}}})) << "GET"
                                           << "/api/v1/user/order/getPaymentMethod" << token << ""
                                           << R"([{"id":2}])";
        QTest::newRow("getPaymentMethods without data")
            << methods << answer(Json::object()) << "GET"
            << "/api/v1/user/order/getPaymentMethod" << token << ""
            << "failed: FormatException: payment methods: \"data\" is not a list";

        // Takes the code, the token and the plan id; the token goes into the header and the other
        // two into the body.
        QTest::newRow("checkCoupon") << op<CouponService>(
            [](CouponService& s) { return s.checkCoupon("SAVE", token, 3); })
                                     << data(Json{{"value", 100}}) << "POST"
                                     << "/api/v1/user/coupon/check" << token
                                     << R"({"code":"SAVE","plan_id":3})"
                                     << R"({"data":{"value":100}})";

        // The amount goes out unchanged, so 1500 is sent as 1500.
        const Operation transfer
            = op<BalanceService>([](BalanceService& s) { return s.transferCommission(token, 1500); });
        const QString transferBody = R"({"transfer_amount":1500})";
        QTest::newRow("transferCommission done")
            << transfer << data(true) << "POST"
            << "/api/v1/user/transfer" << token << transferBody << "true";
        // The HTTP request succeeds here, so the refusal has to be read from the body: data that
        // is false fails the call, with the panel's message as its text.
        QTest::newRow("transferCommission refused in the answer")
            << transfer << answer(Json{{"data", false}, {"message", "x"}}) << "POST"
            << "/api/v1/user/transfer" << token << transferBody << "failed: Exception: x";
        QTest::newRow("transferCommission data null") << transfer << data(nullptr) << "POST"
                                                      << "/api/v1/user/transfer" << token << transferBody
                                                      << "failed: Exception: Failed to transfer commission";
        // A message that is not a text is ignored, so the number 5 leads to the same fallback text
        // as no message at all.
        QTest::newRow("transferCommission without data")
            << transfer << answer(Json{{"message", 5}}) << "POST"
            << "/api/v1/user/transfer" << token << transferBody
            << "failed: Exception: Failed to transfer commission";

        // The codes lie one level deeper than other lists, under "codes" inside "data". Each level
        // has its own failure: data that is not an object, and "codes" that is not a list.
        const Operation codes
            = op<InviteCodeService>([](InviteCodeService& s) { return s.fetchInviteCodes(token); });
        QTest::newRow("fetchInviteCodes")
            << codes << data(Json{{"codes", Json::array({Json{{"code", "a"}}, Json{{"code", "b"}}})}})
            << "GET"
            << "/api/v1/user/invite/fetch" << token << ""
            << "codes a,b";
        QTest::newRow("fetchInviteCodes data a list") << codes << data(Json::array()) << "GET"
                                                      << "/api/v1/user/invite/fetch" << token << ""
                                                      << "failed: Exception: Failed to retrieve invite codes";
        QTest::newRow("fetchInviteCodes without codes")
            << codes << data(Json::object()) << "GET"
            << "/api/v1/user/invite/fetch" << token << ""
            << "failed: FormatException: invite codes: \"codes\" is not a list";
        // Making a code is a GET request on this panel, although it changes the account.
        QTest::newRow("generateInviteCode")
            << op<InviteCodeService>([](InviteCodeService& s) { return s.generateInviteCode(token); })
            << data(true) << "GET"
            << "/api/v1/user/invite/save" << token << ""
            << "true";

        // getNotices takes no token; the header expected below comes from the stored one.
        const Operation notices = op<NoticeService>([](NoticeService& s) { return s.getNotices(); });
        const Json notice{{"id", 1}, {"title", "N1"}, {"content", "c"}, {"created_at", 1}, {"updated_at", 2}};
        QTest::newRow("getNotices skips items that are not objects")
            << notices << data(Json::array({notice, 5})) << "GET"
            << "/api/v1/user/notice/fetch" << token << ""
            << "notices N1";
        // An item that is not an object is skipped, but an object without a required field costs
        // the whole list: the good notice N1 is lost too, and the result is empty.
        Json untitled = notice;
        untitled.erase("title");
        QTest::newRow("getNotices with one notice without title")
            << notices << data(Json::array({notice, untitled})) << "GET"
            << "/api/v1/user/notice/fetch" << token << ""
            << "notices ";
        // Notices do not report a failure: a refused request gives an empty list.
        QTest::newRow("getNotices refused") << notices << PanelAnswer::refusal(500, "boom") << "GET"
                                            << "/api/v1/user/notice/fetch" << token << ""
                                            << "notices ";

        const Operation tickets = op<TicketService>([](TicketService& s) { return s.fetchTickets(token); });
        QTest::newRow("fetchTickets")
            << tickets << data(Json::array({Json{{"id", 4}}, Json{{"id", 5}}})) << "GET"
            << "/api/v1/user/ticket/fetch" << token << ""
            << "tickets 4,5";
        // Missing data means no tickets here, whereas for orders it is a failure.
        QTest::newRow("fetchTickets without data") << tickets << answer(Json::object()) << "GET"
                                                   << "/api/v1/user/ticket/fetch" << token << ""
                                                   << "tickets ";
        QTest::newRow("fetchTickets item not an object")
            << tickets << data(Json::array({"x"})) << "GET"
            << "/api/v1/user/ticket/fetch" << token << ""
            << "failed: FormatException: Ticket is not a JSON object";
        // The detail uses the same path as the list, told apart by the id in the query, and
        // expects an object under "data" instead of a list.
        const Operation detail
            = op<TicketService>([](TicketService& s) { return s.getTicketDetail(token, 5); });
        QTest::newRow("getTicketDetail")
            << detail << data(Json{{"id", 5}, {"subject", "S"}}) << "GET"
            << "/api/v1/user/ticket/fetch?id=5" << token << ""
            << R"({"id":5,"subject":"S","level":0,"status":0,"created_at":0,"updated_at":0})";
        // Data of the wrong shape gives no ticket instead of a failure.
        QTest::newRow("getTicketDetail data a list") << detail << data(Json::array()) << "GET"
                                                     << "/api/v1/user/ticket/fetch?id=5" << token << ""
                                                     << "none";
        // The message comes before the subject in the arguments, but the body starts with the
        // subject; both are texts, so a swap would compile.
        const Operation create
            = op<TicketService>([](TicketService& s) { return s.createTicket(token, 1, "help", "Subject"); });
        const QString createBody = R"({"subject":"Subject","level":1,"message":"help"})";
        // Success means that the answer has a "data" key: even false counts, and an answer without
        // the key gives false. In changePassword the same false would mean a failure.
        QTest::newRow("createTicket data false")
            << create << data(false) << "POST"
            << "/api/v1/user/ticket/save" << token << createBody << "true";
        QTest::newRow("createTicket without data")
            << create << answer(Json{{"message", "x"}}) << "POST"
            << "/api/v1/user/ticket/save" << token << createBody << "false";
        QTest::newRow("replyTicket") << op<TicketService>([](TicketService& s) {
            return s.replyTicket(token, "more", 5);
        }) << data(true) << "POST"
                                     << "/api/v1/user/ticket/reply" << token << R"({"id":5,"message":"more"})"
                                     << "true";
        // Null counts as done here too, in line with createTicket.
        QTest::newRow("closeTicket") << op<TicketService>([](TicketService& s) {
            return s.closeTicket(token, 5);
        }) << data(nullptr) << "POST"
                                     << "/api/v1/user/ticket/close" << token << R"({"id":5})"
                                     << "true";

        // Three cases that look alike differ: a null link gives none, a missing key is a failure
        // to retrieve the link, and a number is a format failure.
        const Operation link
            = op<SubscriptionService>([](SubscriptionService& s) { return s.getSubscriptionLink(token); });
        QTest::newRow("getSubscriptionLink") << link << data(Json{{"subscribe_url", "https://s/1"}}) << "GET"
                                             << "/api/v1/user/getSubscribe" << token << ""
                                             << "https://s/1";
        QTest::newRow("getSubscriptionLink null") << link << data(Json{{"subscribe_url", nullptr}}) << "GET"
                                                  << "/api/v1/user/getSubscribe" << token << ""
                                                  << "none";
        QTest::newRow("getSubscriptionLink without the key")
            << link << data(Json::object()) << "GET"
            << "/api/v1/user/getSubscribe" << token << ""
            << "failed: Exception: Failed to retrieve subscription link";
        QTest::newRow("getSubscriptionLink number") << link << data(Json{{"subscribe_url", 1}}) << "GET"
                                                    << "/api/v1/user/getSubscribe" << token << ""
                                                    << "failed: FormatException: subscribe_url is not a text";
        // The new link is the data itself and not a field inside it, so anything but a text, such
        // as true, is a failure.
        const Operation reset
            = op<SubscriptionService>([](SubscriptionService& s) { return s.resetSubscriptionLink(token); });
        QTest::newRow("resetSubscriptionLink") << reset << data("https://s/2") << "GET"
                                               << "/api/v1/user/resetSecurity" << token << ""
                                               << "https://s/2";
        QTest::newRow("resetSubscriptionLink data true")
            << reset << data(true) << "GET"
            << "/api/v1/user/resetSecurity" << token << ""
            << "failed: Exception: Failed to reset subscription link";

        // PurchaseService takes no token for the plans and must send the stored one.
        QTest::newRow("PurchaseService::fetchPlanData with the stored token")
            << op<PurchaseService>([](PurchaseService& s) { return s.fetchPlanData(); })
            << data(Json::array({Json{{"id", 1}}})) << "GET"
            << "/api/v1/user/plan/fetch" << token << ""
            << "plans 1=-1";
    }
    void operations()
    {
        QFETCH(Operation, operation);
        QFETCH(PanelAnswer, answer);
        QFETCH(QString, method);
        QFETCH(QString, target);
        QFETCH(QString, authorization);
        QFETCH(QString, body);
        QFETCH(QString, result);
        // Answers are scripted by path alone, while the recorded target includes the query. For
        // "/api/v1/user/ticket/fetch?id=5" the part before the question mark is scripted, and the
        // whole target is compared below.
        const qsizetype q = target.indexOf(u'?');
        panel->script(method.toLatin1(), q < 0 ? target : target.left(q), answer);

        QCOMPARE(outcome(operation), result);

        // Exactly one request, for refused calls as well, so a service may neither repeat a call
        // nor ask for something extra.
        QCOMPARE(panel->requests().size(), 1);
        const PanelRequest& sent = panel->requests().first();
        QCOMPARE(QString::fromLatin1(sent.method), method);
        QCOMPARE(sent.target, target);
        // Checked apart from the value, because reading an absent header and reading an empty one
        // could give the same empty text.
        QCOMPARE(sent.hasHeader("Authorization"), !authorization.isEmpty());
        QCOMPARE(QString::fromUtf8(sent.header("Authorization")), authorization);
        // A GET row has an empty body column, so this also checks that such a request sends no
        // body.
        QCOMPARE(QString::fromUtf8(sent.body), QString(body).replace(QStringLiteral("{device}"), deviceId));
    }

    void withoutStoredTokenNothingIsAsked()
    {
        // Removes the token that init stored.
        await(deleteToken());
        LogCapture log;
        QCOMPARE(env->finish(NoticeService().getNotices()).size(), 0);
        QCOMPARE(env->finish(PurchaseService().fetchPlanData()).size(), 0);
        QVERIFY(log.contains(QStringLiteral("PurchaseService Info: No access token found.")));
        ProviderContainer container;
        // The provider treats a missing token as an error, whereas the two services above give an
        // empty list.
        auto codes = container.future(inviteCodesProvider);
        const auto error = panelErrorOf(*env, std::move(codes));
        QVERIFY(error);
        QCOMPARE(error->text(), QStringLiteral("Exception: No access token found."));
        // Holds for all three callers: without a token they must stop before the network.
        QCOMPARE(panel->requests().size(), 0);
    }

    void inviteLink()
    {
        QCOMPARE(InviteCodeService::getInviteLink(QStringLiteral("abc")),
                 panel->baseUrl() + "/#/register?code=abc");
        // Leaves the global address empty for the rest of this test; init sets it again for the
        // next one.
        HttpService::baseUrl.clear();
        try {
            (void)InviteCodeService::getInviteLink(QStringLiteral("abc"));
            // Reached when nothing is thrown. The try block is written out because the failure's
            // text is compared as well as its type.
            QFAIL("a link without a base URL");
        } catch (const PanelException& e) {
            QCOMPARE(e.text(), QStringLiteral("Exception: Base URL is not set."));
        }
        QCOMPARE(panel->requests().size(), 0);
    }

    // The drawer's account lines: nobody while signed out; the stored token's user once signed in, again
    // after an account change.
    void userInfoProviderFollowsTheSignIn()
    {
        panel->addUser(QStringLiteral("a@b.c"), QStringLiteral("pw"), Json{{"expired_at", 1900000000}});
        // Replaces the token from init with one that the fake panel knows, since the provider
        // reads the stored token.
        await(storeToken(panel->signIn(QStringLiteral("a@b.c"))));
        ProviderContainer container;
        // A stored token is not enough: the provider also looks at the sign-in state.
        container.setState(authProvider, true);
        const UserInfoPair pair = env->finish(container.future(userInfoProvider));
        QVERIFY(pair.first);
        QCOMPARE(pair.first->email, QStringLiteral("a@b.c"));
        QCOMPARE(pair.first->expiredAt, std::optional<qint64>(1900000000));
        const auto before = panel->requests().size();
        // The revision is what tells the provider that the account changed. Raising it must cost
        // one new request; none would mean that the old user was still shown.
        raiseAccountStateRevision(container);
        QVERIFY(env->finish(container.future(userInfoProvider)).first);
        QCOMPARE(panel->requests().size(), before + 1);
        // Signed out: nothing of the account stays.
        container.setState(authProvider, false);
        // The token is still stored and the panel still knows the user, so the empty result comes
        // from the sign-in state alone.
        QVERIFY(!env->finish(container.future(userInfoProvider)).first);
    }

    void inviteCodesProviderWithTheStoredToken()
    {
        panel->addUser(QStringLiteral("a@b.c"), QStringLiteral("pw"));
        const QString auth = panel->signIn(QStringLiteral("a@b.c"));
        await(storeToken(auth));
        panel->inviteCodes = {QStringLiteral("X1")};
        ProviderContainer container;
        QCOMPARE(text(env->finish(container.future(inviteCodesProvider))), QStringLiteral("codes X1"));
        QVERIFY(env->finish(InviteCodeService().generateInviteCode(auth)));
        // The provider does not notice a code made through the service, so it has to be
        // invalidated before it asks again.
        container.invalidate(inviteCodesProvider);
        // The fake names the code it makes INV-2, and it follows the existing one.
        QCOMPARE(text(env->finish(container.future(inviteCodesProvider))), QStringLiteral("codes X1,INV-2"));
    }

    // The shop's order step against the stateful panel: the trade number of an unpaid order of the same plan
    // and period, unless a coupon is given; otherwise of a new order (with the coupon).
    void purchaseCreateOrder_data()
    {
        QTest::addColumn<Json>("existing");
        QTest::addColumn<QString>("coupon");
        QTest::addColumn<bool>("reused");
        // Builds the one order the panel already has. Its number OLD-1 lets the test recognise a
        // reused order; status 0 is unpaid and 2 is cancelled.
        const auto order = [](qint64 plan, const char* period, int status) {
            return Json{{"plan_id", plan}, {"trade_no", "OLD-1"}, {"period", period}, {"status", status}};
        };
        QTest::newRow("unpaid, same plan and period")
            << Json::array({order(1, "month_price", 0)}) << "" << true;
        // The existing order would match in every respect, so the coupon alone forces a new one.
        QTest::newRow("a coupon makes a new order")
            << Json::array({order(1, "month_price", 0)}) << "SAVE" << false;
        // Each of the next three rows changes one property of the matching order, so that plan,
        // period and status are each shown to count.
        QTest::newRow("unpaid of another period") << Json::array({order(1, "year_price", 0)}) << "" << false;
        QTest::newRow("unpaid of another plan") << Json::array({order(2, "month_price", 0)}) << "" << false;
        QTest::newRow("cancelled") << Json::array({order(1, "month_price", 2)}) << "" << false;
        QTest::newRow("no orders") << Json::array() << "" << false;
    }
    void purchaseCreateOrder()
    {
        QFETCH(Json, existing);
        QFETCH(QString, coupon);
        QFETCH(bool, reused);
        panel->addUser(QStringLiteral("a@b.c"), QStringLiteral("pw"));
        const QString auth = panel->signIn(QStringLiteral("a@b.c"));
        panel->plans = Json::array({Json{{"id", 1}, {"month_price", 1000}, {"year_price", 9000}}});
        panel->orders = existing;
        panel->coupons.insert(QStringLiteral("SAVE"), Json{{"value", 100}});
        LogCapture log;
        // Takes the plan, the period, the token and the coupon, in that order. The result is
        // optional and is empty when the order could not be made.
        const auto answer
            = env->finish(PurchaseService().createOrder(1, QStringLiteral("month_price"), auth, coupon));
        QVERIFY(answer);
        if (reused) {
            QCOMPARE(*answer, QStringLiteral("OLD-1"));
            QVERIFY(log.contains(QStringLiteral("PurchaseService Info: 找到未支付订单：OLD-1")));
            // Reuse must come from the order list alone: nothing new is saved and the details are
            // not fetched either.
            QCOMPARE(panel->countOf("POST", OrderService::savePath), 0);
            QCOMPARE(panel->countOf("GET", OrderService::detailPath), 0);
        } else {
            // The old order stays beside the new one, and the answer must be the number of the
            // order added last.
            QCOMPARE(panel->orders.size(), existing.size() + 1);
            QCOMPARE(*answer, QString::fromStdString(panel->orders.back()["trade_no"].get<std::string>()));
            QVERIFY(log.contains(QStringLiteral("PurchaseService Info: 未找到未支付订单，创建新订单")));
            // The save request has to be the last one sent. An empty coupon must not appear in it,
            // while SAVE must.
            const Json sent = panel->requests().back().json();
            QCOMPARE(sent.contains("coupon_code"), !coupon.isEmpty());
        }
    }

    // A connection that closes before any answer may have delivered the request: a POST is not sent again.
    void droppedPostIsNotSentTwice_data()
    {
        QTest::addColumn<Operation>("operation");
        QTest::addColumn<QString>("path");
        // The three rows are calls where a repeat would do harm: a second order, a second payment
        // or a second transfer.
        QTest::newRow("createOrder") << op<OrderService>([](OrderService& s) {
            return s.createOrder(token, 1, "month_price");
        }) << OrderService::savePath;
        QTest::newRow("submitOrder") << op<PaymentService>([](PaymentService& s) {
            return s.submitOrder("T1", 1, token, "cb");
        }) << PaymentService::checkoutPath;
        QTest::newRow("transferCommission")
            << op<BalanceService>([](BalanceService& s) { return s.transferCommission(token, 100); })
            << BalanceService::transferPath;
    }
    void droppedPostIsNotSentTwice()
    {
        QFETCH(Operation, operation);
        QFETCH(QString, path);
        // The second answer is bait: a request sent again on its own would take it, and the call
        // would appear to succeed. The count of one below confirms that nothing was repeated.
        panel->script("POST", path, PanelAnswer::dropped());
        panel->script("POST", path, PanelAnswer::data("second"));
        QVERIFY(outcome(operation).startsWith(QLatin1String("failed: ")));
        QCOMPARE(panel->countOf("POST", path), 1);
        // The next request is sent as usual, with its whole body.
        const QString next = outcome(operation);
        QVERIFY2(!next.startsWith(QLatin1String("failed")), qPrintable(next));
        QCOMPARE(panel->countOf("POST", path), 2);
        // The dropped request was recorded too, so the bodies can be compared: a new attempt must
        // not go out empty or cut short.
        QCOMPARE(panel->requests().at(1).body, panel->requests().at(0).body);
    }

    void purchaseCreateOrderNeverFails()
    {
        // The failure comes while looking for an unpaid order, before anything is created. The
        // caller gets an empty result, and the log is the place where the reason can be found.
        panel->script("GET", OrderService::fetchPath, PanelAnswer::refusal(403, "gone"));
        LogCapture log;
        QCOMPARE(env->finish(PurchaseService().createOrder(1, QStringLiteral("month_price"), token)),
                 std::nullopt);
        QCOMPARE(log.lines()
                     .filter(QStringLiteral("创建订单失败：Exception: Failed to fetch user orders:"))
                     .size(),
                 1);
        // Now the search succeeds with no orders and the save is refused, which covers the second
        // step.
        panel->script("GET", OrderService::fetchPath, PanelAnswer::data(Json::array()));
        panel->script("POST", OrderService::savePath, PanelAnswer::refusal(500, "full"));
        QCOMPARE(env->finish(PurchaseService().createOrder(1, QStringLiteral("month_price"), token)),
                 std::nullopt);
        // The prefix stands twice because OrderService already puts it in its failure and
        // PurchaseService adds it again when logging. The doubled form also keeps the line of the
        // first attempt out of this count.
        QCOMPARE(log.lines().filter(QStringLiteral("创建订单失败：Exception: 创建订单失败：")).size(), 1);
    }

    // A signed-in account through the stateful panel: each service against the panel's own state.
    void statefulPanel()
    {
        panel->addUser(QStringLiteral("a@b.c"), QStringLiteral("pw"));
        const Json login = env->finish(AuthService().login(QStringLiteral("a@b.c"), QStringLiteral("pw")));
        // The answer to a login holds two tokens; auth_data is the one the other calls send as
        // authorization.
        const QString auth = QString::fromStdString(login["data"]["auth_data"].get<std::string>());
        QVERIFY(env->finish(UserService().validateToken(auth)));
        QVERIFY(!env->finish(UserService().validateToken(QStringLiteral("stale"))));

        env->finish(AuthService().sendVerificationCode(QStringLiteral("a@b.c")));
        QCOMPARE(panel->verificationCodesSent, 1);
        // A wrong code must be refused and must leave the real one usable, because the next call
        // succeeds with it.
        QVERIFY(panelErrorOf(*env,
                             AuthService().resetPassword(QStringLiteral("a@b.c"), QStringLiteral("pw2"),
                                                         QStringLiteral("000000"))));
        // Resets to the same password, "pw", which the password change below still needs as the
        // old one.
        env->finish(
            AuthService().resetPassword(QStringLiteral("a@b.c"), QStringLiteral("pw"), panel->emailCode));
        // A wrong old password gives false and not an exception, in line with the table rows. The
        // count below shows that it changed nothing, and that the reset is not counted as a
        // change.
        QVERIFY(
            !env->finish(UserService().changePassword(auth, QStringLiteral("wrong"), QStringLiteral("new"))));
        QVERIFY(env->finish(UserService().changePassword(auth, QStringLiteral("pw"), QStringLiteral("new"))));
        QCOMPARE(panel->passwordChanges, 1);

        // Of 1000, the first transfer takes 600 and leaves 400. The second asks for 600 again, is
        // refused with the panel's message, and must leave the 400 as they are.
        panel->commissionBalance = 1000;
        QVERIFY(env->finish(BalanceService().transferCommission(auth, 600)));
        const auto refused = panelErrorOf(*env, BalanceService().transferCommission(auth, 600));
        QVERIFY(refused);
        QCOMPARE(refused->text(), QStringLiteral("Exception: 推广佣金余额不足"));
        QCOMPARE(panel->commissionBalance, 400);

        QVERIFY(
            env->finish(TicketService().createTicket(auth, 1, QStringLiteral("help"), QStringLiteral("S"))));
        const auto tickets = env->finish(TicketService().fetchTickets(auth));
        QCOMPARE(tickets.size(), 1);
        // The id comes from the fetched list, because createTicket reports just success and not
        // the number of the new ticket.
        QVERIFY(env->finish(TicketService().replyTicket(auth, QStringLiteral("more"), tickets[0].id)));
        QVERIFY(env->finish(TicketService().closeTicket(auth, tickets[0].id)));
        const auto closed = env->finish(TicketService().getTicketDetail(auth, tickets[0].id));
        QVERIFY(closed);
        QCOMPARE(closed->status, Ticket::closed);
        // Two messages: the text the ticket was opened with and the reply. Closing adds none.
        QCOMPARE(closed->message->size(), 2);

        panel->plans = Json::array({Json{{"id", 1}, {"month_price", 1000}}});
        const Json created = env->finish(OrderService().createOrder(auth, 1, QStringLiteral("month_price")));
        // The data of a new order is its trade number, which the detail and cancel calls need.
        const QString tradeNo = QString::fromStdString(created["data"].get<std::string>());
        const Json detail = env->finish(OrderService().getOrderDetails(tradeNo, auth));
        QVERIFY(detail["data"]["status"] == Json(0));
        env->finish(OrderService().cancelOrder(tradeNo, auth));
        // The order stays in the list after it is cancelled; its status goes from 0 to 2.
        QCOMPARE(env->finish(OrderService().fetchUserOrders(auth)).first().status, std::optional<qint64>(2));

        panel->subscribeUrl = QStringLiteral("https://s/1");
        QCOMPARE(env->finish(SubscriptionService().getSubscriptionLink(auth)),
                 std::optional(QStringLiteral("https://s/1")));
        const QString fresh = env->finish(SubscriptionService().resetSubscriptionLink(auth));
        // The old address must be gone after the reset: the link read now has to equal the one the
        // reset returned.
        QCOMPARE(env->finish(SubscriptionService().getSubscriptionLink(auth)), std::optional(fresh));
        QCOMPARE(panel->subscriptionResets, 1);
    }
};

QTEST_GUILESS_MAIN(PanelServicesTest)
#include "panel_services_test.moc"
