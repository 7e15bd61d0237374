/*
 * Drives HttpService against fake panels on local servers and checks what goes over the wire, what
 * comes back and how failures are counted. The small coroutines get and post wrap one request
 * each; the tests either run them to the end through the environment or hold them in a TestRun
 * while virtual time moves. HttpService keeps its base address, locale and failure counter in
 * static members, so a test points baseUrl at its own panel before the first request. The counter
 * ties the tests together: a failed request adds one, a 200 answer sets it back to 0, and at three
 * the next request looks for a new panel first.
 */
#include "fixtures/log_capture.h"
#include "panel_test_support.h"

using namespace zindle;
using namespace zindle::test;
using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;
using Headers = QList<std::pair<QString, QString>>;

// Data columns carry these types through Qt's metatype system. The macro takes one argument, so
// the list of pairs must go in under its alias Headers: the comma inside its template arguments
// would otherwise split it in two.
Q_DECLARE_METATYPE(std::optional<AppLocale>)
Q_DECLARE_METATYPE(Headers)

namespace {

// The headers the app chose, in order (the HTTP stack's own connection headers left out), names lower case.
Headers appHeaders(const PanelRequest& r)
{
    // Kept in lower case because the filter below lowers each received name before the lookup; an
    // entry with a capital would never match.
    static const QList<QByteArray> transport{"host", "connection", "accept-encoding", "user-agent",
                                             "content-length"};
    Headers out;
    for (const auto& [n, v] : r.headers)
        if (!transport.contains(n.toLower()))
            out.append({QString::fromLatin1(n.toLower()), QString::fromUtf8(v)});
    return out;
}

// Path and headers are taken by value, so they live in the coroutine's frame while the request
// waits. A reference to a caller's temporary would dangle after the first suspension.
QCoro::Task<Json> get(QString path, std::optional<PanelHeaders> headers = std::nullopt)
{
    // The service is a local of the coroutine and so outlives the awaited request. What has to
    // last from one request to the next sits in its static members, which is why a new object per
    // call still counts failures in a row.
    HttpService http;
    Json answer = co_await http.getRequest(std::move(path), std::move(headers));
    co_return answer;
}

QCoro::Task<Json> post(QString path, Json body, std::optional<PanelHeaders> headers, bool requiresHeaders)
{
    HttpService http;
    Json answer
        = co_await http.postRequest(std::move(path), std::move(body), std::move(headers), requiresHeaders);
    co_return answer;
}

} // namespace

class HttpServiceTest : public QObject
{
    Q_OBJECT

private:
    // Qt Test calls init and cleanup around each data row, so each row gets a new environment. The
    // redirect test reads the failure counter without setting it first and expects exactly 0 or 1,
    // so a row must not inherit a count from the one before.
    std::unique_ptr<PanelTestEnvironment> env;

private Q_SLOTS:
    void init() { env = std::make_unique<PanelTestEnvironment>(); }
    void cleanup() { env.reset(); }

