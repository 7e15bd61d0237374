/*
 * Runs ProxyRepositoryImpl against a fake core and a virtual clock. Group lists and errors are
 * posted into the fake and come out of the watch streams as result values; in the other direction,
 * selections and delay tests are tasks, and the fake's calls list shows which requests reached the
 * core. The delay test depends on the watch: it picks its group from the list that a running watch
 * last received, and with none at hand it waits up to 5 s for the next.
 */
#include "core/async/timer_source.h"
#include "features/proxy/data/proxy_repository.h"
#include "fixtures/await.h"
#include "fixtures/fake_singbox_service.h"
#include "proxy/proxy_test_support.h"

#include <QTest>

using namespace zindle;
using namespace zindle::test;
using namespace std::chrono_literals;

namespace {

struct Fixture
{
    // Members are built in this order and destroyed in reverse: the virtual clock is there before
    // the repository and outlasts it, and core is ready when repository takes it.
    ScopedVirtualTime time;
    std::shared_ptr<FakeSingboxService> core = std::make_shared<FakeSingboxService>();
    ProxyRepositoryImpl repository{core};
};

using Results = QList<ProxyGroupsResult>;

// The listener writes into the caller's list by reference, so the list must be declared before the
// subscription and outlive it.
Subscription collect(const Broadcast<ProxyGroupsResult>& stream, Results& into)
{
    return stream.listen([&into](const ProxyGroupsResult& r) { into << r; });
}

} // namespace

// The repository over the fake core: mapping, filtering, failure values, selection and the delay test.
class ProxyRepositoryTest : public QObject
{
    Q_OBJECT

private slots:
    void watchProxiesFiltersAndGoesOnAfterAnError()
    {
        Fixture f;
        LogCapture log;
        Results results;
        const Subscription sub = collect(f.repository.watchProxies(), results);
        QList<SingboxOutboundGroup> message = selectorMessage(u"HK"_qs, {u"HK"_qs, u"剩余流量：12 GB"_qs});
        message << SingboxOutboundGroup(u"info"_qs, ProxyType::selector, u""_qs,
                                        {outbound(u"到期时间：2025-01-01"_qs), outbound(u"x §hide§"_qs)});
        f.core->postGroups(message);
        f.core->postGroupsError(u"broken pipe"_qs);
        // A list posted after the error must still arrive: the error becomes one failed result and
        // does not end the stream.
        f.core->postGroups(selectorMessage(u"JP"_qs, {u"JP"_qs}));

        QCOMPARE(results.size(), 3);
        QVERIFY(results[0].has_value());
        // selectorMessage brings select and auto, and info makes three; a group emptied by the
        // filter is still passed on.
        QCOMPARE(results[0]->size(), 3);
        QCOMPARE((*results[0])[0].items.size(), 1);
        QCOMPARE((*results[0])[2].tag, u"info"_qs);
        QVERIFY((*results[0])[2].items.isEmpty());
        QVERIFY(!results[1].has_value());
        QCOMPARE(unexpectedText(results[1].error()), u"broken pipe"_qs);
        QCOMPARE(linesWith(log, u"error watching proxies"_qs).size(), 1);
        QVERIFY(results[2].has_value());
        QCOMPARE((*results[2])[0].selected, u"JP"_qs);
    }

    void watchActiveProxiesKeepsHiddenItems()
    {
        Fixture f;
        LogCapture log;
        Results results;
        const Subscription sub = collect(f.repository.watchActiveProxies(), results);
        // Both tags are hidden ones, so watchProxies would give an empty select group here; the
        // active stream has to hand on both items.
        f.core->postActiveGroups(selectorMessage(u"a §hide§"_qs, {u"a §hide§"_qs, u"剩余流量：1"_qs}));
        f.core->activeGroups.addError(
            ErrorInfo{std::make_exception_ptr(std::runtime_error("gone")), std::nullopt});
        QCOMPARE(results.size(), 2);
        QCOMPARE((*results[0])[0].items.size(), 2);
        QVERIFY(!results[1].has_value());
        QCOMPARE(linesWith(log, u"error watching active proxies"_qs).size(), 1);
    }

    void aGroupClientThatCannotStartThrowsToTheCaller()
    {
        Fixture f;
        f.core->groupClientRefusal = u"no groups client"_qs;
        f.core->activeGroupClientRefusal = u"no active client"_qs;
        // The refusal comes as an exception from the call itself, before there is a stream to
        // listen to; later errors arrive as failed results.
        QVERIFY_THROWS_EXCEPTION(SingboxCoreError, f.repository.watchProxies());
        QVERIFY_THROWS_EXCEPTION(SingboxCoreError, f.repository.watchActiveProxies());
    }

    void selectProxyPassesTheCoreRefusalOn()
    {
        Fixture f;
        QVERIFY(await(f.repository.selectProxy(u"select"_qs, u"HK"_qs).run()).has_value());
        f.core->selectRefusal = u"outbound not found: XX"_qs;
        const auto refused = await(f.repository.selectProxy(u"select"_qs, u"XX"_qs).run());
        QVERIFY(!refused.has_value());
        QCOMPARE(unexpectedText(refused.error()), u"outbound not found: XX"_qs);
        // Both selections reached the core: the refused one is turned down there and not in the
        // repository.
        QCOMPARE(f.core->calls, (QStringList{u"select select HK"_qs, u"select select XX"_qs}));
    }

