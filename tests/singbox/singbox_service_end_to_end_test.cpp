/*
 * Takes one FFISingboxService through a full run: init, setup, profile validation, options, start,
 * live streams, outbound selection, restart and stop. The steps form a chain. Validation creates
 * the profile that start and restart use, and the groups listener added after start is the one
 * checked again after the restart. Service calls return tasks that run() executes and awaits,
 * while stream values collect in local lists that timed checks poll, because a call's result and
 * the matching stream message arrive separately.
 */
#include "fixtures/await.h"
#include "fixtures/test_places.h"
#include "singbox/service/ffi_singbox_service.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

using namespace zindle;
using zindle::test::freeLoopbackPort;

namespace {

template <typename T> CoreResult<T> run(const CoreTask<T>& task)
{
    return test::await(task());
}

// Comparing text instead of a bool makes a failed QCOMPARE print the error the core gave.
QString describe(const CoreResult<void>& result)
{
    return result ? QStringLiteral("ok") : result.error();
}

} // namespace

// The core service driving the stand-in core, opened by its bare name next to libApp.
class SingboxServiceEndToEndTest : public QObject
{
    Q_OBJECT

private slots:
    void drivesTheCoreThroughARun()
    {
        // Removed before the service is created, so a value inherited from the shell cannot affect
        // this run.
        qunsetenv("APP_UNDER_TEST");
        QTemporaryDir root;
        const Directories dirs{root.filePath("base"), root.filePath("temp"), root.filePath("work")};
        for (const auto& dir : {dirs.baseDir, dirs.tempDir, dirs.workingDir})
            QVERIFY(QDir().mkpath(dir));

        FFISingboxService service;
        test::await(service.init());
        QList<SingboxStatus> statuses;
        // The listener writes to statuses by reference, so the list is declared first and outlives
        // the subscription. The stopped status is replayed inside listen(), which is why the next
        // check needs no waiting.
        Subscription statusSub = service.watchStatus().listen([&](const SingboxStatus& s) { statuses << s; });
        QCOMPARE(statuses, QList<SingboxStatus>{SingboxStatus::stopped()});

        QCOMPARE(describe(run(service.setup(dirs, false))), QStringLiteral("ok"));

        const QString profile = root.filePath("profile.json"), candidate = root.filePath("candidate.json");
        {
            // The inner scope closes the file, which flushes it before the core reads it by path.
            QFile file(candidate);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("{\"outbounds\":[{\"type\":\"selector\",\"tag\":\"select\",\"outbounds\":[\"direct\","
                       "\"block\"]},"
                       "{\"type\":\"direct\",\"tag\":\"direct\"},{\"type\":\"block\",\"tag\":\"block\"}]}");
        }
        // The profile does not exist yet: validation reads the candidate and leaves the accepted
        // config at the first path.
        QCOMPARE(describe(run(service.validateConfigByPath(profile, candidate, false))),
                 QStringLiteral("ok"));
        QVERIFY(QFile::exists(profile));
        QFile::remove(candidate);
        // With the candidate gone the call fails, even though the profile from the earlier call
        // still exists.
        QVERIFY(!run(service.validateConfigByPath(profile, candidate, false)).has_value());

        SingboxConfigOption options{};
        options.region = QStringLiteral("other");
        options.logLevel = LogLevel::warn;
        options.mixedPort = freeLoopbackPort();
        // A loopback address keeps the connection test off the outside network.
        options.connectionTestUrl = QStringLiteral("http://127.0.0.1:%1/").arg(freeLoopbackPort());
        QCOMPARE(describe(run(service.changeOptions(options))), QStringLiteral("ok"));
        const auto config = run(service.generateFullConfigByPath(profile));
        QVERIFY(config.has_value());
        QVERIFY(config->contains(QStringLiteral("select")));

        QCOMPARE(describe(run(service.start(profile, false))), QStringLiteral("ok"));
        QTRY_VERIFY_WITH_TIMEOUT(statuses.contains(SingboxStatus::started()), 10000);

        QList<SingboxStats> stats;
        Subscription statsSub = service.watchStats().listen([&](const SingboxStats& s) { stats << s; });
        QTRY_VERIFY_WITH_TIMEOUT(!stats.isEmpty(), 10000);

        QList<QList<SingboxOutboundGroup>> groups;
        QStringList groupErrors;
        Subscription groupsSub
            = service.watchGroups().listen([&](const QList<SingboxOutboundGroup>& g) { groups << g; },
                                           [&](const ErrorInfo& e) { groupErrors << e.text(); });
        QTRY_VERIFY_WITH_TIMEOUT(!groups.isEmpty(), 10000);
        // No wait comes between this search and the checks on its result, since a new message
        // would make groups.last() a different list.
        const auto select = std::find_if(groups.last().begin(), groups.last().end(),
                                         [](const auto& g) { return g.tag() == QStringLiteral("select"); });
        QVERIFY(select != groups.last().end());
        QCOMPARE(select->type(), ProxyType::selector);
        QCOMPARE(select->selected(), QStringLiteral("direct"));

        QCOMPARE(describe(run(service.selectOutbound("select", "block"))), QStringLiteral("ok"));
        // Looks at the newest list on each poll; a value read once would not change from "direct"
        // to "block".
        auto selected = [&] {
            for (const auto& g : groups.last())
                if (g.tag() == QStringLiteral("select"))
                    return g.selected();
            return QString();
        };
        QTRY_COMPARE_WITH_TIMEOUT(selected(), QStringLiteral("block"), 10000);
        QVERIFY(!run(service.selectOutbound("select", "nowhere")).has_value());

        // Counted before the call, because the message it causes may arrive while the call is
        // still awaited.
        const qsizetype before = groups.size();
        QCOMPARE(describe(run(service.urlTest("select"))), QStringLiteral("ok"));
        QTRY_VERIFY_WITH_TIMEOUT(groups.size() > before, 10000);
        QVERIFY(groupErrors.isEmpty());

        // A restart pauses the groups client and resumes it: groups keep coming on the same subscription.
        const qsizetype beforeRestart = groups.size();
        QCOMPARE(describe(run(service.restart(profile, false))), QStringLiteral("ok"));
        QTRY_VERIFY_WITH_TIMEOUT(groups.size() > beforeRestart, 10000);

        QCOMPARE(describe(run(service.stop())), QStringLiteral("ok"));
        // Checks the last status, not contains(): the list already begins with a stopped status,
        // so contains() would pass at once.
        QTRY_VERIFY_WITH_TIMEOUT(statuses.last().is<SingboxStopped>(), 10000);
        groupsSub.cancel();
        statsSub.cancel();
    }
};

QTEST_GUILESS_MAIN(SingboxServiceEndToEndTest)
#include "singbox_service_end_to_end_test.moc"