    // Expected lists are compared with their order, and their names are in lower case because
    // appHeaders lowers what the panel received. Given names keep their capitals, which shows that
    // matching a caller's header against a default ignores case.
    void headers_data()
    {
        QTest::addColumn<std::optional<AppLocale>>("locale");
        QTest::addColumn<bool>("isPost");
        QTest::addColumn<bool>("requiresHeaders");
        QTest::addColumn<Headers>("given");
        QTest::addColumn<Headers>("expected");
        const Headers auth{{"Authorization", "A-1"}};
        const Headers json{{"content-type", "application/json"}};
        QTest::newRow("GET before any locale")
            << std::optional<AppLocale>() << false << true << Headers{} << Headers{{"accept-language", "en"}};
        QTest::newRow("GET en with Authorization")
            << std::optional(AppLocale::en) << false << true << auth
            << Headers{{"accept-language", "en"}, {"authorization", "A-1"}};
        QTest::newRow("GET ru falls back to en") << std::optional(AppLocale::ru) << false << true << Headers{}
                                                 << Headers{{"accept-language", "en"}};
        QTest::newRow("GET zhCn") << std::optional(AppLocale::zhCn) << false << true << auth
                                  << Headers{{"accept-language", "zh-CN"}, {"authorization", "A-1"}};
        // The caller gives Authorization first and accept-language second, yet accept-language is
        // expected first: its value "fr" takes the slot of the default "zh-TW", and only headers
        // without a default are added at the end.
        QTest::newRow("GET zhTw, a caller's Accept-Language replaces it in place")
            << std::optional(AppLocale::zhTw) << false << true
            << Headers{{"Authorization", "A-1"}, {"accept-language", "fr"}}
            << Headers{{"accept-language", "fr"}, {"authorization", "A-1"}};
        // For a POST the defaults are content-type and then accept-language. The + joins two
        // lists, so the expected order is json first, then the rest.
        QTest::newRow("POST none, no headers") << std::optional<AppLocale>() << true << true << Headers{}
                                               << (json + Headers{{"accept-language", "en"}});
        QTest::newRow("POST zhCn with Authorization")
            << std::optional(AppLocale::zhCn) << true << true << auth
            << (json + Headers{{"accept-language", "zh-CN"}, {"authorization", "A-1"}});
        QTest::newRow("POST zhTw, requiresHeaders false ignores Authorization")
            << std::optional(AppLocale::zhTw) << true << false << auth
            << (json + Headers{{"accept-language", "zh-TW"}});
        // The given Accept-Language "fr" would win if it were looked at, so the expected "en"
        // shows that requiresHeaders false drops the whole list and not just Authorization.
        QTest::newRow("POST en, requiresHeaders false ignores every given header")
            << std::optional(AppLocale::en) << true << false
            << Headers{{"Accept-Language", "fr"}, {"X-Extra", "1"}}
            << (json + Headers{{"accept-language", "en"}});
    }
    void headers()
    {
        QFETCH(std::optional<AppLocale>, locale);
        QFETCH(bool, isPost);
        QFETCH(bool, requiresHeaders);
        QFETCH(Headers, given);
        QFETCH(Headers, expected);
        FakePanel panel;
        // Only the POST needs a route here. The fake panel answers a GET of this path with a
        // usable configuration by itself, which other tests below use as their successful request.
        panel.addRoute("POST", QStringLiteral("/api/v1/guest/comm/config"),
                       [](const PanelRequest&) { return PanelAnswer::data(Json::object()); });
        HttpService::baseUrl = panel.baseUrl();
        HttpService::currentLocale = locale;
        // An empty list in a row stands for no headers at all, so what the service does with a
        // present but empty list is not covered here.
        const std::optional<PanelHeaders> headers = given.isEmpty() ? std::nullopt : std::optional(given);
        const Json body{{"z", 1}, {"a", "文字"}};
        if (isPost)
            env->finish(post(QStringLiteral("/api/v1/guest/comm/config"), body, headers, requiresHeaders));
        else
            env->finish(get(QStringLiteral("/api/v1/guest/comm/config"), headers));
        // Exactly one request must arrive; a hidden retry or a probe before it would make the
        // header check look at the wrong one.
        QCOMPARE(panel.requests().size(), 1);
        const PanelRequest& r = panel.requests().first();
        QCOMPARE(r.method, isPost ? QByteArray("POST") : QByteArray("GET"));
        // Collected only for the failure message, so that a mismatch prints the received headers
        // as name=value pairs.
        QStringList seen;
        for (const auto& [n, v] : appHeaders(r))
            seen << n + u'=' + v;
        QVERIFY2(appHeaders(r) == expected, qPrintable(seen.join(u' ')));
        if (isPost)
            QCOMPARE(r.body, QByteArray("{\"z\":1,\"a\":\"文字\"}"));
    }

