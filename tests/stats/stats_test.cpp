/*
 * Drives the statistics path from a fake core to the side bar's texts: core messages become
 * StatsEntity values or failures in the repository, the notifier turns those into the current
 * figures, and the model formats them for the panel. The first test takes the repository alone;
 * the others build a provider container over the fake core, flip a connection state and compare
 * what comes out with what was sent. Where delays matter, time is virtual and moves when the test
 * advances it. The temporary folder is renewed for each test, so a preferences file is shared just
 * by containers built within one test.
 */
#include "core/async/timer_source.h"
#include "core/preferences/general_preferences.h"
#include "core/preferences/preferences_provider.h"
#include "core/preferences/preferences_store.h"
#include "core/utils/byte_formatter.h"
#include "features/connection/notifier/service_running.h"
#include "features/stats/data/stats_repository.h"
#include "features/stats/notifier/stats_notifier.h"
#include "features/stats/widget/side_bar_stats_model.h"
#include "fixtures/await.h"
#include "fixtures/fake_singbox_service.h"
#include "fixtures/log_capture.h"
#include "singbox/service/singbox_service_provider.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace zindle;
using namespace std::chrono_literals;

namespace {

// Whether the connection is up, as the test sets it.
const StateProvider<bool> connectedForTest{"connectedForTest", [](Ref&) { return false; }};

// The two connection counters get fixed, recognisable values, 77 and 88, so that a test can search
// the panel's texts for them; the four byte figures come from the caller.
SingboxStats coreStats(qint64 up, qint64 down, qint64 upTotal, qint64 downTotal)
{
    return SingboxStats{.connectionsIn = 77,
                        .connectionsOut = 88,
                        .uplink = up,
                        .downlink = down,
                        .uplinkTotal = upTotal,
                        .downlinkTotal = downTotal};
}

// A container over the fake core, a connection state the test flips and a preferences file in dir.
struct StatsFixture
{
    // Uses the caller's core if one is given, for a test that must prepare it beforehand, or else
    // makes its own. The container takes this->core because the parameter of the same name has
    // been moved from by then. The running state watches connectedForTest, so setConnected()
    // reaches whatever depends on serviceRunningProvider.
    explicit StatsFixture(const QString& dir, std::shared_ptr<test::FakeSingboxService> core = nullptr)
        : core(core ? std::move(core) : std::make_shared<test::FakeSingboxService>())
        , container({overrideWith(singboxServiceProvider, std::shared_ptr<SingboxService>(this->core)),
                     overrideWith(sharedPreferencesProvider, PreferencesStore::open(dir + "/prefs.json")),
                     serviceRunningProvider.overrideWith(
                         [](Ref ref) { return detail::readyTask(ref.watch(connectedForTest)); })})
    { }
    void setConnected(bool connected) { container.setState(connectedForTest, connected); }

    // Must stay declared before container: members are initialised in this order, and the
    // container's overrides read it.
    std::shared_ptr<test::FakeSingboxService> core;
    ProviderContainer container;
};

} // namespace

class StatsTest : public QObject
{
    Q_OBJECT
private slots:
    // Replacing the pointer deletes the previous test's folder, so a stored toggle can't leak into
    // the next test.
    void init()
    {
        m_temp = std::make_unique<QTemporaryDir>();
        QVERIFY(m_temp->isValid());
    }

    void repositoryMapsFiguresAndTurnsErrorsIntoFailures()
    {
        auto core = std::make_shared<test::FakeSingboxService>();
        StatsRepositoryImpl repo(core);
        std::vector<StatsEvent> events;
        Subscription sub = repo.watchStats().listen([&](const StatsEvent& e) { events.push_back(e); });
        core->stats.add(coreStats(1, 2, 3, 4));
        // An error between two messages: the third event below shows that the stream goes on after
        // a failure.
        core->stats.addError(ErrorInfo{std::make_exception_ptr(std::runtime_error("error: boom")), {}});
        core->stats.add(coreStats(5, 6, 7, 8));
        QCOMPARE(events.size(), 3u);
        QCOMPARE(events[0].value(), (StatsEntity{1, 2, 3, 4}));
        QVERIFY(!events[1].has_value());
        // The text is compared up to "error: ", which leaves the wording of the exception itself
        // open.
        QVERIFY(events[1].error().toString().startsWith("StatsFailure.unexpected(error: "));
        QCOMPARE(events[1].error().present().type, QStringLiteral("Unexpected Error"));
        QCOMPARE(events[2].value(), (StatsEntity{5, 6, 7, 8}));
        QCOMPARE(StatsEntity({1, 2, 3, 4}).toString(),
                 QStringLiteral("StatsEntity(uplink: 1, downlink: 2, uplinkTotal: 3, downlinkTotal: 4)"));
    }

