/*
 * Runs the proxies overview over the FFI service in real time and checks with real HTTP requests
 * that a switch changes where traffic goes. RunningCore::start() brings the service up in a fixed
 * order and only then builds a provider container over it, so the list and overview accessors may
 * be used only after it returned an empty string. Tests change the selection or start a delay test
 * through the notifier and poll its list with a deadline, because answers come in through the
 * event loop.
 */
#include "core/preferences/preferences_provider.h"
#include "core/preferences/preferences_store.h"
#include "features/connection/notifier/connection_notifier.h"
#include "features/connection/notifier/service_running.h"
#include "features/proxy/overview/proxies_overview_notifier.h"
#include "features/proxy/widget/proxy_tile_rules.h"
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

// The container is built only after the service has started, so "connected" can be a constant
// here.
QCoro::Task<bool> connectedNow()
{
    co_return true;
}

// The status code of a GET of url through the HTTP proxy at port, or 0 when no answer came. The event loop
// keeps running meanwhile: the target server lives on this thread.
int statusThroughProxy(quint16 port, const QString& url)
{
    // The handlers are attached before connecting so that no signal is missed. A refused
    // connection reports an error without a disconnect, hence both set closed and end the wait
    // early.
    QTcpSocket socket;
    QByteArray answer;
    bool closed = false;
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] { answer += socket.readAll(); });
    QObject::connect(&socket, &QTcpSocket::disconnected, [&] { closed = true; });
    QObject::connect(&socket, &QTcpSocket::errorOccurred, [&] { closed = true; });
    QObject::connect(&socket, &QTcpSocket::connected, [&] {
        // A request to an HTTP proxy carries the full URL in its first line, not just the path, so
        // url goes in whole.
        socket.write(QStringLiteral("GET %1 HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")
                         .arg(url)
                         .toUtf8());
    });
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    (void)QTest::qWaitFor([&] { return closed || answer.contains("\r\n"); }, 10000);
    // "HTTP/1.1 200 OK" splits into three parts and gives 200. An empty answer has fewer than two
    // parts and gives 0.
    const QList<QByteArray> statusLine = answer.left(answer.indexOf("\r\n")).split(' ');
    return statusLine.size() >= 2 && statusLine[0].startsWith("HTTP/") ? statusLine[1].toInt() : 0;
}

// The result points into groups and is null when the tag is absent. It must not outlive that list:
// use it within the same expression or keep the list in a local, as delayOf() does.
const ProxyGroupEntity* groupOf(const QList<ProxyGroupEntity>& groups, const QString& tag)
{
    for (const auto& g : groups)
        if (g.tag == tag)
            return &g;
    return nullptr;
}

// The stand-in core, opened by its bare name next to libApp, running a profile in real time, with the proxy
// overview of an app container over it.
struct RunningCore
{
    QTemporaryDir root;
    TestHttpServer site;
    std::shared_ptr<FFISingboxService> service = std::make_shared<FFISingboxService>();
    // Kept as a member because tests need the chosen mixedPort to send requests through the core.
    SingboxConfigOption options{};
    QTemporaryDir prefsDir;
    // This and the container stay null until the core runs, so a failed start leaves them empty
    // for the destructor.
    std::shared_ptr<PreferencesStore> prefs;
    std::unique_ptr<ProviderContainer> container;
    Subscription page;