    // answerKind is an index into the answers array of the test, so a new row needs an entry at
    // the same place there. The expected kind travels as an int because the column is one.
    void failuresCountOnce_data()
    {
        QTest::addColumn<int>("answerKind");
        QTest::addColumn<int>("kind");
        QTest::newRow("refusal") << 0 << int(PanelException::Kind::refused);
        QTest::newRow("silent past 20 s") << 1 << int(PanelException::Kind::timeout);
        QTest::newRow("dropped connection") << 2 << int(PanelException::Kind::transport);
        QTest::newRow("200 with a list") << 3 << int(PanelException::Kind::format);
        QTest::newRow("200 not JSON") << 4 << int(PanelException::Kind::format);
        QTest::newRow("answer late, after the deadline") << 5 << int(PanelException::Kind::timeout);
    }
    void failuresCountOnce()
    {
        QFETCH(int, answerKind);
        QFETCH(int, kind);
        FakePanel panel;
        HttpService::baseUrl = panel.baseUrl();
        // Starting from 1 tells the two outcomes apart. A plain failure goes from 1 to 2, while a
        // 200 answer with a bad body goes from 1 to 0 and back to 1; from 0 both would end at 1.
        // It also stays below the three that start a discovery.
        HttpService::consecutiveFailures = 1;
        const QString path = QStringLiteral("/api/v1/user/info");
        const PanelAnswer answers[] = {PanelAnswer::refusal(500, QStringLiteral("boom")),
                                       PanelAnswer::silent(),
                                       PanelAnswer::dropped(),
                                       PanelAnswer::raw("[1]", "application/json"),
                                       PanelAnswer::raw("<html></html>", "text/html"),
                                       PanelAnswer::data(Json::object()).after(21s)};
        panel.script("GET", path, answers[answerKind]);
        // Qt's HTTP stack sends a request once more when the connection closes before any answer.
        if (answerKind == 2)
            panel.script("GET", path, answers[answerKind]);
        // TestRun starts the request without waiting for its end, so the test can check that it is
        // still open and then move the virtual clock.
        TestRun<Json> run(get(path));
        QTRY_VERIFY(panel.requests().size() >= 1);
        // Both rows depend on the 20 s deadline. The timer must be registered before time moves,
        // or the advance would pass it by. After 20 s the answer set for 21 s is still a second
        // away, so the deadline ends the request in either row. The short real wait gives a
        // request that ends too early the chance to show it.
        if (answerKind == 1 || answerKind == 5) {
            QVERIFY(env->time->hasPending(20s));
            QTest::qWait(50);
            QVERIFY(!run.done());
            env->time->advance(20s);
        }
        QTRY_VERIFY(run.done());
        const auto error = run.errorAs<PanelException>();
        QVERIFY(error);
        QCOMPARE(int(error->kind()), kind);
        QVERIFY2(error->text().contains(QLatin1String("Exception")), qPrintable(error->text()));
        // A 200 answer first resets the counter, so a body that is not an object leaves it at 1.
        QCOMPARE(HttpService::consecutiveFailures, kind == int(PanelException::Kind::format) ? 1 : 2);
    }

    void refusalText()
    {
        FakePanel panel;
        HttpService::baseUrl = panel.baseUrl();
        // The body is sent as raw bytes, so the comparison below can require that the error text
        // repeats it unchanged, Chinese characters and empty "errors" object included.
        panel.script(
            "POST", QStringLiteral("/api/v1/passport/auth/login"),
            PanelAnswer::raw("{\"message\":\"邮箱或密码错误\",\"errors\":{}}", "application/json", 400));
        const auto error = panelErrorOf(
            *env, post(QStringLiteral("/api/v1/passport/auth/login"), Json::object(), std::nullopt, false));
        QVERIFY(error);
        // The fixed form is "Exception: ", method, full address, status, comma, body. The login
        // code digs the JSON object out of such a text, so a change of the form here also concerns
        // the reading of refusals.
        QCOMPARE(error->text(),
                 QStringLiteral("Exception: POST request to %1/api/v1/passport/auth/login failed: 400, "
                                "{\"message\":\"邮箱或密码错误\",\"errors\":{}}")
                     .arg(panel.baseUrl()));
        QCOMPARE(error->status(), 400);

        // Nothing is scripted for this path, so the fake panel answers with its own 403. The query
        // must stay in the error text, while the log leaves it out. The body is the fake's own
        // wording, so only its "message" key is checked.
        const auto getError
            = panelErrorOf(*env, get(QStringLiteral("/api/v1/user/order/detail?trade_no=1_2")));
        QVERIFY(getError);
        QVERIFY2(
            getError->text().startsWith(QStringLiteral("Exception: GET request to %1/api/v1/user/order/detail"
                                                       "?trade_no=1_2 failed: 403, ")
                                            .arg(panel.baseUrl())),
            qPrintable(getError->text()));
        QVERIFY(getError->text().contains(QLatin1String("\"message\"")));
    }