    void urlTestChoosesTheGroup_data()
    {
        QTest::addColumn<QString>("requested");
        QTest::addColumn<QString>("tested"); // "" when it fails
        QTest::addColumn<QString>("failure");
        QTest::newRow("the named url-test group") << u"fast"_qs << u"fast"_qs << QString();
        // auto stands before fast in the message, so it is the fallback for unknown names and for
        // groups that are not url-test groups.
        QTest::newRow("no group of that name: the first url-test group")
            << u"nope"_qs << u"auto"_qs << QString();
        QTest::newRow("a selector's name: the first url-test group")
            << u"select"_qs << u"auto"_qs << QString();
    }
    void urlTestChoosesTheGroup()
    {
        QFETCH(QString, requested);
        QFETCH(QString, tested);
        Fixture f;
        // The callback has nothing to do; the open watch is what makes the repository keep the
        // posted list for urlTest.
        const Subscription watching = f.repository.watchProxies().listen([](const ProxyGroupsResult&) {});
        QList<SingboxOutboundGroup> message = selectorMessage(u"HK"_qs, {u"HK"_qs});
        message << SingboxOutboundGroup(u"fast"_qs, ProxyType::urltest, u"HK"_qs, {outbound(u"HK"_qs)});
        f.core->postGroups(message);
        QVERIFY(await(f.repository.urlTest(requested).run()).has_value());
        QCOMPARE(f.core->calls, QStringList{u"urlTest "_qs + tested});
    }

    void urlTestFailures()
    {
        Fixture f;
        LogCapture log;
        const Subscription watching = f.repository.watchProxies().listen([](const ProxyGroupsResult&) {});
        // A list is at hand, so urlTest has nothing to wait for; it fails because the one group in
        // it is a selector.
        f.core->postGroups({SingboxOutboundGroup(u"select"_qs, ProxyType::selector, u"HK"_qs, {})});
        const auto none = await(f.repository.urlTest(u"select"_qs).run());
        QVERIFY(!none.has_value());
        QCOMPARE(unexpectedText(none.error()), u"No url-test groups available for testing"_qs);
        QCOMPARE(linesWith(log, u"no url-test groups found for testing"_qs).size(), 1);

        // The new list takes the place of the kept one, so auto is found now and the failure below
        // is the core's own refusal.
        f.core->postGroups(selectorMessage(u"HK"_qs, {u"HK"_qs}));
        f.core->urlTestRefusal = u"group busy"_qs;
        const auto refused = await(f.repository.urlTest(u"auto"_qs).run());
        QVERIFY(!refused.has_value());
        QCOMPARE(unexpectedText(refused.error()), u"group busy"_qs);
    }

    // With the proxies page open the shared stream posts only on changes: the test starts from the kept list.
    void urlTestStartsAtOnceFromTheKeptList()
    {
        Fixture f;
        Results seen;
        const Subscription page = collect(f.repository.watchProxies(), seen);
        f.core->postGroups(selectorMessage(u"HK"_qs, {u"HK"_qs}));
        TestRun<Result<void, ProxyFailure>> run(f.repository.urlTest(u"auto"_qs).run());
        // Done already, with no further list posted and the virtual clock not moved.
        QVERIFY(run.done());
        QVERIFY(run.value().has_value());
        QCOMPARE(f.core->calls, QStringList{u"urlTest auto"_qs});
    }

    void urlTestWithoutAKeptListWaitsForTheNext()
    {
        Fixture f;
        {
            // A list seen by a watch that has ended is forgotten.
            const Subscription earlier = f.repository.watchProxies().listen([](const ProxyGroupsResult&) {});
            f.core->postGroups(selectorMessage(u"HK"_qs, {u"HK"_qs}));
        }
        // The scope above has ended its subscription, so this run starts without a list although
        // one was posted before.
        TestRun<Result<void, ProxyFailure>> run(f.repository.urlTest(u"auto"_qs).run());
        // One second short of the 5 s limit, so the run must still be waiting and can take the
        // list posted next.
        f.time.timers.advance(4s);
        QVERIFY(!run.done());
        f.core->postGroups(selectorMessage(u"HK"_qs, {u"HK"_qs}));
        QVERIFY(run.done());
        QVERIFY(run.value().has_value());
        QCOMPARE(f.core->calls, QStringList{u"urlTest auto"_qs});
    }

    // No group message ever: the delay test fails after 5 s instead of waiting for good.
    void urlTestGivesUpWithoutAnyGroupList()
    {
        Fixture f;
        LogCapture log;
        TestRun<Result<void, ProxyFailure>> run(f.repository.urlTest(u"auto"_qs).run());
        // 4999 ms and 1 ms more make 5000 ms, which pins the limit to the millisecond.
        f.time.timers.advance(4999ms);
        QVERIFY(!run.done());
        f.time.timers.advance(1ms);
        QVERIFY(run.done());
        QVERIFY(!run.value().has_value());
        QVERIFY(run.value().error().is<ProxyUnexpectedFailure>());
        QCOMPARE(linesWith(log, u"no group list to test within 5 s"_qs).size(), 1);
        QVERIFY(f.core->calls.isEmpty());
        // No listener may stay behind on the group stream after the test has given up.
        QVERIFY(!f.core->groups.hasListeners());
    }
};

QTEST_GUILESS_MAIN(ProxyRepositoryTest)
#include "proxy_repository_test.moc"
