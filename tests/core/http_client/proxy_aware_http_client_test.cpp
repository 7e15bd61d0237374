#include "core/app_info/app_info.h"
#include "core/http_client/http_client_provider.h"
#include "core/http_client/http_failure.h"
#include "core/http_client/proxy_aware_http_client.h"
#include "core/preferences/preferences_provider.h"
#include "features/config_option/data/config_options.h"
#include "fixtures/await.h"
#include "fixtures/blackhole_listener.h"
#include "fixtures/log_capture.h"
#include "fixtures/test_http_proxy.h"
#include "fixtures/test_http_server.h"
#include "run_through_retries.h"
#include "test_run.h"
#include "virtual_time_recorder.h"

#include <QFile>
#include <QProcess>
#include <QSslKey>
#include <QSslServer>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

using namespace zindle;
using namespace zindle::test;
using namespace std::chrono_literals;
using Kind = HttpFailure::Kind;

namespace {

constexpr int kWaitMs = 10000; // real-time bound on waiting for sockets; never reached when things work

std::vector<milliseconds> retryWaits(const VirtualTimeRecorder& time)
{
    return time.delaysUpTo(3s);
}

const std::vector<milliseconds> kAllWaits{1s, 2s, 3s};

// The app information of a build other than this one, so the user agent shows where it comes from.
class FixedAppInfo final : public AppInfo
{
public:
    AppInfoEntity build(Ref&) override
    {
        return {.name = QStringLiteral("Zindle"),
                .version = QStringLiteral("7.1.0"),
                .buildNumber = QStringLiteral("71"),
                .operatingSystem = QStringLiteral("linux")};
    }
};

} // namespace

class ProxyAwareHttpClientTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<VirtualTimeRecorder> m_time;

    // Runs the request to its end, moving virtual time over each retry wait once the client waits on it.
    template <typename T> bool finish(TestRun<T>& run) { return finishThroughRetries(run, *m_time, kWaitMs); }

    // Like finish, and also lets every 15 s time-out run out once the client waits on it.
    template <typename T> bool finishWithTimeouts(TestRun<T>& run, const std::function<bool()>& stuck)
    {
        while (!run.done()) {
            const bool progressed = QTest::qWaitFor(
                [&] {
                    return run.done() || m_time->hasPending(1s) || m_time->hasPending(2s)
                        || m_time->hasPending(3s) || (m_time->hasPending(15s) && stuck());
                },
                kWaitMs);
            if (!progressed)
                return false;
            if (run.done())
                break;
            bool waited = false;
            for (auto wait : kAllWaits)
                if (m_time->hasPending(wait)) {
                    m_time->advance(wait);
                    waited = true;
                }
            if (!waited)
                m_time->advance(15s);
        }
        return true;
    }