    void charsets_data()
    {
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("expected");
        // The Chinese characters do not exist in Latin-1 and the accented ones take two bytes in
        // UTF-8, so a wrong choice of decoder changes the result.
        const QString word = QStringLiteral("Ünïcødé 中文");
        QTest::newRow("JSON without charset is UTF-8")
            << QByteArray("application/json") << word.toUtf8() << word;
        QTest::newRow("charset named in quotes and case")
            << QByteArray("application/json; Charset=\"UTF-8\"") << word.toUtf8() << word;
        QTest::newRow("Latin-1 named") << QByteArray("application/json; charset=iso-8859-1")
                                       << QStringLiteral("café").toLatin1() << QStringLiteral("café");
        // size() counts 16-bit units, hence the factor of two for bytes. The bytes come straight
        // from memory in the host's order, and the row names that order as little-endian.
        QTest::newRow("UTF-16 named")
            << QByteArray("text/plain; charset=utf-16le")
            << QByteArray(reinterpret_cast<const char*>(word.utf16()), word.size() * 2) << word;
        // The letter é is the two bytes C3 A9 in UTF-8. Read as Latin-1, each byte becomes a
        // character of its own, Ã and ©.
        QTest::newRow("text without charset is Latin-1")
            << QByteArray("text/plain") << QStringLiteral("é").toUtf8() << QStringLiteral("Ã©");
        // A charset that is named but unknown is not treated like a missing one: JSON without a
        // charset is read as UTF-8, but here the fallback is Latin-1 although the type is JSON.
        QTest::newRow("unknown charset is Latin-1") << QByteArray("application/json; charset=x-nothing")
                                                    << QStringLiteral("é").toUtf8() << QStringLiteral("Ã©");
    }
    void charsets()
    {
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, expected);
        FakePanel panel;
        HttpService::baseUrl = panel.baseUrl();
        QByteArray body = QStringLiteral("{\"v\":\"").toUtf8();
        // The body keeps the answer's own encoding around the value.
        if (contentType.contains("utf-16")) {
            // In UTF-16 the JSON around the value needs two bytes per character too: the six
            // characters of the prefix give 12 bytes and the two of the suffix give 4. Single-byte
            // punctuation would shift all that follows.
            const QString prefix = QStringLiteral("{\"v\":\"");
            const QString suffix = QStringLiteral("\"}");
            body = QByteArray(reinterpret_cast<const char*>(prefix.utf16()), prefix.size() * 2) + bytes
                + QByteArray(reinterpret_cast<const char*>(suffix.utf16()), suffix.size() * 2);
        } else {
            body += bytes + "\"}";
        }
        panel.script("GET", QStringLiteral("/api/v1/x"), PanelAnswer::raw(body, contentType));
        const Json answer = env->finish(get(QStringLiteral("/api/v1/x")));
        QCOMPARE(QString::fromStdString(answer.at("v").get<std::string>()), expected);
    }

    void threeFailuresForceDiscovery_data()
    {
        QTest::addColumn<bool>("discoveryFinds");
        QTest::newRow("discovery finds another panel") << true;
        QTest::newRow("discovery fails") << false;
    }
    void threeFailuresForceDiscovery()
    {
        QFETCH(bool, discoveryFinds);
        FakePanel old;
        FakePanel found;
        TestHttpServer mirror;
        // A mirror answers with a document whose "api" entry names the panel to use. Here it
        // points to the second fake panel, whose port is known only at run time.
        mirror.setReply(HttpReplySpec::ok(QStringLiteral("{\"api\":\"%1\"}").arg(found.baseUrl()).toUtf8()));
        // With no mirror in the list a discovery has nowhere to ask, which is how the second row
        // makes it fail.
        env->useMirrors(discoveryFinds ? QStringList{mirror.url(QStringLiteral("/doc"))} : QStringList{});
        HttpService::baseUrl = old.baseUrl();
        const QString path = QStringLiteral("/api/v1/guest/comm/config");
        // The third failure only brings the counter to 3. No discovery runs yet: it belongs to the
        // start of the next request, so the old panel has seen exactly three requests when the
        // loop ends.
        for (int i = 0; i < 3; ++i) {
            old.script("GET", path, PanelAnswer::refusal(502, QStringLiteral("down")));
            QVERIFY(panelErrorOf(*env, get(path)));
        }
        QCOMPARE(HttpService::consecutiveFailures, 3);
        QCOMPARE(old.requests().size(), 3);

        // The fourth request looks for a panel before it is sent. The counter goes back to 0
        // whether or not one is found, and the old panel is not asked again in either case.
        const auto error = panelErrorOf(*env, get(path));
        QCOMPARE(HttpService::consecutiveFailures, 0);
        QCOMPARE(old.requests().size(), 3);
        if (discoveryFinds) {
            QVERIFY(!error);
            QCOMPARE(HttpService::baseUrl, found.baseUrl());
            QCOMPARE(found.countOf("GET", path), 2); // the probe, then the request
        } else {
            QVERIFY(error);
            QCOMPARE(error->text(), QStringLiteral("Exception: 无法获取有效的服务器地址"));
            QCOMPARE(int(error->kind()), int(PanelException::Kind::discovery));
            // A failed discovery must leave the old address in place, so that later requests still
            // have a panel to try.
            QCOMPARE(HttpService::baseUrl, old.baseUrl());
        }
    }

    // The two dropped connections make one failed request, because Qt repeats it, and the refusal
    // makes the second. The third request finds no script left and succeeds, so the panel sees 2 +
    // 1 + 1 = 4 requests. A mirror is available, and its count of 0 shows that two failures do not
    // yet start a discovery.
    void twoFailuresThenSuccessResetWithoutDiscovery()
    {
        FakePanel panel;
        TestHttpServer mirror;
        env->useMirrors({mirror.url()});
        HttpService::baseUrl = panel.baseUrl();
        const QString path = QStringLiteral("/api/v1/guest/comm/config");
        panel.script("GET", path, PanelAnswer::dropped());
        panel.script("GET", path, PanelAnswer::dropped()); // Qt sends it once more
        panel.script("GET", path, PanelAnswer::refusal(500, QStringLiteral("x")));
        QVERIFY(panelErrorOf(*env, get(path)));
        QVERIFY(panelErrorOf(*env, get(path)));
        QCOMPARE(HttpService::consecutiveFailures, 2);
        env->finish(get(path));
        QCOMPARE(HttpService::consecutiveFailures, 0);
        QCOMPARE(mirror.requestCount(), 0);
        QCOMPARE(panel.requests().size(), 4);
    }

    void initializeSendsNothingWithABaseAndNeverThrows()
    {
        FakePanel panel;
        TestHttpServer mirror;
        env->useMirrors({mirror.url()});
        HttpService::baseUrl = panel.baseUrl();
        QCOMPARE(env->finish(HttpService::initialize()), panel.baseUrl());
        QCOMPARE(panel.requests().size(), 0);
        QCOMPARE(mirror.requestCount(), 0);

        // Without a base the mirror is asked, and its 404 ends the search. The failure shows only
        // as an empty result: finish would pass an exception on. The counter must stay at 2, since
        // it counts panel requests and not failed searches.
        HttpService::baseUrl.clear();
        HttpService::consecutiveFailures = 2;
        mirror.setReply(HttpReplySpec::withStatus(404));
        QCOMPARE(env->finish(HttpService::initialize()), QString());
        QCOMPARE(HttpService::baseUrl, QString());
        QCOMPARE(HttpService::consecutiveFailures, 2);
    }

    // hops is the number of 302 answers before the final one. Five are followed and the sixth is
    // not; a change of origin or a POST stops at the first.
    void redirects_data()
    {
        QTest::addColumn<bool>("isPost");
        QTest::addColumn<bool>("crossOrigin");
        QTest::addColumn<int>("hops");
        QTest::addColumn<bool>("followed");
        QTest::newRow("GET within the origin") << false << false << 2 << true;
        QTest::newRow("GET five redirects") << false << false << 5 << true;
        QTest::newRow("GET six redirects") << false << false << 6 << false;
        QTest::newRow("GET to another port") << false << true << 1 << false;
        QTest::newRow("POST within the origin") << true << false << 1 << false;
    }
    void redirects()
    {
        QFETCH(bool, isPost);
        QFETCH(bool, crossOrigin);
        QFETCH(int, hops);
        QFETCH(bool, followed);
        FakePanel panel;
        FakePanel elsewhere;
        HttpService::baseUrl = panel.baseUrl();
        const QByteArray method = isPost ? "POST" : "GET";
        // Builds a chain from start over hop1, hop2 and so on. With hops = 2, start points to hop1
        // and hop1 to hop2, which the route after the loop answers, making hops + 1 = 3 requests.
        // Only the first link uses the row's method.
        for (int i = 0; i < hops; ++i) {
            const QString next = QStringLiteral("/api/v1/hop%1").arg(i + 1);
            // Within the origin the Location is a bare path, so the service has to resolve it
            // against the current address. The other panel differs from the first by its port.
            const QString target = crossOrigin ? elsewhere.baseUrl() + next : next;
            PanelAnswer a = PanelAnswer::raw("moved", "text/plain", 302);
            a.headers.append({"Location", target.toUtf8()});
            panel.script(i == 0 ? method : QByteArray("GET"),
                         i == 0 ? QStringLiteral("/api/v1/start") : QStringLiteral("/api/v1/hop%1").arg(i),
                         a);
        }
        panel.addRoute("GET", QStringLiteral("/api/v1/hop%1").arg(hops),
                       [](const PanelRequest&) { return PanelAnswer::data(Json("arrived")); });
        const PanelHeaders auth{{QStringLiteral("Authorization"), QStringLiteral("A-1")}};
        TestRun<Json> run(isPost ? post(QStringLiteral("/api/v1/start"), Json{{"k", 1}}, auth, true)
                                 : get(QStringLiteral("/api/v1/start"), auth));
        QTRY_VERIFY(run.done());
        // Holds for all rows. The request carries an Authorization header, which must not reach
        // another origin.
        QCOMPARE(elsewhere.requests().size(), 0);
        if (followed) {
            QVERIFY(run.hasValue());
            QVERIFY(run.value().at("data") == Json("arrived"));
            QCOMPARE(panel.requests().size(), hops + 1);
            QCOMPARE(panel.requests().last().header("Authorization"), QByteArray("A-1"));
            QCOMPARE(HttpService::consecutiveFailures, 0);
        } else {
            // A redirect that is not followed becomes an ordinary refusal with status 302. Its
            // text names the address first asked for, also when five hops were followed before the
            // sixth was refused, and the whole chain counts as one failure.
            const auto error = run.errorAs<PanelException>();
            QVERIFY(error);
            QCOMPARE(error->status(), 302);
            QVERIFY2(error->text().startsWith(
                         QStringLiteral("Exception: %1 request to %2/api/v1/start failed: 302, moved")
                             .arg(QString::fromLatin1(method), panel.baseUrl())),
                     qPrintable(error->text()));
            QCOMPARE(HttpService::consecutiveFailures, 1);
        }
    }

    void logsNeitherQueriesNorHeadersNorBodies();
};

