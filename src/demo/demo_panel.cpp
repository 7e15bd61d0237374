/*
 * Fills a fake panel with one demo account and serves its subscription on loopback. start opens
 * the ports first, then fillAccount writes the account, shop and support data and a subscribe URL
 * with a random token. Each subscribe request is checked against the token that URL holds at that
 * moment, and its answer is built afresh from the current ports and Shadowsocks server. The same
 * traffic constants feed the account record and the subscription headers, so the two agree.
 */
#include "demo_panel.h"

#include <QRandomGenerator>
#include <QUrlQuery>

namespace zindle::demo {

namespace {

using Json = nlohmann::ordered_json;

// bytes must be a multiple of four: the generator fills whole 32-bit words, bytes / 4 of them, and
// a remainder would stay uninitialized. 12 bytes are three words and give 16 characters; 24 bytes
// give 32.
QString randomText(int bytes)
{
    QByteArray raw(bytes, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(raw.data()), bytes / 4);
    // The URL-safe alphabet without padding lets the result stand in a query string with no
    // escaping.
    return QString::fromLatin1(raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

std::string text(const QString& value)
{
    // toStdString converts to UTF-8, the encoding the JSON library expects of its strings.
    return value.toStdString();
}

// Prices are whole cents. The quarter price is three months less a tenth, multiplied before the
// division so that little is lost to rounding: 1000 a month gives 1000 * 3 * 9 / 10 = 2700. The
// traffic goes in as gigabytes, unlike the account's own transfer_enable in fillAccount, which is
// in bytes.
Json plan(int id, const char* name, const char* content, int gigabytes, int monthCents, int yearCents,
          int sort)
{
    // Every entry is a pair that starts with a string, which is what makes the library build an
    // object here and not an array.
    return Json{{"id", id},
                {"group_id", 1},
                {"transfer_enable", gigabytes},
                {"device_limit", nullptr},
                {"speed_limit", nullptr},
                {"name", name},
                {"show", 1},
                {"sort", sort},
                {"renew", 1},
                {"content", content},
                {"month_price", monthCents},
                {"quarter_price", monthCents * 3 * 9 / 10},
                {"half_year_price", nullptr},
                {"year_price", yearCents},
                {"two_year_price", nullptr},
                {"three_year_price", nullptr},
                {"onetime_price", nullptr},
                {"reset_price", 500},
                {"capacity_limit", nullptr},
                {"created_at", 1700000000},
                {"updated_at", 1700000000}};
}

} // namespace

// The emptiness test is finished before the chosen branch runs, so moving from password in the
// same expression is sound. A generated password has 16 characters.
DemoPanel::DemoPanel(QString password, QObject* parent)
    : QObject(parent)
    , m_password(password.isEmpty() ? randomText(12) : std::move(password))
{ }

// error must point to a string, since each failure writes through it unchecked. Data set on
// panel() by a caller has to wait until this returns, because fillAccount assigns the lists whole.
bool DemoPanel::start(quint16 panelPort, QString* error)
{
    // Port 0 skips listenOn and leaves the panel on the port it already has; the check after this
    // one catches the case where it has none.
    if (panelPort != 0 && !m_panel.server().listenOn(panelPort)) {
        *error = QStringLiteral("port %1 of 127.0.0.1 is taken").arg(panelPort);
        return false;
    }
    if (m_panel.port() == 0) {
        *error = QStringLiteral("no free port on 127.0.0.1 for the panel");
        return false;
    }
    if (!m_socks.listen()) {
        *error = QStringLiteral("no free port on 127.0.0.1 for the SOCKS5 server");
        return false;
    }
    // Comes after listening because the subscribe URL is built from the panel's base URL, and the
    // ports are settled by now.
    fillAccount(QDateTime::currentDateTimeUtc());

    // The subscription, for the token of the current link (a reset in the app makes a new one).
    m_panel.addRoute(
        "GET", QStringLiteral("/api/v1/client/subscribe"), [this](const test::PanelRequest& request) {
            // Taken from the URL on each request instead of being captured once, so replacing the
            // link ends the old token at once.
            const QString current
                = QUrlQuery(QUrl(subscriptionUrl()).query()).queryItemValue(QStringLiteral("token"));
            // Percent escapes are undone before comparing, and a request without a token counts as
            // empty text.
            const QString sent = QUrl::fromPercentEncoding(
                request.queryValue(QStringLiteral("token")).value_or(QString()).toUtf8());
            // Without the emptiness test, a request with no token would match a panel that has no
            // link, as both sides would be empty.
            if (current.isEmpty() || sent != current)
                return test::PanelAnswer::refusal(403, QStringLiteral("token is error"));
            test::PanelAnswer answer;
            // Uses the time of the request, so the expiry sent stays a month ahead however long
            // the demo runs.
            answer.headers = subscriptionHeaders(QDateTime::currentDateTimeUtc());
            // Reading m_shadowsocks here means that a server set after start still shows up in the
            // next download.
            answer.body = subscriptionBody(socksPort(), m_panel.baseUrl() + QStringLiteral("/generate_204"),
                                           m_shadowsocks);
            return answer;
        });
    // The url-test group's probe: answered here so that delay tests work without the internet.
    m_panel.addRoute("GET", QStringLiteral("/generate_204"),
                     [](const test::PanelRequest&) { return test::PanelAnswer::raw({}, "text/plain", 204); });
    return true;
}

// Dates are counted from now, so that the order, ticket and notices look recent whenever the demo
// is started.
void DemoPanel::fillAccount(const QDateTime& now)
{
    const qint64 expiry = now.addMonths(1).toSecsSinceEpoch();
    // 15 of the 100 GiB are used: 2 up and 13 down. The plan id and name repeat the second entry
    // of the plans below, so change them together.
    m_panel.addUser(demoEmail, m_password,
                    Json{{"transfer_enable", totalBytes},
                         {"u", uploadBytes},
                         {"d", downloadBytes},
                         {"expired_at", expiry},
                         {"balance", 1250},
                         {"plan_id", 2},
                         {"plan", Json{{"id", 2}, {"name", "Standard"}}}});
    m_panel.commissionBalance = 800;
    // A function and not a fixed value, so the panel's time moves on while it serves.
    m_panel.clock = [] { return QDateTime::currentSecsSinceEpoch(); };
    // The path has to match the route added in start, and the token parameter is the one that
    // route looks up.
    m_panel.subscribeUrl
        = QStringLiteral("%1/api/v1/client/subscribe?token=%2").arg(m_panel.baseUrl(), randomText(24));
    // No guest sessions: a new installation starts at the sign-in page, where the walk-through begins.
    m_panel.guestDeviceSignIn = false;
    m_panel.guestConfig = Json{{"tos_url", nullptr},   {"is_email_verify", 0},
                               {"is_invite_force", 0}, {"email_whitelist_suffix", 0},
                               {"is_recaptcha", 0},    {"app_description", "Zindle demo panel"}};
    // A year costs ten months in each plan: 500 a month and 5000 a year for the first.
    m_panel.plans = Json::array({
        plan(1, "Starter", "30 GB a month, one device", 30, 500, 5000, 1),
        plan(2, "Standard", "100 GB a month, three devices", 100, 1000, 10000, 2),
        plan(3, "Unlimited", "Unlimited traffic, five devices", 1000, 2000, 20000, 3),
    });
    // The total equals the month price of plan 2, the plan the account holds.
    m_panel.orders = Json::array({Json{{"plan_id", 2},
                                       {"trade_no", "2024000042"},
                                       {"total_amount", 1000},
                                       {"period", "month_price"},
                                       {"status", 3},
                                       {"created_at", now.addDays(-3).toSecsSinceEpoch()},
                                       {"plan", Json{{"id", 2}, {"name", "Standard"}}}}});
    // The answer follows the question by 3600 seconds, and updated_at carries the time of that
    // last message.
    const qint64 asked = now.addDays(-1).toSecsSinceEpoch();
    m_panel.tickets
        = Json::array({Json{{"id", 7},
                            {"subject", "Which node should I use?"},
                            {"level", 1},
                            {"status", 0},
                            {"reply_status", 0},
                            {"created_at", asked},
                            {"updated_at", asked + 3600},
                            {"message",
                             Json::array({Json{{"id", 1},
                                               {"user_id", 1},
                                               {"message", "Which node should I pick for everyday browsing?"},
                                               {"created_at", asked},
                                               {"is_me", true}},
                                          Json{{"id", 2},
                                               {"user_id", 0},
                                               {"message", "\"Auto\" picks the quickest node for you."},
                                               {"created_at", asked + 3600},
                                               {"is_me", false}}})}}});
    // The second notice is a day (86400 seconds) younger than the first. Their order matters to
    // main, which drops notices from the end.
    const qint64 posted = now.addDays(-7).toSecsSinceEpoch();
    m_panel.notices = Json::array({Json{{"id", 1},
                                        {"title", "Welcome to the Zindle demo"},
                                        {"content", "This panel runs on your machine for trying Zindle out."},
                                        {"img_url", nullptr},
                                        {"tags", Json::array({"demo"})},
                                        {"created_at", posted},
                                        {"updated_at", posted}},
                                   Json{{"id", 2},
                                        {"title", "Planned maintenance"},
                                        {"content", "Nothing will actually happen: this is a demo notice."},
                                        {"img_url", nullptr},
                                        {"tags", Json::array()},
                                        {"created_at", posted + 86400},
                                        {"updated_at", posted + 86400}}});
    m_panel.paymentMethods = Json::array({Json{{"id", 1},
                                               {"name", "Demo pay"},
                                               {"payment", "demo"},
                                               {"icon", nullptr},
                                               {"handling_fee_fixed", nullptr},
                                               {"handling_fee_percent", nullptr}}});
    m_panel.inviteCodes = {QStringLiteral("DEMO-INVITE")};
}

QByteArray DemoPanel::subscriptionBody(quint16 socksPort, const QString& testUrl,
                                       const ShadowsocksServer& shadowsocks)
{
    // Groups refer to nodes by tag, so renaming a node means changing the lists in "Select" and
    // "Auto" too. "Auto" leaves out "Blocked" and "Shadowsocks", so only the two listed nodes are
    // probed through testUrl.
    const Json body{
        {"outbounds",
         Json::array(
             {Json{{"type", "selector"},
                   {"tag", "Select"},
                   {"outbounds", Json::array({"Auto", "Direct", "Local SOCKS", "Blocked", "Shadowsocks"})},
                   {"default", "Local SOCKS"}},
              Json{{"type", "urltest"},
                   {"tag", "Auto"},
                   {"outbounds", Json::array({"Direct", "Local SOCKS"})},
                   {"url", text(testUrl)},
                   {"interval", "10m"}},
              Json{{"type", "direct"}, {"tag", "Direct"}},
              Json{{"type", "socks"},
                   {"tag", "Local SOCKS"},
                   {"server", "127.0.0.1"},
                   {"server_port", socksPort},
                   {"version", "5"}},
              Json{{"type", "block"}, {"tag", "Blocked"}},
              // Carried by the core's protocol engine when `v2ray` is installed.
              Json{{"type", "shadowsocks"},
                   {"tag", "Shadowsocks"},
                   {"server", "127.0.0.1"},
                   {"server_port", shadowsocks.port},
                   {"method", text(shadowsocks.method)},
                   {"password", text(shadowsocks.password)}}})}};
    return QByteArray::fromStdString(body.dump(2));
}

DemoPanel::Headers DemoPanel::subscriptionHeaders(const QDateTime& now)
{
    // Gives "upload=2147483648; download=13958643712; total=107374182400; expire=" and the expiry
    // in seconds. Each arg call fills the lowest marker left, and the digits put in can't form a
    // new one.
    const QByteArray userInfo = QStringLiteral("upload=%1; download=%2; total=%3; expire=%4")
                                    .arg(uploadBytes)
                                    .arg(downloadBytes)
                                    .arg(totalBytes)
                                    .arg(now.addMonths(1).toSecsSinceEpoch())
                                    .toLatin1();
    // The title goes out twice: in base64 behind a marker, which could carry any characters, and
    // plain inside a quoted file name, so it must not contain a double quote.
    return {{"Content-Type", "application/json; charset=utf-8"},
            {"subscription-userinfo", userInfo},
            {"profile-update-interval", QByteArray::number(updateIntervalHours)},
            {"profile-title", "base64:" + profileTitle.toBase64()},
            {"Content-Disposition", "attachment; filename=\"" + profileTitle + "\""}};
}

} // namespace zindle::demo