private Q_SLOTS:
    void init() { m_time = std::make_unique<VirtualTimeRecorder>(); }
    void cleanup() { m_time.reset(); }

    void probeAnswersWhetherSomethingListens()
    {
        TestHttpServer server;
        ProxyAwareHttpClient client(QStringLiteral("UA"));
        TestRun<bool> open(client.isPortOpen(server.port()));
        TestRun<bool> closed(client.isPortOpen(closedPort()));
        TestRun<bool> zero(client.isPortOpen(0));
        QVERIFY(QTest::qWaitFor([&] { return open.done() && closed.done() && zero.done(); }, kWaitMs));
        QCOMPARE(open.value(), true);
        QCOMPARE(closed.value(), false);
        QCOMPARE(zero.value(), false);
    }

    void probeGivesUpOnAPortThatNeverAnswers()
    {
        BlackholeListener blackhole;
        QVERIFY(blackhole.isValid());
        ProxyAwareHttpClient client(QStringLiteral("UA"));
        TestRun<bool> probe(client.isPortOpen(blackhole.port()));
        QVERIFY(QTest::qWaitFor([&] { return m_time->hasPending(5s); }, kWaitMs));
        QVERIFY(!probe.done());
        m_time->advance(5s);
        QVERIFY(QTest::qWaitFor([&] { return probe.done(); }, kWaitMs));
        QCOMPARE(probe.value(), false);
    }

    void freshClientGoesDirect()
    {
        TestHttpServer server;
        ProxyAwareHttpClient client(QStringLiteral("UA"));
        QCOMPARE(client.proxyPort(), 0);
        TestRun<HttpResponse> run(client.get(server.url(QStringLiteral("/a"))));
        QVERIFY(finish(run));
        QVERIFY(run.hasValue());
        QCOMPARE(server.requests().value(0).target, QByteArray("/a"));
    }

    void listeningProxyCarriesTheRequestUntilItStops()
    {
        TestHttpServer server;
        TestHttpProxy proxy;
        ProxyAwareHttpClient client(QStringLiteral("UA"));
        client.setProxyPort(proxy.port());

        TestRun<HttpResponse> first(client.get(server.url(QStringLiteral("/one"))));
        QVERIFY(finish(first));
        QVERIFY(first.hasValue());
        QCOMPARE(first.value().body, QStringLiteral("ok"));
        QCOMPARE(proxy.requestLines(),
                 QList<QByteArray>{"GET " + server.url(QStringLiteral("/one")).toLatin1() + " HTTP/1.1"});

        // Next request probes again: nothing listens any more, so it goes direct.
        proxy.stopListening();
        TestRun<HttpResponse> second(client.get(server.url(QStringLiteral("/two"))));
        QVERIFY(finish(second));
        QVERIFY(second.hasValue());
        QCOMPARE(proxy.requestLines().size(), 1);
        QCOMPARE(server.requests().last().target, QByteArray("/two"));
    }

    void proxyRefusingAfterTheProbeFallsBackWithinTheAttempt()
    {
        TestHttpServer server;
        TestHttpProxy proxy;
        proxy.stopListeningAfter(1); // the probe gets through, the request is refused
        ProxyAwareHttpClient client(QStringLiteral("UA"));
        client.setProxyPort(proxy.port());

        TestRun<HttpResponse> run(client.get(server.url(QStringLiteral("/x"))));
        QVERIFY(finish(run));
        QVERIFY(run.hasValue());
        QCOMPARE(proxy.connectionCount(), 1);
        QVERIFY(proxy.requestLines().isEmpty());
        QCOMPARE(server.requestCount(), 1);
        QCOMPARE(server.requests().first().target, QByteArray("/x"));
        QVERIFY(retryWaits(*m_time).empty()); // no retry: the fallback is part of the same attempt
    }

    void sharedClientFollowsTheMixedPort()
    {
        LogCapture log;
        TestHttpServer server;
        TestHttpProxy proxyA;
        TestHttpProxy proxyB;
        QTemporaryDir dir;
        auto store = PreferencesStore::open(dir.filePath(QStringLiteral("prefs.json")));
        QVERIFY(store);
        // As the app starts up: the shared client's port is the options' mixed port.
        ProviderContainer container{{sharedPreferencesProvider.overrideWithValue(store),
                                     overrideWith(httpClientUserAgentProvider, QStringLiteral("Shared UA")),
                                     ConfigOptions::httpClientProxyPortOverride()}};
        await(container.notifier(ConfigOptions::mixedPort).update(proxyA.port()));
        const auto client = container.read(httpClientProvider);
        QCOMPARE(client->proxyPort(), int(proxyA.port()));
        QCOMPARE(client->userAgent(), QStringLiteral("Shared UA"));

        TestRun<HttpResponse> viaA(client->get(server.url(QStringLiteral("/a"))));
        QVERIFY(finish(viaA));
        QCOMPARE(proxyA.requestLines().size(), 1);

        await(container.notifier(ConfigOptions::mixedPort).update(proxyB.port()));
        QCOMPARE(container.read(httpClientProvider), client); // the same client, not a new one
        QCOMPARE(client->proxyPort(), int(proxyB.port()));
        TestRun<HttpResponse> viaB(client->get(server.url(QStringLiteral("/b"))));
        QVERIFY(finish(viaB));
        QVERIFY(viaB.hasValue());
        QCOMPARE(proxyA.requestLines().size(), 1);
        QCOMPARE(proxyB.requestLines().size(), 1);
        QVERIFY(log.contains(
            QStringLiteral("ProxyAwareHttpClient Debug: setting proxy port: [%1]").arg(proxyB.port())));
        await(store->flush());
    }

    void defaultMixedPortIsTheOptionsDefault()
    {
        QTemporaryDir dir;
        auto store = PreferencesStore::open(dir.filePath(QStringLiteral("prefs.json")));
        ProviderContainer container{{sharedPreferencesProvider.overrideWithValue(store),
                                     overrideWith(httpClientUserAgentProvider, QStringLiteral("UA")),
                                     ConfigOptions::httpClientProxyPortOverride()}};
        QCOMPARE(container.read(httpClientProvider)->proxyPort(), 12334);
    }

    void sharedClientUsesTheAppsUserAgent()
    {
        QTemporaryDir dir;
        auto store = PreferencesStore::open(dir.filePath(QStringLiteral("prefs.json")));
        ProviderContainer container{
            {sharedPreferencesProvider.overrideWithValue(store),
             appInfoProvider.overrideWith([] { return std::make_unique<FixedAppInfo>(); })}};
        QCOMPARE(container.read(httpClientProvider)->userAgent(),
                 QStringLiteral("Zindle/7.1.0 (linux) like ClashMeta v2ray sing-box"));
    }

    void userAgentHeader()
    {
        QTemporaryDir dir;
        TestHttpServer server;
        ProxyAwareHttpClient client(QStringLiteral("Zindle/1.0"));
        TestRun<HttpResponse> plain(client.get(server.url()));
        QVERIFY(finish(plain));
        TestRun<HttpResponse> replaced(client.download(server.url(), dir.filePath(QStringLiteral("f")),
                                                       std::nullopt, QStringLiteral("Other/2")));
        QVERIFY(finish(replaced));
        QCOMPARE(server.requestCount(), 2);
        QCOMPARE(server.requests()[0].header("User-Agent"), QByteArray("Zindle/1.0"));
        QCOMPARE(server.requests()[1].header("User-Agent"), QByteArray("Other/2"));
    }

    void basicAuthorizationFromUserInfo_data()
    {
        QTest::addColumn<QString>("userInfo");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("none") << QString() << QByteArray();
        QTest::newRow("user and password")
            << QStringLiteral("user:pass@") << QByteArray("Basic dXNlcjpwYXNz");
        // Escapes are encoded as written, not decoded first.
        QTest::newRow("percent escapes")
            << QStringLiteral("us%40er:p%3Ass@") << "Basic " + QByteArray("us%40er:p%3Ass").toBase64();
        QTest::newRow("user only") << QStringLiteral("token@") << "Basic " + QByteArray("token").toBase64();
    }
    void basicAuthorizationFromUserInfo()
    {
        QFETCH(QString, userInfo);
        QFETCH(QByteArray, expected);
        TestHttpServer server;
        ProxyAwareHttpClient client(QStringLiteral("UA"));
        TestRun<HttpResponse> run(client.get(QStringLiteral("http://") + userInfo
                                             + QStringLiteral("127.0.0.1:%1/p").arg(server.port())));
        QVERIFY(finish(run));
        QVERIFY(run.hasValue());
        const auto& request = server.requests().first();
        QCOMPARE(request.hasHeader("authorization"), !expected.isEmpty());
        QCOMPARE(request.header("authorization"), expected);
    }

    void credentialsNeverFollowARedirectToAnotherOrigin()
    {
        TestHttpServer origin;
        TestHttpServer other;
        origin.setHandler([&](const HttpRequestRecord& r) {
            if (r.path == "/start")
                return HttpReplySpec::redirect(302, "/same");
            return HttpReplySpec::redirect(301, other.url(QStringLiteral("/elsewhere")).toLatin1());
        });
        other.setReply(HttpReplySpec::ok("landed"));
        ProxyAwareHttpClient client(QStringLiteral("UA"));
        TestRun<HttpResponse> run(
            client.get(QStringLiteral("http://user:secret@127.0.0.1:%1/start").arg(origin.port())));
        QVERIFY(finish(run));
        QVERIFY(run.hasValue());
        QCOMPARE(run.value().body, QStringLiteral("landed"));
        QCOMPARE(origin.requestCount(), 2);
        QVERIFY(origin.requests()[0].hasHeader("authorization"));
        QVERIFY(origin.requests()[1].hasHeader("authorization")); // same origin keeps them
        QCOMPARE(other.requestCount(), 1);
        QVERIFY(!other.requests()[0].hasHeader("authorization"));
        const QList<HttpRedirect> expected{{302, QUrl(origin.url(QStringLiteral("/same")))},
                                           {301, QUrl(other.url(QStringLiteral("/elsewhere")))}};
        QCOMPARE(run.value().redirects, expected);
    }

    void redirectLimit_data()
    {
        QTest::addColumn<int>("hops");
        QTest::addColumn<bool>("succeeds");
        QTest::newRow("five are followed") << 5 << true;
        QTest::newRow("the sixth fails") << 6 << false;
    }
    void redirectLimit()
    {
        QFETCH(int, hops);
        QFETCH(bool, succeeds);
        TestHttpServer server;
        server.setHandler([hops](const HttpRequestRecord& r) {
            const int n = r.path.mid(1).toInt();
            return n < hops ? HttpReplySpec::redirect(302, "/" + QByteArray::number(n + 1))
                            : HttpReplySpec::ok("end");
        });
        ProxyAwareHttpClient client(QStringLiteral("UA"));
        TestRun<HttpResponse> run(client.get(server.url(QStringLiteral("/0"))));
        QVERIFY(finish(run));
        QCOMPARE(run.hasValue(), succeeds);
        if (succeeds) {
            QCOMPARE(run.value().redirects.size(), 5);
        } else {
            const auto failure = run.errorAs<HttpFailure>();
            QVERIFY(failure);
            QCOMPARE(failure->kind(), Kind::other);
        }
    }

    void redirectToAnotherSchemeIsNotFollowed()
    {
        TestHttpServer server;
        server.setReply(HttpReplySpec::redirect(302, "file:///etc/passwd"));
        ProxyAwareHttpClient client(QStringLiteral("UA"));
        TestRun<HttpResponse> run(client.get(server.url()));
        QVERIFY(finish(run));
        const auto failure = run.errorAs<HttpFailure>();
        QVERIFY(failure);
        QCOMPARE(failure->kind(), Kind::other);
    }

    void malformedUrlFailsBeforeAnyRequest_data()
    {
        QTest::addColumn<QString>("url");
        QTest::newRow("no scheme") << QStringLiteral("example");
        QTest::newRow("no host") << QStringLiteral("http://");
        QTest::newRow("local file") << QStringLiteral("file:///etc/passwd");
        QTest::newRow("other scheme") << QStringLiteral("ftp://127.0.0.1/x");
        QTest::newRow("bad port") << QStringLiteral("http://127.0.0.1:99999/");
    }
    void malformedUrlFailsBeforeAnyRequest()
    {
        QFETCH(QString, url);
        ProxyAwareHttpClient client(QStringLiteral("UA"));
        TestRun<HttpResponse> run(client.get(url));
        QVERIFY(QTest::qWaitFor([&] { return run.done(); }, kWaitMs));
        QVERIFY(run.errorAs<HttpUrlFormatError>());
        QVERIFY(retryWaits(*m_time).empty());
    }

    void retryTable_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("requests");
        QTest::addColumn<std::vector<milliseconds>>("waits");
        QTest::newRow("200 at once") << 200 << 1 << std::vector<milliseconds>{};
        QTest::newRow("204 is a success") << 204 << 1 << std::vector<milliseconds>{};
        QTest::newRow("404 fails at once") << 404 << 1 << std::vector<milliseconds>{};
        QTest::newRow("501 fails at once") << 501 << 1 << std::vector<milliseconds>{};
        QTest::newRow("502 three retries") << 502 << 4 << kAllWaits;
        QTest::newRow("429 three retries") << 429 << 4 << kAllWaits;
        QTest::newRow("527 three retries") << 527 << 4 << kAllWaits;
    }
    void retryTable()
    {
        QFETCH(int, status);
        QFETCH(int, requests);
        QFETCH(std::vector<milliseconds>, waits);
        TestHttpServer server;
        server.setHandler([&](const HttpRequestRecord&) {
            HttpReplySpec reply = HttpReplySpec::withStatus(status, "Reason");
            reply.body = "answer " + QByteArray::number(server.requestCount());
            return reply;
        });
        ProxyAwareHttpClient client(QStringLiteral("UA"));
        TestRun<HttpResponse> run(client.get(server.url()));
        QVERIFY(finish(run));
        QCOMPARE(server.requestCount(), requests);
        QCOMPARE(retryWaits(*m_time), waits);
        if (status >= 200 && status < 300) {
            QVERIFY(run.hasValue());
            QCOMPARE(run.value().statusCode, status);
            return;
        }
        const auto failure = run.errorAs<HttpFailure>();
        QVERIFY(failure);
        QCOMPARE(failure->kind(), Kind::badResponse);
        QVERIFY(failure->message()->contains(QString::number(status)));
        QVERIFY(failure->message()->contains(u'\n'));
        QCOMPARE(failure->response()->statusCode, status);
        QCOMPARE(failure->response()->statusMessage, QStringLiteral("Reason"));
        // The last answer travels with the failure.
        QCOMPARE(failure->response()->body, "answer " + QByteArray::number(requests));
    }

    void invalidUtf8ComesBackReplaced()
    {
        TestHttpServer server;
        server.setReply(HttpReplySpec::ok(QByteArray("ok \xff\xfe end")));
        ProxyAwareHttpClient client(QStringLiteral("UA"));
        TestRun<HttpResponse> run(client.get(server.url()));
        QVERIFY(finish(run));
        QVERIFY(run.hasValue());
        QVERIFY(run.value().body.startsWith(QStringLiteral("ok ")));
        QVERIFY(run.value().body.contains(QChar::ReplacementCharacter));
        QVERIFY(run.value().body.endsWith(QStringLiteral(" end")));
    }

    void answerHeaders()
    {
        TestHttpServer server;
        HttpReplySpec reply = HttpReplySpec::ok("x");
        reply.headers
            = {{"Subscription-Userinfo", "upload=1; download=2"}, {"X-Twice", "a"}, {"X-Twice", "b"}};
        server.setReply(reply);
        ProxyAwareHttpClient client(QStringLiteral("UA"));
        TestRun<HttpResponse> run(client.get(server.url()));
        QVERIFY(finish(run));
        const HttpHeaders& headers = run.value().headers;
        QCOMPARE(headers.single(QStringLiteral("subscription-userinfo")),
                 QStringLiteral("upload=1; download=2"));
        QCOMPARE(headers.values(QStringLiteral("SUBSCRIPTION-USERINFO")).size(), 1);
        // Qt's HTTP stack joins repeated header lines into one value before we see them, so a header sent
        // twice reads as a single value here.
        QCOMPARE(headers.values(QStringLiteral("x-twice")), QStringList{QStringLiteral("a, b")});
    }

    void refusedConnectionIsAConnectionErrorAndRetried()
    {
        ProxyAwareHttpClient client(QStringLiteral("UA"));
        TestRun<HttpResponse> run(client.get(QStringLiteral("http://127.0.0.1:%1/").arg(closedPort())));
        QVERIFY(finish(run));
        const auto failure = run.errorAs<HttpFailure>();
        QVERIFY(failure);
        QCOMPARE(failure->kind(), Kind::connectionError);
        QVERIFY(failure->message()->startsWith(QStringLiteral("The connection errored: ")));
        QVERIFY(failure->message()->endsWith(
            QStringLiteral(" This indicates an error which most likely cannot be solved by the library.")));
        QCOMPARE(retryWaits(*m_time), kAllWaits);
    }

    void connectTimeoutIsRetriedLikeA502()
    {
        BlackholeListener blackhole;
        QVERIFY(blackhole.isValid());
        ProxyAwareHttpClient client(QStringLiteral("UA"));
        TestRun<HttpResponse> run(client.get(QStringLiteral("http://127.0.0.1:%1/").arg(blackhole.port())));
        QVERIFY(finishWithTimeouts(run, [] { return true; }));
        const auto failure = run.errorAs<HttpFailure>();
        QVERIFY(failure);
        QCOMPARE(failure->kind(), Kind::connectionTimeout);
        QCOMPARE(retryWaits(*m_time), kAllWaits);
        QCOMPARE(m_time->countOf(15s), 4); // one connect time-out per attempt
    }

    void receiveTimeouts_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("no answer") << int(HttpReplySpec::Mode::silent);
        QTest::newRow("a gap in the body") << int(HttpReplySpec::Mode::stall);
    }
    void receiveTimeouts()
    {
        QFETCH(int, mode);
        TestHttpServer server;
        HttpReplySpec reply = HttpReplySpec::ok(QByteArray(1000, 'x'));
        reply.mode = HttpReplySpec::Mode(mode);
        reply.stallAfter = 100;
        server.setReply(reply);
        ProxyAwareHttpClient client(QStringLiteral("UA"));
        TestRun<HttpResponse> run(client.get(server.url()));
        int attempts = 0;
        QVERIFY(finishWithTimeouts(run, [&] {
            // Stuck once the server holds the current attempt's request.
            if (server.requestCount() > attempts) {
                attempts = server.requestCount();
                return true;
            }
            return false;
        }));
        const auto failure = run.errorAs<HttpFailure>();
        QVERIFY(failure);
        QCOMPARE(failure->kind(), Kind::receiveTimeout);
        QCOMPARE(server.requestCount(), 4);
        QCOMPARE(retryWaits(*m_time), kAllWaits);
    }

    void downloadWritesTheFile()
    {
        QTemporaryDir dir;
        TestHttpServer server;
        const QByteArray body = QByteArray(200000, 'z') + "tail";
        HttpReplySpec reply = HttpReplySpec::ok(body);
        reply.headers = {{"Content-Disposition", "attachment; filename=x"}};
        server.setReply(reply);
        ProxyAwareHttpClient client(QStringLiteral("UA"));
        const QString path = dir.filePath(QStringLiteral("sub/profile.tmp"));
        TestRun<HttpResponse> run(client.download(server.url(), path));
        QVERIFY(finish(run));
        QVERIFY(run.hasValue());
        QCOMPARE(run.value().statusCode, 200);
        QVERIFY(run.value().body.isEmpty());
        QVERIFY(run.value().headers.contains(QStringLiteral("content-disposition")));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), body);
    }

    void downloadOverwritesFromTheStart()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("f"));
        {
            QFile old(path);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("a much longer old content");
        }
        TestHttpServer server;
        server.setReply(HttpReplySpec::ok("new"));
        ProxyAwareHttpClient client(QStringLiteral("UA"));
        TestRun<HttpResponse> run(client.download(server.url(), path));
        QVERIFY(finish(run));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("new"));
    }

    void failedDownloadLeavesNothingBehind()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("f"));
        TestHttpServer server;
        HttpReplySpec reply = HttpReplySpec::ok(QByteArray(5000, 'y'));
        reply.mode = HttpReplySpec::Mode::stall;
        reply.stallAfter = 1000;
        server.setReply(reply);
        ProxyAwareHttpClient client(QStringLiteral("UA"));
        TestRun<HttpResponse> run(client.download(server.url(), path));
        QVERIFY(QTest::qWaitFor([&] { return QFileInfo(path).size() == 1000; }, kWaitMs));
        server.close(); // the connection drops mid-body; the retries find nothing listening
        QVERIFY(finish(run));
        QVERIFY(run.errorAs<HttpFailure>());
        QVERIFY(!QFile::exists(path));
    }

    void cancelDuringTransferEndsTheDownload()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("f"));
        TestHttpServer server;
        HttpReplySpec reply = HttpReplySpec::ok(QByteArray(5000, 'y'));
        reply.mode = HttpReplySpec::Mode::stall;
        reply.stallAfter = 1000;
        server.setReply(reply);
        ProxyAwareHttpClient client(QStringLiteral("UA"));
        CancelToken token;
        TestRun<HttpResponse> run(client.download(server.url(), path, token));
        QVERIFY(QTest::qWaitFor([&] { return QFileInfo(path).size() == 1000; }, kWaitMs));
        token.cancel();
        QVERIFY(QTest::qWaitFor([&] { return run.done(); }, kWaitMs));
        const auto failure = run.errorAs<HttpFailure>();
        QVERIFY(failure);
        QCOMPARE(failure->kind(), Kind::cancelled);
        QCOMPARE(*failure->message(), QStringLiteral("The request was manually cancelled by the user."));
        QVERIFY(!QFile::exists(path));
        QCOMPARE(server.requestCount(), 1);
        QVERIFY(retryWaits(*m_time).empty());
    }

    void cancelDuringARetryWaitEndsTheRequest()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("f"));
        TestHttpServer server;
        server.setReply(HttpReplySpec::withStatus(503, "Busy"));
        ProxyAwareHttpClient client(QStringLiteral("UA"));
        CancelToken token;
        TestRun<HttpResponse> run(client.download(server.url(), path, token));
        QVERIFY(QTest::qWaitFor([&] { return m_time->hasPending(1s); }, kWaitMs));
        token.cancel();
        // Ends without the wait running out, with the failure of the attempt before the wait.
        QVERIFY(QTest::qWaitFor([&] { return run.done(); }, kWaitMs));
        const auto failure = run.errorAs<HttpFailure>();
        QVERIFY(failure);
        QCOMPARE(failure->kind(), Kind::badResponse);
        QCOMPARE(failure->response()->statusCode, 503);
        QCOMPARE(server.requestCount(), 1);
        QVERIFY(!QFile::exists(path));
    }

    void alreadyCancelledTokenSendsNothing()
    {
        TestHttpServer server;
        ProxyAwareHttpClient client(QStringLiteral("UA"));
        CancelToken token;
        token.cancel();
        QTemporaryDir dir;
        TestRun<HttpResponse> run(client.download(server.url(), dir.filePath(QStringLiteral("f")), token));
        QVERIFY(QTest::qWaitFor([&] { return run.done(); }, kWaitMs));
        QCOMPARE(run.errorAs<HttpFailure>()->kind(), Kind::cancelled);
        QCOMPARE(server.requestCount(), 0);
    }

    void certificatesAreVerifiedAlsoThroughTheProxy()
    {
        // A server with a self-signed certificate, made here with the openssl tool.
        QTemporaryDir dir;
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"),
                      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                       QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                       QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                       QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-days"),
                       QStringLiteral("1"), QStringLiteral("-keyout"), dir.filePath(QStringLiteral("key")),
                       QStringLiteral("-out"), dir.filePath(QStringLiteral("cert"))});
        QVERIFY(openssl.waitForFinished(kWaitMs) && openssl.exitCode() == 0);
        QFile keyFile(dir.filePath(QStringLiteral("key")));
        QFile certFile(dir.filePath(QStringLiteral("cert")));
        QVERIFY(keyFile.open(QIODevice::ReadOnly) && certFile.open(QIODevice::ReadOnly));
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Ec));
        tls.setLocalCertificate(QSslCertificate(certFile.readAll()));
        QSslServer server;
        server.setSslConfiguration(tls);
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));

        TestHttpProxy proxy;
        ProxyAwareHttpClient client(QStringLiteral("UA"));
        client.setProxyPort(proxy.port());
        TestRun<HttpResponse> run(
            client.get(QStringLiteral("https://127.0.0.1:%1/").arg(server.serverPort())));
        QVERIFY(finish(run));
        const auto failure = run.errorAs<HttpFailure>();
        QVERIFY(failure);
        QCOMPARE(failure->kind(), Kind::other);
        QVERIFY(failure->cause()->contains(QStringLiteral("self-signed")));
        QVERIFY(!proxy.requestLines().isEmpty());
        QCOMPARE(proxy.requestLines().first(),
                 QStringLiteral("CONNECT 127.0.0.1:%1 HTTP/1.1").arg(server.serverPort()).toLatin1());
    }

    void clientMayGoAwayWhileARequestRuns()
    {
        TestHttpServer server;
        auto client = std::make_unique<ProxyAwareHttpClient>(QStringLiteral("UA"));
        TestRun<HttpResponse> run(client->get(server.url()));
        client.reset();
        QVERIFY(finish(run));
        QVERIFY(run.hasValue());
    }
};

QTEST_GUILESS_MAIN(ProxyAwareHttpClientTest)
#include "proxy_aware_http_client_test.moc"