// Each private value, in the query, the header, the sent body and the answer, contains the word
// "secret", so a single search of the log covers all four.
void HttpServiceTest::logsNeitherQueriesNorHeadersNorBodies()
{
    FakePanel panel;
    HttpService::baseUrl = panel.baseUrl();
    panel.script("POST", QStringLiteral("/api/v1/user/ticket/save"), PanelAnswer::data(Json("b-secret")));
    const PanelHeaders auth{{QStringLiteral("Authorization"), QStringLiteral("A-secret")}};
    LogCapture logs;
    QVERIFY(panelErrorOf(*env, get(QStringLiteral("/api/v1/user/info?token=q-secret"), auth)));
    env->finish(post(QStringLiteral("/api/v1/user/ticket/save"), Json{{"message", "m-secret"}}, auth, true));
    // The query did reach the panel, so its absence from the log is the logger's doing and not the
    // result of a request sent without it.
    QCOMPARE(panel.requests().first().target, QStringLiteral("/api/v1/user/info?token=q-secret"));
    const QString all = logs.lines().join(u'\n');
    // One failed and one successful request are needed because they are logged in different forms.
    // Both lines must exist, or an empty log would pass the last check.
    QVERIFY2(all.contains(QLatin1String("[GET] [/api/v1/user/info] failed [403]")), qPrintable(all));
    QVERIFY2(all.contains(QLatin1String("[POST] [/api/v1/user/ticket/save] [200]")), qPrintable(all));
    QVERIFY(!all.contains(QLatin1String("secret")));
}

QTEST_GUILESS_MAIN(HttpServiceTest)
#include "http_service_test.moc"