    // Empty when the core runs the outbounds; else what failed.
    QString start(const QByteArray& outbounds)
    {
        qunsetenv("APP_UNDER_TEST");
        const Directories dirs{root.filePath("base"), root.filePath("temp"), root.filePath("work")};
        for (const auto& dir : {dirs.baseDir, dirs.tempDir, dirs.workingDir})
            QDir().mkpath(dir);
        site.setReply(HttpReplySpec::ok("hello"));
        await(service->init());
        // Each service step yields a result without a value on failure; the first such step ends
        // the start and its name becomes the test's message.
        if (!await(service->setup(dirs, false)()).has_value())
            return QStringLiteral("setup");
        // Only the candidate is written here, while the service is later started from
        // profile.json, so the validation, which gets both paths, has to come in between.
        const QString profile = root.filePath("profile.json"), candidate = root.filePath("candidate.json");
        QFile file(candidate);
        if (!file.open(QIODevice::WriteOnly))
            return QStringLiteral("writing the profile");
        file.write("{\"outbounds\":" + outbounds + "}");
        // Closed before the validation so that the whole text is on disk when the service reads
        // it.
        file.close();
        if (!await(service->validateConfigByPath(profile, candidate, false)()).has_value())
            return QStringLiteral("validation");
        options.region = QStringLiteral("other");
        options.logLevel = LogLevel::warn;
        // A port that is free at this moment avoids a clash with whatever else runs on the
        // machine.
        options.mixedPort = freeLoopbackPort();
        // The local site serves as the test target, so the URL names no outside host.
        options.connectionTestUrl = site.url();
        if (!await(service->changeOptions(options)()).has_value())
            return QStringLiteral("options");
        if (!await(service->start(profile, false)()).has_value())
            return QStringLiteral("start");

        prefs = PreferencesStore::open(prefsDir.filePath("preferences.json"));
        container = std::make_unique<ProviderContainer>(std::vector<Override>{
            sharedPreferencesProvider.overrideWithValue(prefs),
            singboxServiceProvider.overrideWithValue(std::static_pointer_cast<SingboxService>(service)),
            serviceRunningProvider.overrideWith([](Ref) { return connectedNow(); }),
        });
        // The listener does nothing with the states, as tests poll them; it is there to keep the
        // notifier alive between reads.
        page = container->listen(proxiesOverviewNotifierProvider,
                                 [](const ProxiesOverviewNotifier::State&) {});
        return {};
    }
    // The page and container go first, so no notifier is still using the service when it stops.
    // Stopping also runs after a start that failed halfway, so its result is ignored; the
    // preferences are flushed only if they were opened.
    ~RunningCore()
    {
        page.cancel();
        container.reset();
        if (service)
            (void)await(service->stop()());
        if (prefs)
            await(prefs->flush());
    }

    [[nodiscard]] QList<ProxyGroupEntity> list() const
    {
        const auto state = container->read(proxiesOverviewNotifierProvider);
        return state.valueOrNull() ? *state.valueOrNull() : QList<ProxyGroupEntity>();
    }
    [[nodiscard]] ProxiesOverviewNotifier& overview() const
    {
        return container->notifier(proxiesOverviewNotifierProvider);
    }
    // The delay of the outbound in the group as the screens get it; -1 when it is not listed.
    [[nodiscard]] qint64 delayOf(const QString& group, const QString& tag) const
    {
        // Held in a local because groupOf() returns a pointer into it.
        const QList<ProxyGroupEntity> groups = list();
        if (const ProxyGroupEntity* g = groupOf(groups, group))
            for (const ProxyItemEntity& item : g->items)
                if (item.tag == tag)
                    return item.urlTestDelay;
        // Apart from 0, which means listed but not tested.
        return -1;
    }
};

} // namespace

class ProxyEndToEndTest : public QObject
{
    Q_OBJECT

private slots:
    void switchesAndTestsThroughTheCore()
    {
        // The counters are static, and the exact count of 1 below needs a clean start.
        ProxiesOverviewNotifier::resetHotSwitchCountsForTesting();
        RunningCore core;
        const QString failed
            = core.start("["
                         "{\"type\":\"selector\",\"tag\":\"select\",\"outbounds\":[\"direct\",\"block\"]},"
                         "{\"type\":\"urltest\",\"tag\":\"auto\",\"outbounds\":[\"direct\"]},"
                         "{\"type\":\"direct\",\"tag\":\"direct\"},{\"type\":\"block\",\"tag\":\"block\"}]");
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        LogCapture log;
        QTRY_VERIFY_WITH_TIMEOUT(groupOf(core.list(), u"select"_qs), 10000);
        QCOMPARE(groupOf(core.list(), u"select"_qs)->selected, u"direct"_qs);
        QVERIFY(groupOf(core.list(), u"auto"_qs));
        // The baseline: traffic passes through "direct", which gives the differing answer after
        // the switch its meaning.
        QCOMPARE(statusThroughProxy(core.options.mixedPort, core.site.url()), 200);

        auto& overview = core.overview();
        // Not awaited here, because the task finishes only after its verification, which the test
        // itself has to feed with a new list.
        TestRun<bool> change(finished(overview.changeProxy(u"select"_qs, u"block"_qs)));
        QTRY_COMPARE_WITH_TIMEOUT(groupOf(core.list(), u"select"_qs)->selected, u"block"_qs, 5000);
        // Once the verification listens, a delay test makes the core post its next list.
        const Broadcast<QList<SingboxOutboundGroup>> raw = core.service->watchGroups();
        // The overview's own subscription is one listener and the verification the second; raw
        // itself does not listen. A delay test started sooner could post its list before the
        // verification hears it.
        QTRY_VERIFY_WITH_TIMEOUT(raw.listenerCount() >= 2, 5000);
        await(overview.urlTest(u"auto"_qs));
        QTRY_VERIFY_WITH_TIMEOUT(change.done(), 10000);
        QVERIFY(!change.failed());
        // The count alone would not do, since three silent attempts also count as a success; this
        // line appears when a list confirmed the switch.
        QCOMPARE(linesWith(log, u"热切换验证成功: block"_qs).size(), 1);
        QCOMPARE(ProxiesOverviewNotifier::hotSwitchSuccessCount, 1);
        // Any outcome but 200 will do, including 0 for no answer at all.
        QVERIFY(statusThroughProxy(core.options.mixedPort, core.site.url()) != 200);

        // The delay test's result reaches the list.
        QTRY_VERIFY_WITH_TIMEOUT(core.delayOf(u"auto"_qs, u"direct"_qs) > 0, 10000);
        ProxiesOverviewNotifier::resetHotSwitchCountsForTesting();
    }

