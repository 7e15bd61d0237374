/*
 * Sends the server-info request of the proxies overview to a fake panel and checks the result, the
 * requests sent and the log. fetch puts a token reader into a fresh container, asks the overview
 * notifier for the servers and runs the task to its end. HttpService::baseUrl is static, so init
 * points it at the new panel before each test. A marker text planted in the panel's answers shows
 * whether their contents reach the log.
 */
#include "core/providers/provider_container.h"
#include "features/proxy/overview/proxies_overview_notifier.h"
#include "features/proxy/overview/server_info_token.h"
#include "fixtures/log_capture.h"
#include "panel/panel_test_support.h"

#include <QTest>

using namespace zindle;
using namespace zindle::test;
using Json = nlohmann::ordered_json;

namespace {

const QString serverPath = QStringLiteral("/api/v1/user/server/fetch");
// Stands for what the account's servers answer holds: it must never reach a log line.
const QString marker = QStringLiteral("MARKER-7f3a-secret-host");

QCoro::Task<std::optional<QString>> storedToken(std::optional<QString> token)
{
    co_return token;
}

PanelTokenReader tokenReader(std::optional<QString> token)
{
    // The lambda is no coroutine itself: storedToken holds the token in its own frame, so the task
    // does not depend on the closure living on.
    return [token] { return storedToken(token); };
}

// No record carries the marker, in its message, error or stack text.
bool markerLogged(const LogCapture& log)
{
    for (const LogRecord& r : log.records())
        if (r.message.contains(marker) || r.error.value_or(QString()).contains(marker)
            || r.stackTrace.value_or(QString()).contains(marker))
            return true;
    return false;
}

} // namespace

// The server-info request against the fake panel.
class ServerInfoTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<PanelTestEnvironment> env;
    std::unique_ptr<FakePanel> panel;

    std::optional<Json> fetch(std::optional<QString> token)
    {
        ProviderContainer container{
            {serverInfoTokenProvider.overrideWithValue(tokenReader(std::move(token)))}};
        auto& overview = container.notifier(proxiesOverviewNotifierProvider);
        // The notifier comes from the local container, so the request must be finished before this
        // returns.
        return env->finish(overview.fetchServerInfo());
    }

private slots:
    void init()
    {
        env = std::make_unique<PanelTestEnvironment>();
        panel = std::make_unique<FakePanel>();
        HttpService::baseUrl = panel->baseUrl();
    }
    void cleanup()
    {
        // The reverse order of init: the panel goes while the environment still stands.
        panel.reset();
        env.reset();
    }

    void withoutATokenNothingIsSent()
    {
        LogCapture log;
        QVERIFY(!fetch(std::nullopt).has_value());
        QCOMPARE(log.lines().filter(u"No token available for server info request"_qs).size(), 1);
        QVERIFY(panel->requests().isEmpty());
    }

    void theAnswerWithTheTokenAsAuthorization()
    {
        LogCapture log;
        panel->addUser(u"a@example.com"_qs, u"pw"_qs);
        const QString token = panel->signIn(u"a@example.com"_qs);
        panel->servers = Json::array({Json{{"name", "HK 01"}, {"host", marker.toStdString()}}});
        const std::optional<Json> answer = fetch(token);
        QVERIFY(answer.has_value());
        QVERIFY((*answer)["data"][0]["name"] == Json("HK 01"));
        QCOMPARE(panel->countOf("GET", serverPath), 1);
        // The header holds the token as it is, with no scheme such as Bearer in front.
        QCOMPARE(QString::fromUtf8(panel->requests().last().header("Authorization")), token);
        QCOMPARE(log.lines().filter(u"=== 服务器信息请求成功 ==="_qs).size(), 1);
        QCOMPARE(log.lines().filter(u"server info response: "_qs).size(), 1);
        // The response gets its log line, but the host from the answer must not appear in that
        // line or another.
        QVERIFY(!markerLogged(log));
    }

    void aRefusalGivesNoneAndTheStatusOnly()
    {
        LogCapture log;
        panel->script("GET", serverPath, PanelAnswer::refusal(500, u"db down at "_qs + marker));
        QVERIFY(!fetch(u"A-9"_qs).has_value());
        QCOMPARE(log.lines().filter(u"=== 服务器信息请求失败 ==="_qs).size(), 1);
        // A local copy, so that both iterators and line refer to one list that lives until the
        // checks below.
        const auto failure = log.records();
        const auto line = std::find_if(failure.begin(), failure.end(), [](const LogRecord& r) {
            return r.message == u"error fetching server info"_qs;
        });
        QVERIFY(line != failure.end());
        // The status belongs in the log; the panel's message, which ends in the marker, does not.
        QVERIFY(line->error.value_or(QString()).contains(u"500"_qs));
        QVERIFY(!markerLogged(log));
    }
};

QTEST_GUILESS_MAIN(ServerInfoTest)
#include "server_info_test.moc"
