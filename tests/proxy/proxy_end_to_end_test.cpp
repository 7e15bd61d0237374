#include "core/preferences/preferences_provider.h"
#include "core/preferences/preferences_store.h"
#include "features/connection/notifier/connection_notifier.h"
#include "features/connection/notifier/service_running.h"
#include "features/proxy/overview/proxies_overview_notifier.h"
#include "fixtures/await.h"
#include "fixtures/test_http_server.h"
#include "fixtures/test_places.h"
#include "proxy/proxy_test_support.h"
#include "singbox/service/ffi_singbox_service.h"
#include "singbox/service/singbox_service_provider.h"

#include <QDir>
#include <QFile>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

using namespace zindle;
using namespace zindle::test;

namespace {

QCoro::Task<bool> connectedNow()
{
    co_return true;
}

// The status code of a GET of url through the HTTP proxy at port, or 0 when no answer came. The event loop
// keeps running meanwhile: the target server lives on this thread.
int statusThroughProxy(quint16 port, const QString& url)
{
    QTcpSocket socket;
    QByteArray answer;
    bool closed = false;
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] { answer += socket.readAll(); });
    QObject::connect(&socket, &QTcpSocket::disconnected, [&] { closed = true; });
    QObject::connect(&socket, &QTcpSocket::errorOccurred, [&] { closed = true; });
    QObject::connect(&socket, &QTcpSocket::connected, [&] {
        socket.write(QStringLiteral("GET %1 HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")
                         .arg(url)
                         .toUtf8());
    });
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    QTest::qWaitFor([&] { return closed || answer.contains("\r\n"); }, 10000);
    const QList<QByteArray> statusLine = answer.left(answer.indexOf("\r\n")).split(' ');
    return statusLine.size() >= 2 && statusLine[0].startsWith("HTTP/") ? statusLine[1].toInt() : 0;
}

const ProxyGroupEntity* groupOf(const QList<ProxyGroupEntity>& groups, const QString& tag)
{
    for (const auto& g : groups)
        if (g.tag == tag)
            return &g;
    return nullptr;
}

} // namespace

// The overview against the stand-in core, opened by its bare name next to libApp, in real time.
class ProxyEndToEndTest : public QObject
{
    Q_OBJECT

private slots:
    void switchesAndTestsThroughTheCore()
    {
        qunsetenv("APP_UNDER_TEST");
        ProxiesOverviewNotifier::resetHotSwitchCountsForTesting();
        QTemporaryDir root;
        const Directories dirs{root.filePath("base"), root.filePath("temp"), root.filePath("work")};
        for (const auto& dir : {dirs.baseDir, dirs.tempDir, dirs.workingDir})
            QVERIFY(QDir().mkpath(dir));
        TestHttpServer site;
        site.setReply(HttpReplySpec::ok("hello"));

        auto service = std::make_shared<FFISingboxService>();
        await(service->init());
        QVERIFY(await(service->setup(dirs, false)()).has_value());
        const QString profile = root.filePath("profile.json"), candidate = root.filePath("candidate.json");
        {
            QFile file(candidate);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("{\"outbounds\":["
                       "{\"type\":\"selector\",\"tag\":\"select\",\"outbounds\":[\"direct\",\"block\"]},"
                       "{\"type\":\"urltest\",\"tag\":\"auto\",\"outbounds\":[\"direct\"]},"
                       "{\"type\":\"direct\",\"tag\":\"direct\"},{\"type\":\"block\",\"tag\":\"block\"}]}");
        }
        QVERIFY(await(service->validateConfigByPath(profile, candidate, false)()).has_value());
        SingboxConfigOption options{};
        options.region = QStringLiteral("other");
        options.logLevel = LogLevel::warn;
        options.mixedPort = freeLoopbackPort();
        options.connectionTestUrl = site.url();
        QVERIFY(await(service->changeOptions(options)()).has_value());
        QVERIFY(await(service->start(profile, false)()).has_value());

        QTemporaryDir prefsDir;
        const auto prefs = PreferencesStore::open(prefsDir.filePath("preferences.json"));
        auto container = std::make_unique<ProviderContainer>(std::vector<Override>{
            sharedPreferencesProvider.overrideWithValue(prefs),
            singboxServiceProvider.overrideWithValue(std::static_pointer_cast<SingboxService>(service)),
            serviceRunningProvider.overrideWith([](Ref) { return connectedNow(); }),
        });
        LogCapture log;
        Subscription page = container->listen(proxiesOverviewNotifierProvider,
                                              [](const ProxiesOverviewNotifier::State&) {});
        const auto list = [&] {
            const auto state = container->read(proxiesOverviewNotifierProvider);
            return state.valueOrNull() ? *state.valueOrNull() : QList<ProxyGroupEntity>();
        };
        QTRY_VERIFY_WITH_TIMEOUT(groupOf(list(), u"select"_qs), 10000);
        QCOMPARE(groupOf(list(), u"select"_qs)->selected, u"direct"_qs);
        QVERIFY(groupOf(list(), u"auto"_qs));
        QCOMPARE(statusThroughProxy(options.mixedPort, site.url()), 200);

        auto& overview = container->notifier(proxiesOverviewNotifierProvider);
        TestRun<bool> change(finished(overview.changeProxy(u"select"_qs, u"block"_qs)));
        QTRY_COMPARE_WITH_TIMEOUT(groupOf(list(), u"select"_qs)->selected, u"block"_qs, 5000);
        // Once the verification listens, a delay test makes the core post its next list.
        const Broadcast<QList<SingboxOutboundGroup>> raw = service->watchGroups();
        QTRY_VERIFY_WITH_TIMEOUT(raw.listenerCount() >= 2, 5000);
        await(overview.urlTest(u"auto"_qs));
        QTRY_VERIFY_WITH_TIMEOUT(change.done(), 10000);
        QVERIFY(!change.failed());
        QCOMPARE(linesWith(log, u"热切换验证成功: block"_qs).size(), 1);
        QCOMPARE(ProxiesOverviewNotifier::hotSwitchSuccessCount, 1);
        QVERIFY(statusThroughProxy(options.mixedPort, site.url()) != 200);

        // The delay test's result reaches the list.
        QTRY_VERIFY_WITH_TIMEOUT(groupOf(list(), u"auto"_qs) && !groupOf(list(), u"auto"_qs)->items.isEmpty()
                                     && groupOf(list(), u"auto"_qs)->items[0].urlTestDelay > 0,
                                 10000);

        page.cancel();
        container.reset();
        QVERIFY(await(service->stop()()).has_value());
        ProxiesOverviewNotifier::resetHotSwitchCountsForTesting();
        await(prefs->flush());
    }
};

QTEST_GUILESS_MAIN(ProxyEndToEndTest)
#include "proxy_end_to_end_test.moc"