    // A test of the proxies page (its first group's tag, which names the url-test group's parent) reaches the
    // screens' list with every mark: a measured delay, a failed test above 65000 for the refusing outbounds,
    // the url-test group by the outbound it routes through, and "not tested" (0) for what the test left out.
    void delayTestMarksReachTheList()
    {
        RunningCore core;
        // "auto" tests direct, block and refused; "spare" is only in "select", so it is the one
        // the test leaves out. Of the three in "auto", only direct can reach the site.
        const QString failed = core.start(
            "["
            "{\"type\":\"selector\",\"tag\":\"select\","
            "\"outbounds\":[\"auto\",\"direct\",\"block\",\"refused\",\"spare\"]},"
            "{\"type\":\"urltest\",\"tag\":\"auto\",\"outbounds\":[\"direct\",\"block\",\"refused\"]},"
            "{\"type\":\"direct\",\"tag\":\"direct\"},{\"type\":\"block\",\"tag\":\"block\"},"
            "{\"type\":\"tuic\",\"tag\":\"refused\",\"server\":\"127.0.0.1\",\"server_port\":1,"
            "\"uuid\":\"00000000-0000-0000-0000-000000000000\"},"
            "{\"type\":\"direct\",\"tag\":\"spare\"}]");
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        QTRY_VERIFY_WITH_TIMEOUT(groupOf(core.list(), u"select"_qs), 10000);
        QCOMPARE(core.delayOf(u"select"_qs, u"block"_qs), 0);

        await(core.overview().urlTest(u"select"_qs));
        // Marks arrive after the call has returned. Above 0 holds for a measured delay as well as
        // for a failed one, so this waits for a result of either kind.
        QTRY_VERIFY_WITH_TIMEOUT(core.delayOf(u"select"_qs, u"refused"_qs) > 0
                                     && core.delayOf(u"select"_qs, u"block"_qs) > 0
                                     && core.delayOf(u"select"_qs, u"auto"_qs) > 0,
                                 15000);
        const qint64 direct = core.delayOf(u"select"_qs, u"direct"_qs);
        // From 1 to 65000 is a measured delay; anything above marks a failed test.
        QVERIFY2(direct > 0 && direct <= 65000, qPrintable(QString::number(direct)));
        QVERIFY(core.delayOf(u"select"_qs, u"block"_qs) > 65000);
        QVERIFY(core.delayOf(u"select"_qs, u"refused"_qs) > 65000);
        // "auto" shows the delay of the outbound it routes through, so it must equal the value
        // just read for direct.
        QCOMPARE(core.delayOf(u"select"_qs, u"auto"_qs), direct);
        // The same outbound carries the same mark in both groups that list it.
        QCOMPARE(core.delayOf(u"auto"_qs, u"block"_qs), core.delayOf(u"select"_qs, u"block"_qs));
        // 0 and not -1: the outbound is listed, but no test covered it.
        QCOMPARE(core.delayOf(u"select"_qs, u"spare"_qs), 0);
        QCOMPARE(ProxyTileRules::delayKind(core.delayOf(u"select"_qs, u"block"_qs)), u"failed"_qs);
        QCOMPARE(ProxyTileRules::delayKind(core.delayOf(u"select"_qs, u"refused"_qs)), u"failed"_qs);
        // The same number as direct's, measured against a server on this machine, so it falls into
        // the fast class.
        QCOMPARE(ProxyTileRules::delayKind(core.delayOf(u"select"_qs, u"auto"_qs)), u"fast"_qs);
        QCOMPARE(ProxyTileRules::delayKind(core.delayOf(u"select"_qs, u"spare"_qs)), u"untested"_qs);
    }
};

QTEST_GUILESS_MAIN(ProxyEndToEndTest)
#include "proxy_end_to_end_test.moc"
