/*
 * Runs the demo panel as a separate process and checks it from outside, over HTTP, SOCKS5 and its
 * printed output. DemoRun starts the program and turns its start-up lines into a map, from which
 * the tests take addresses and account data; fetch() makes the requests and signIn() gets the
 * session value for those that need one. One run is started in initTestCase and shared by the
 * tests that only read. Tests that pay an order or pass arguments start their own, so the shared
 * account stays as it was at start.
 */
#include "features/profile/data/profile_parser.h"
#include "fixtures/await.h"
#include "fixtures/test_http_server.h"
#include "singbox/service/ffi_singbox_service.h"

#include <QDateTime>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>
#include <memory>
#include <nlohmann/json.hpp>

using namespace zindle;
using namespace zindle::test;
using Json = nlohmann::ordered_json;

namespace {

const QString kProgram = QStringLiteral(ZINDLE_DEMO_PANEL_PROGRAM);

struct Fetched
{
    // Stays 0 when no HTTP response arrived, since the missing attribute converts to 0.
    int status = 0;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray body;
    QMap<QByteArray, QByteArray> headers; // lower-case names
    // Parses without exceptions: a body that is not JSON gives a discarded value. On that,
    // contains() is false but value() throws, so check with contains() where a refusal is
    // expected.
    Json json() const { return Json::parse(body.toStdString(), nullptr, false); }
};

// Sends one request and blocks in a local event loop until it finishes or ten seconds pass. The
// default NoProxy keeps the machine's proxy settings out of the requests to localhost. Network and
// HTTP errors are returned in the result for the caller to check.
Fetched fetch(const QString& url, const QByteArray& method = "GET", const QByteArray& body = {},
              const QByteArray& authorization = {}, const QNetworkProxy& proxy = QNetworkProxy::NoProxy)
{
    QNetworkAccessManager manager;
    manager.setProxy(proxy);
    QNetworkRequest request{QUrl(url)};
    if (!body.isEmpty())
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    if (!authorization.isEmpty())
        request.setRawHeader("Authorization", authorization);
    // Declared after the manager and so deleted before it, which is the order the two need.
    std::unique_ptr<QNetworkReply> reply(manager.sendCustomRequest(request, method, body));
    QEventLoop loop;
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The loop is the timer's context object, so a timer still pending when fetch() returns is
    // dropped with it.
    QTimer::singleShot(10'000, &loop, &QEventLoop::quit);
    loop.exec();
    Fetched result;
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // An unfinished reply still reports NoError, so running out of time has to be turned into an
    // error here.
    result.error = reply->isFinished() ? reply->error() : QNetworkReply::TimeoutError;
    result.body = reply->readAll();
    // Lower-casing lets tests look headers up by one spelling. When a name comes twice, the later
    // value replaces the earlier.
    for (const auto& [name, value] : reply->rawHeaderPairs())
        result.headers.insert(name.toLower(), value);
    return result;
}

// One run of the demo panel program with the lines it printed at start.
struct DemoRun
{
    std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
    QMap<QString, QString> printed; // "E-mail" -> "demo@…"

    // Returns true once the program has printed its closing start-up line, with the lines so far
    // in printed. Returns false when it cannot start, or ends or stays silent for ten seconds
    // first.
    bool start(const QStringList& arguments)
    {
        process->start(kProgram, arguments);
        if (!process->waitForStarted(5000))
            return false;
        QByteArray seen;
        // Output arrives in arbitrary pieces, so the text is collected and searched as a whole:
        // the marker may be split between two reads. The ten seconds below count anew for each
        // piece.
        while (!seen.contains("Serving until stopped")) {
            if (!process->waitForReadyRead(10'000))
                return false;
            seen += process->readAllStandardOutput();
        }
        for (const QByteArray& line : seen.split('\n')) {
            const qsizetype colon = line.indexOf(": ");
            if (colon > 0)
                printed.insert(QString::fromUtf8(line.left(colon)), QString::fromUtf8(line.mid(colon + 2)));
        }
        return true;
    }
    ~DemoRun()
    {
        // Asks the program to end and gives it five seconds. If it is still running after that,
        // QProcess kills it in its own destructor.
        if (process->state() != QProcess::NotRunning) {
            process->terminate();
            process->waitForFinished(5000);
        }
    }
    QString url() const { return printed.value(QStringLiteral("Zindle demo panel")); }
    quint16 socksPort() const
    {
        const QString line = printed.value(QStringLiteral("SOCKS5 server of the \"Local SOCKS\" node"));
        return quint16(line.section(u':', -1).toUInt());
    }
};

// Returns the auth_data value, which the tests send unchanged as the Authorization header. Any
// refusal gives an empty array, so callers check for that before going on.
QByteArray signIn(const QString& base, const QString& email, const QString& password)
{
    const Json body{{"email", email.toStdString()}, {"password", password.toStdString()}};
    const Fetched answer = fetch(base + QStringLiteral("/api/v1/passport/auth/login"), "POST",
                                 QByteArray::fromStdString(body.dump()));
    const Json json = answer.json();
    if (answer.status != 200 || !json.contains("data"))
        return {};
    return QByteArray::fromStdString(json["data"].value("auth_data", std::string()));
}

// The SOCKS5 server's first reply bytes to a raw exchange.
QByteArray socksExchange(quint16 port, const QByteArray& sent, qsizetype expected)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    // A text no server reply matches, so a failed connection shows as such in the comparison.
    if (!socket.waitForConnected(5000))
        return "no connection";
    socket.write(sent);
    QByteArray got;
    // Reads until enough bytes are there, the server closes or five seconds pass in silence. The
    // result can be shorter or longer than expected, and the caller cuts it to length.
    while (got.size() < expected && socket.waitForReadyRead(5000))
        got += socket.readAll();
    return got;
}

// Lets the system choose a port by binding to 0. The probe closes on return, so the caller can
// bind the port itself or use it as one where nothing listens.
quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

} // namespace

// The program `make run` starts: what it prints signs in, and what it serves the app and the core accept.
class DemoPanelTest : public QObject
{
    Q_OBJECT

    DemoRun m_demo;

private slots:
    void initTestCase()
    {
        // Started without arguments; when it fails, the program's own error output becomes the
        // failure message.
        QVERIFY2(m_demo.start({}), qPrintable(m_demo.process->readAllStandardError()));
        QVERIFY(m_demo.url().startsWith(QStringLiteral("http://127.0.0.1:")));
        QVERIFY(!m_demo.printed.value(QStringLiteral("Password")).isEmpty());
        QVERIFY(m_demo.socksPort() != 0);
    }

    void signInWithPrintedAccount_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<bool>("rightPassword");
        QTest::addColumn<bool>("signedIn");
        // Data functions run after initTestCase, so the printed account is already known here.
        QTest::newRow("printed account") << m_demo.printed.value(QStringLiteral("E-mail")) << true << true;
        QTest::newRow("wrong password") << m_demo.printed.value(QStringLiteral("E-mail")) << false << false;
        QTest::newRow("other e-mail") << QStringLiteral("someone@zindle.test") << true << false;
    }
    void signInWithPrintedAccount()
    {
        QFETCH(QString, email);
        QFETCH(bool, rightPassword);
        QFETCH(bool, signedIn);
        const QString password = m_demo.printed.value(QStringLiteral("Password"));
        // The wrong password is the right one with an x added, so it differs whatever the program
        // printed.
        const QByteArray auth = signIn(m_demo.url(), email, rightPassword ? password : password + u'x');
        QCOMPARE(!auth.isEmpty(), signedIn);
    }

    // A new installation starts at the sign-in page: the device sign-in gives no session, the same way each
    // time and for every device.
    void guestDeviceSignInGivesNoSession()
    {
        // machine-a comes twice to show that a repeated request is not treated differently from
        // the first.
        for (const char* device : {"machine-a", "machine-a", "machine-b"}) {
            const Json body{{"device_id", device}, {"platform", "linux"}};
            const Fetched answer = fetch(m_demo.url() + QStringLiteral("/api/v1/guest/device/auth"), "POST",
                                         QByteArray::fromStdString(body.dump()));
            QCOMPARE(answer.status, 200);
            // A missing data member becomes null and then fails the is_object() check, with the
            // body as the message.
            const Json data = answer.json().value("data", Json());
            QVERIFY2(data.is_object() && !data.contains("token") && !data.contains("auth_data"),
                     answer.body.constData());
        }
    }

    // What the signed-in screens read: the account, its subscription link and the shop and support lists.
    void accountData_data()
    {
        // The check column is either a word that selects a branch in accountData or the number of
        // entries the list must have.
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("check");
        QTest::newRow("user info") << "/api/v1/user/info"
                                   << "info";
        QTest::newRow("subscription link") << "/api/v1/user/getSubscribe"
                                           << "link";
        QTest::newRow("plans") << "/api/v1/user/plan/fetch"
                               << "3";
        QTest::newRow("notices") << "/api/v1/user/notice/fetch"
                                 << "2";
        QTest::newRow("orders") << "/api/v1/user/order/fetch"
                                << "1";
        QTest::newRow("tickets") << "/api/v1/user/ticket/fetch"
                                 << "1";
        QTest::newRow("guest configuration") << "/api/v1/guest/comm/config"
                                             << "object";
    }
    void accountData()
    {
        QFETCH(QString, path);
        QFETCH(QString, check);
        const QByteArray auth = signIn(m_demo.url(), m_demo.printed.value(QStringLiteral("E-mail")),
                                       m_demo.printed.value(QStringLiteral("Password")));
        QVERIFY(!auth.isEmpty());
        const Fetched answer = fetch(m_demo.url() + path, "GET", {}, auth);
        QCOMPARE(answer.status, 200);
        const Json data = answer.json().value("data", Json());
        if (check == u"info") {
            QCOMPARE(QString::fromStdString(data.value("email", std::string())),
                     m_demo.printed.value(QStringLiteral("E-mail")));
            QVERIFY(data.value("transfer_enable", 0LL) > 0);
            // An account already past its date would show the signed-in screens as expired.
            QVERIFY(data.value("expired_at", 0LL) > QDateTime::currentSecsSinceEpoch());
        } else if (check == u"link") {
            // The served link must equal the printed one, as other tests fetch the printed one in
            // its place.
            QCOMPARE(QString::fromStdString(data.value("subscribe_url", std::string())),
                     m_demo.printed.value(QStringLiteral("Subscription")));
        } else if (check == u"object") {
            QVERIFY(data.is_object());
        } else {
            QVERIFY(data.is_array());
            // The text "3" becomes 3. A word without a branch of its own would become 0 and demand
            // an empty list, so new words need a branch above.
            QCOMPARE(qsizetype(data.size()), check.toLongLong());
        }
    }

    // An order made now carries today's date, and paying it on the demo's page gives the buyer its plan.
    void paidOrderGivesItsPlan()
    {
        // A run of its own: an order made on the shared one would upset accountData, which expects
        // exactly one.
        DemoRun demo;
        QVERIFY(demo.start({}));
        const QByteArray auth = signIn(demo.url(), demo.printed.value(QStringLiteral("E-mail")),
                                       demo.printed.value(QStringLiteral("Password")));
        QVERIFY(!auth.isEmpty());
        const Json order{{"plan_id", 1}, {"period", "quarter_price"}};
        const Fetched saved = fetch(demo.url() + QStringLiteral("/api/v1/user/order/save"), "POST",
                                    QByteArray::fromStdString(order.dump()), auth);
        QCOMPARE(saved.status, 200);
        // The answer's data is the bare trade number, which then identifies the order both in the
        // detail query and on the payment page.
        const QString tradeNo = QString::fromStdString(saved.json().value("data", std::string()));
        QVERIFY(!tradeNo.isEmpty());

        // Taken once and used for both dates below; each may differ by up to a minute either way,
        // which allows for slow requests.
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        const Json detail
            = fetch(demo.url() + QStringLiteral("/api/v1/user/order/detail?trade_no=") + tradeNo, "GET", {},
                    auth)
                  .json()
                  .value("data", Json());
        QVERIFY(qAbs(detail.value("created_at", 0LL) - now) < 60);

        // Sent without the session, as from a browser: the trade number in the path is enough.
        QCOMPARE(fetch(demo.url() + QStringLiteral("/pay/") + tradeNo, "POST").status, 200);
        const Json info = fetch(demo.url() + QStringLiteral("/api/v1/user/info"), "GET", {}, auth)
                              .json()
                              .value("data", Json());
        QCOMPARE(info.value("plan_id", 0), 1);
        QCOMPARE(info.value("plan", Json()).value("name", std::string()), std::string("Starter"));
        // The quarter counts as 91 days, 91 * 86400 = 7862400 seconds from now. Adding it to the
        // time the account had left would miss the one-minute margin.
        QVERIFY(qAbs(info.value("expired_at", 0LL) - (now + 91 * 86400)) < 60);
    }

    void subscriptionHeaders()
    {
        const Fetched answer = fetch(m_demo.printed.value(QStringLiteral("Subscription")));
        QCOMPARE(answer.status, 200);
        // Read with the app's own parser, so the check covers what a user would see and not the
        // header's raw form.
        QCOMPARE(ProfileParser::parseTitle(QString::fromLatin1(answer.headers.value("profile-title"))),
                 QStringLiteral("Zindle Demo"));
        QCOMPARE(ProfileParser::parseUpdateInterval(
                     QString::fromLatin1(answer.headers.value("profile-update-interval")))
                     .updateInterval,
                 std::chrono::hours(12));
        const auto info = ProfileParser::parseSubscriptionInfo(
            QString::fromLatin1(answer.headers.value("subscription-userinfo")));
        QVERIFY(info.has_value());
        // Some traffic is used and some is left, so a usage display is neither empty nor full.
        QVERIFY(info->upload + info->download > 0);
        QVERIFY(info->total > info->upload + info->download);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // The bounds fit a month of 28 to 31 days with a day to spare at both ends.
        QVERIFY2(info->expire > now.addDays(27) && info->expire < now.addDays(32),
                 qPrintable(info->expire.toString(Qt::ISODate)));
    }

    void subscriptionNeedsItsToken_data()
    {
        QTest::addColumn<QString>("query");
        QTest::newRow("no token") << QString();
        QTest::newRow("other token") << QStringLiteral("token=guessed");
        QTest::newRow("empty token") << QStringLiteral("token=");
    }
    void subscriptionNeedsItsToken()
    {
        QFETCH(QString, query);
        QUrl url(m_demo.printed.value(QStringLiteral("Subscription")));
        // Replaces the whole query and keeps the path. The null string of the first row removes
        // the query altogether.
        url.setQuery(query);
        const Fetched answer = fetch(url.toString());
        QCOMPARE(answer.status, 403);
        // A refusal must not carry the account's usage figures either.
        QVERIFY(!answer.headers.contains("subscription-userinfo"));
    }

    // The stand-in core reads the subscription and keeps every node, Shadowsocks included.
    void coreAcceptsSubscription()
    {
        const Fetched answer = fetch(m_demo.printed.value(QStringLiteral("Subscription")));
        QCOMPARE(answer.status, 200);
        QTemporaryDir root;
        const Directories dirs{root.filePath("base"), root.filePath("temp"), root.filePath("work")};
        for (const auto& dir : {dirs.baseDir, dirs.tempDir, dirs.workingDir})
            QVERIFY(QDir().mkpath(dir));
        QFile input(root.filePath("input.json"));
        QVERIFY(input.open(QIODevice::WriteOnly));
        input.write(answer.body);
        // Closed before the service opens the file by its path, so that all buffered bytes are on
        // disk.
        input.close();

        FFISingboxService service;
        await(service.init());
        // setup() returns a function, and calling that gives the task to await, hence the second
        // pair of parentheses. The service is initialised and set up before it validates anything.
        QVERIFY(await(service.setup(dirs, false)()).has_value());
        // The first path receives the result and the second is the input; out.json is read back
        // below.
        const auto parsed
            = await(service.validateConfigByPath(root.filePath("out.json"), input.fileName(), false)());
        // An error exists only in a failed result, so the message asks for it only in that case.
        QVERIFY2(parsed.has_value(), qPrintable(parsed ? QString() : parsed.error()));

        QFile output(root.filePath("out.json"));
        QVERIFY(output.open(QIODevice::ReadOnly));
        const Json config = Json::parse(output.readAll().toStdString());
        QStringList outline;
        for (const auto& outbound : config["outbounds"])
            outline << QString::fromStdString(outbound["tag"].get<std::string>() + ":"
                                              + outbound["type"].get<std::string>());
        // The order is checked too, because outbounds are picked by position: 3 is "Local SOCKS"
        // just below and 5 is "Shadowsocks" in shadowsocksServerFromItsConfiguration.
        QCOMPARE(outline,
                 (QStringList{"Select:selector", "Auto:urltest", "Direct:direct", "Local SOCKS:socks",
                              "Blocked:block", "Shadowsocks:shadowsocks"}));
        QCOMPARE(config["outbounds"][3].value("server_port", 0), int(m_demo.socksPort()));
    }

    // "Local SOCKS" goes through the demo's SOCKS5 server to the page, byte for byte.
    void socksServerRelays()
    {
        TestHttpServer target;
        // 70000 bytes exceed 64 KiB, so a relay with a buffer of that size cannot pass the page in
        // one piece.
        QByteArray page(70'000, Qt::Uninitialized);
        // The values repeat every 251 bytes, a prime, so a lost, repeated or swapped block of a
        // power-of-two size shifts the pattern and shows in the comparison. Byte 9, for instance,
        // is 279 % 251 = 28.
        for (qsizetype i = 0; i < page.size(); ++i)
            page[i] = char(i * 31 % 251);
        target.setReply(HttpReplySpec::ok(page));
        const QNetworkProxy proxy(QNetworkProxy::Socks5Proxy, QStringLiteral("127.0.0.1"),
                                  m_demo.socksPort());
        const Fetched answer = fetch(target.url(QStringLiteral("/page")), "GET", {}, {}, proxy);
        QCOMPARE(answer.error, QNetworkReply::NoError);
        QCOMPARE(answer.body, page);
        // The fetch reached the target exactly once, so the page came from it through the relay.
        QCOMPARE(target.requestCount(), 1);
    }

    void socksServerRefuses_data()
    {
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<QByteArray>("reply");
        // Nothing listens there once freePort() has returned, so the server's own connection
        // attempt is refused.
        const quint16 closed = freePort();
        // Lengths are given throughout because a zero byte would end a plain C string early.
        const QByteArray greeting("\x05\x01\x00", 3);
        const QByteArray chosen("\x05\x00", 2);
        const auto request = [](char command, quint16 port) {
            QByteArray r("\x05\x00\x00\x01\x7f\x00\x00\x01", 8);
            r[1] = command;
            r.append(char(port >> 8)).append(char(port & 0xFF));
            return r;
        };
        QTest::newRow("password only offered") << QByteArray("\x05\x01\x02", 3) << QByteArray("\x05\xff", 2);
        // Greeting and request go out in one write, so the expected bytes are the method choice
        // followed by the start of the refusal.
        QTest::newRow("BIND") << greeting + request(0x02, 80) << chosen + QByteArray("\x05\x07", 2);
        QTest::newRow("UDP ASSOCIATE") << greeting + request(0x03, 80) << chosen + QByteArray("\x05\x07", 2);
        QTest::newRow("closed port") << greeting + request(0x01, closed)
                                     << chosen + QByteArray("\x05\x05", 2);
        // The length of an address of unknown type cannot be known, so the server has to refuse on
        // the type byte without waiting for more.
        QTest::newRow("unknown address type")
            << greeting + QByteArray("\x05\x01\x00\x09\x00\x50", 6) << chosen + QByteArray("\x05\x08", 2);
    }
    void socksServerRefuses()
    {
        QFETCH(QByteArray, sent);
        QFETCH(QByteArray, reply);
        // Only the leading bytes are compared: a SOCKS5 refusal goes on with an address and port
        // that do not matter here.
        QCOMPARE(socksExchange(m_demo.socksPort(), sent, reply.size()).left(reply.size()), reply);
    }

    // `make run` names the ss-server it started: the "Shadowsocks" node points there.
    void shadowsocksServerFromItsConfiguration()
    {
        QTemporaryDir dir;
        QFile config(dir.filePath(QStringLiteral("ss-server.json")));
        QVERIFY(config.open(QIODevice::WriteOnly));
        // Two adjacent raw strings that the compiler joins into one JSON object.
        config.write(R"({"server": "127.0.0.1", "server_port": 40123, "password": "p-9x", )"
                     R"("method": "chacha20-ietf-poly1305", "mode": "tcp_only"})");
        config.close();
        DemoRun run;
        QVERIFY(run.start({QStringLiteral("--shadowsocks-config"), config.fileName()}));
        // The printed line gives address, port and method, and the exact comparison also shows
        // that the password is not in it.
        QCOMPARE(run.printed.value(QStringLiteral("Shadowsocks server of the \"Shadowsocks\" node")),
                 QStringLiteral("127.0.0.1:40123 (chacha20-ietf-poly1305)"));
        const Fetched answer = fetch(run.printed.value(QStringLiteral("Subscription")));
        QCOMPARE(answer.status, 200);
        // Position 5 holds the Shadowsocks node, in the order coreAcceptsSubscription checks. The
        // four values below must come from the file written above.
        const Json node = answer.json()["outbounds"][5];
        QCOMPARE(node.value("tag", ""), "Shadowsocks");
        QCOMPARE(node.value("server_port", 0), 40123);
        QCOMPARE(node.value("password", ""), "p-9x");
        QCOMPARE(node.value("method", ""), "chacha20-ietf-poly1305");
    }

    void shadowsocksConfigurationRefused_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("no password") << QByteArray(R"({"server_port": 1, "method": "aes-256-gcm"})")
                                     << QByteArray("lacks server_port, password or method");
        // 70000 is above 65535, the highest port, and is reported with the same message as a
        // missing value.
        QTest::newRow("port out of range")
            << QByteArray(R"({"server_port": 70000, "password": "p", "method": "aes-256-gcm"})")
            << QByteArray("lacks server_port, password or method");
        QTest::newRow("missing file") << QByteArray() << QByteArray("cannot read");
    }
    void shadowsocksConfigurationRefused()
    {
        QFETCH(QByteArray, content);
        QFETCH(QByteArray, message);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("ss-server.json"));
        // Empty content stands for no file at all: the path is passed but nothing is created
        // there.
        if (!content.isEmpty()) {
            QFile config(path);
            QVERIFY(config.open(QIODevice::WriteOnly));
            config.write(content);
        }
        QProcess refused;
        refused.start(kProgram, {QStringLiteral("--shadowsocks-config"), path});
        QVERIFY(refused.waitForFinished(10'000));
        // Code 2 marks arguments the program refuses, while a port already in use ends it with 1,
        // as fixedPort checks.
        QCOMPARE(refused.exitCode(), 2);
        QVERIFY(refused.readAllStandardError().contains(message));
    }

    void noticesPublished_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("notices"); // -1: refused
        QTest::newRow("default") << QStringList() << 2;
        QTest::newRow("one") << QStringList{QStringLiteral("--notices"), QStringLiteral("1")} << 1;
        QTest::newRow("none") << QStringList{QStringLiteral("--notices"), QStringLiteral("0")} << 0;
        QTest::newRow("more than it has")
            << QStringList{QStringLiteral("--notices"), QStringLiteral("3")} << -1;
        QTest::newRow("not a number") << QStringList{QStringLiteral("--notices"), QStringLiteral("x")} << -1;
    }
    void noticesPublished()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, notices);
        if (notices < 0) {
            // A plain QProcess, because DemoRun::start() waits for a start-up line that a refused
            // run does not reach.
            QProcess refused;
            refused.start(kProgram, arguments);
            QVERIFY(refused.waitForFinished(10'000));
            QCOMPARE(refused.exitCode(), 2);
            QVERIFY(refused.readAllStandardError().contains("--notices takes 0, 1 or 2"));
            return;
        }
        DemoRun demo;
        QVERIFY(demo.start(arguments));
        const QByteArray auth = signIn(demo.url(), demo.printed.value(QStringLiteral("E-mail")),
                                       demo.printed.value(QStringLiteral("Password")));
        QVERIFY(!auth.isEmpty());
        const Fetched answer
            = fetch(demo.url() + QStringLiteral("/api/v1/user/notice/fetch"), "GET", {}, auth);
        QCOMPARE(answer.status, 200);
        const Json data = answer.json().value("data", Json());
        QVERIFY(data.is_array());
        QCOMPARE(int(data.size()), notices);
        // Guarded because an empty list has no first entry. With one notice or two, the welcome
        // comes first.
        if (notices > 0)
            QCOMPARE(data[0].value("title", std::string()), std::string("Welcome to the Zindle demo"));
    }

    void fixedPort()
    {
        const quint16 port = freePort();
        DemoRun fixed;
        QVERIFY(fixed.start({QStringLiteral("--port"), QString::number(port)}));
        QCOMPARE(fixed.url(), QStringLiteral("http://127.0.0.1:%1").arg(port));
        // The subscription link has to follow the chosen port as well, or the app would fetch from
        // the wrong address.
        QVERIFY(fixed.printed.value(QStringLiteral("Subscription")).startsWith(fixed.url() + u'/'));

        // The first run is still alive and holds the port, so the second must give up by itself
        // with a message.
        QProcess taken;
        taken.start(kProgram, {QStringLiteral("--port"), QString::number(port)});
        QVERIFY(taken.waitForFinished(10'000));
        QCOMPARE(taken.exitCode(), 1);
        QVERIFY(taken.readAllStandardError().contains("is taken"));
    }
};

// No window is needed, but the sockets, processes and event loops here need an application object,
// which this macro creates without the GUI.
QTEST_GUILESS_MAIN(DemoPanelTest)
#include "demo_panel_test.moc"