    // The panel's figures through a connection's life, against what the core sends.
    void panelFollowsTheConnection()
    {
        ScopedVirtualTime time;
        StatsFixture f(m_temp->path());
        SideBarStatsModel model(f.container);

        // Disconnected: zeros whatever the core last sent, and the statistics are not watched.
        f.core->stats.add(coreStats(100, 200, 300, 400));
        QCOMPARE(model.stats(), StatsEntity::empty());
        // The client's start count tells "not watched" apart from "watched, but shown as zero".
        QCOMPARE(f.core->statsClientStarts, 0);
        QCOMPARE(model.downlinkSpeed(), ByteFormatter::speed(0));

        // Connected: zeros until the first message.
        f.setConnected(true);
        QVERIFY(model.connected());
        QCOMPARE(f.core->statsClientStarts, 1);
        QCOMPARE(model.stats(), StatsEntity::empty());

        // Four different figures, so that two swapped fields would show up in the comparison.
        f.core->stats.add(coreStats(1024, 2048, 4096, 8192));
        QCOMPARE(model.stats(), (StatsEntity{1024, 2048, 4096, 8192}));
        QCOMPARE(model.uplinkSpeed(), ByteFormatter::speed(1024));
        QCOMPARE(model.downlinkTotal(), ByteFormatter::size(8192));
        // The connection counters (77, 88) are nowhere in what the panel shows.
        for (const QString& shown :
             {model.uplinkSpeed(), model.downlinkSpeed(), model.uplinkTotal(), model.downlinkTotal()})
            QVERIFY2(!shown.contains("77") && !shown.contains("88"), qPrintable(shown));

        // Disconnected again: zeros, the core's last figures notwithstanding.
        f.setConnected(false);
        QVERIFY(!model.connected());
        QCOMPARE(model.stats(), StatsEntity::empty());
        // A message sent after the disconnect must not reach the panel either.
        f.core->stats.add(coreStats(9, 9, 9, 9));
        QCOMPARE(model.stats(), StatsEntity::empty());
    }

    void anErrorMessageGivesOneZeroEntityThenFiguresAgain()
    {
        ScopedVirtualTime time;
        StatsFixture f(m_temp->path());
        f.setConnected(true);
        std::vector<StatsEntity> seen;
        // States without a value are skipped, so seen holds the entities alone, in order of
        // arrival.
        Subscription sub = f.container.listen(statsNotifierProvider, [&](const AsyncValue<StatsEntity>& v) {
            if (const StatsEntity* s = v.valueOrNull())
                seen.push_back(*s);
        });
        f.core->stats.add(coreStats(1, 2, 3, 4));
        f.core->stats.addError(ErrorInfo{std::make_exception_ptr(std::runtime_error("error: core")), {}});
        f.core->stats.add(coreStats(5, 6, 7, 8));
        // The comparison is exact: the error adds one zero entity, not two, and the figures sent
        // after it replace the zeros.
        const std::vector<StatsEntity> expected{{1, 2, 3, 4}, StatsEntity::empty(), {5, 6, 7, 8}};
        QCOMPARE(seen, expected);
    }

    void aStreamThatCannotStartGivesZerosAndAnErrorLine()
    {
        ScopedVirtualTime time;
        test::LogCapture log;
        auto core = std::make_shared<test::FakeSingboxService>();
        // Set before the connection comes up, since the client is started as soon as something
        // reads the notifier while connected.
        core->refuseStatsClient = true;
        StatsFixture f(m_temp->path(), core);
        f.setConnected(true);
        const AsyncValue<StatsEntity> v = f.container.read(statsNotifierProvider);
        QVERIFY(v.valueOrNull());
        // The failed start ends as a value of zeros, not as an error state, so a panel has figures
        // to show.
        QCOMPARE(*v.valueOrNull(), StatsEntity::empty());
        QVERIFY2(log.lines().filter("StatsNotifier.build() 异常").size() == 1,
                 qPrintable(log.lines().join('\n')));
    }

    void theCoreClientStopsTenSecondsAfterTheLastListener()
    {
        ScopedVirtualTime time;
        StatsFixture f(m_temp->path());
        f.setConnected(true);
        {
            SideBarStatsModel model(f.container);
            QCOMPARE(f.core->statsClientStarts, 1);
        }
        // The first model is gone and 9.9 s pass, just under the ten-second delay, so the client
        // must still run.
        time.timers.advance(9900ms);
        QCOMPARE(f.core->statsClientStops, 0);
        // A listener within the delay reuses the running notifier.
        {
            SideBarStatsModel again(f.container);
            QCOMPARE(f.core->statsClientStarts, 1);
        }
        // The delay counts afresh from the second model's end: 19.8 s after the first model went,
        // but 9.9 s after the second, the client still runs. The next 200 ms bring it to 10.1 s
        // and the client stops.
        time.timers.advance(9900ms);
        QCOMPARE(f.core->statsClientStops, 0);
        time.timers.advance(200ms);
        QCOMPARE(f.core->statsClientStops, 1);
    }

    // The first container is destroyed before the second opens the same prefs.json, so the toggle
    // has to come back through the stored preferences.
    void theFormToggleIsStoredAndShownByANewContainer()
    {
        ScopedVirtualTime time;
        {
            StatsFixture f(m_temp->path());
            SideBarStatsModel model(f.container);
            QVERIFY(!model.showAll());
            QSignalSpy changed(&model, &SideBarStatsModel::showAllChanged);
            model.toggleShowAll();
            // Waits with the event loop running, because the change signal may come after
            // toggleShowAll() has returned.
            QTRY_COMPARE(changed.size(), 1);
            QVERIFY(model.showAll());
        }
        StatsFixture restarted(m_temp->path());
        SideBarStatsModel model(restarted.container);
        QVERIFY(model.showAll());
    }

private:
    std::unique_ptr<QTemporaryDir> m_temp;
};

QTEST_MAIN(StatsTest)
#include "stats_test.moc"
