/*
 * Checks how the panel account's subscription becomes a stored profile: through an import, the
 * update dialog, the hourly monitor and the daily recovery check. Each test signs a user in to a
 * fake panel, points the account's link at a local HTTP server, runs a service and compares
 * profiles, preferences, messages and request counts. The profile store and the server are shared
 * by the whole run, while the app with its container and preferences is built anew for each test.
 * Time is virtual, so a service waiting on a delay moves on when a test advances the clock, and
 * real waits just let the event loop work. Sign-in has to come before the service runs, and
 * scripted panel answers before the request that is to receive them.
 */
#include "core/async/first_event.h"
#include "core/notification/message_area.h"
#include "features/connection/widget/subscription_check.h"
#include "features/panel/data/panel_credentials.h"
#include "features/panel/notifier/auth_provider.h"
#include "features/panel/service/subscription.h"
#include "features/panel/service/subscription_checks.h"
#include "features/panel/service/subscription_monitor.h"
#include "features/panel/views/user_info/update_subscription_dialog_model.h"
#include "features/profile/data/profile_data_providers.h"
#include "features/profile/notifier/active_profile_notifier.h"
#include "features/proxy/data/proxy_data_providers.h"
#include "fixtures/log_capture.h"
#include "fixtures/real_profile_repository.h"
#include "fixtures/recording_analytics.h"
#include "fixtures/recording_proxy_repository.h"
#include "fixtures/shared_meta_types.h"
#include "fixtures/test_http_server.h"
#include "panel_test_app.h"

#include <QSignalSpy>
#include <QTest>

using namespace zindle;
using namespace zindle::test;
using zindle::panel::SubscriptionOutcome;
using Import = zindle::panel::Subscription;
using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

namespace {

const QString ordersPath = QStringLiteral("/api/v1/user/order/fetch");

// Gives a task without a result a bool, so that TestRun<bool> can hold it. The task is taken by
// value and thus lives in the coroutine frame until the wait is over.
QCoro::Task<bool> ended(QCoro::Task<> task)
{
    co_await task;
    co_return true;
}

// Ages of orders, plans and checks are built from the same clock that the recovery tests later
// compare stored times with.
qint64 nowSeconds()
{
    return wallClockNow().toSecsSinceEpoch();
}

// An account in good standing: plan 1, running out 30 * 86400 = 2592000 seconds from now. The
// field is in seconds, unlike the stored check times, which are in milliseconds.
Json withPlan()
{
    return Json{{"plan_id", 1}, {"expired_at", nowSeconds() + 30 * 86400}};
}

const QString importEmail = QStringLiteral("me@example.com");

} // namespace

class SubscriptionImportTest : public QObject
{
    Q_OBJECT

    RealProfileRepository store;
    TestHttpServer server;
    // Shared, because the container's override holds the same object; the tests read the recorded
    // delay tests from here.
    std::shared_ptr<RecordingProxyRepository> proxies;
    std::unique_ptr<PanelTestApp> app;
    std::unique_ptr<RecordingAnalytics> analytics;

    // Reads the store by taking the first event of its watch stream. If no list arrives the result
    // is empty, just as for a store without profiles.
    QList<ProfileEntity> profiles()
    {
        const auto list = await(firstEvent(store.repo->watchAll()));
        return list ? *list : QList<ProfileEntity>{};
    }
    // Compares the whole URL, so a caller has to give it in its stored form, with the flag=meta
    // parameter that an import appends.
    std::optional<ProfileEntity> byUrl(const QString& url)
    {
        for (const ProfileEntity& p : profiles())
            if (p.remote() && p.remote()->url == url)
                return p;
        return std::nullopt;
    }
    std::optional<ProfileEntity> activeOne()
    {
        for (const ProfileEntity& p : profiles())
            if (p.active())
                return p;
        return std::nullopt;
    }
    // Adding by URL makes the repository download from the test server, which raises its request
    // count. Returns the new profile's id, or an empty string if the add failed, which callers can
    // check before relying on it.
    QString addRemote(const QString& url, bool active)
    {
        const auto added = await(store.repo->addByUrl(url, active).run());
        return added && byUrl(url) ? byUrl(url)->id() : QString();
    }
    // The id is found again by name among the local profiles, so each local profile in a test
    // needs a name of its own; with two alike the first match would be returned.
    QString addLocal(const QString& name, bool active)
    {
        const auto added = await(
            store.repo->addByContent(QString::fromUtf8(selectorSubscription("local")), active, name).run());
        if (!added)
            return {};
        for (const ProfileEntity& p : profiles())
            if (p.isLocal() && p.name() == name)
                return p.id();
        return {};
    }
    // Kept after sign-in so that the log test can search for the very token that was in use.
    QString token;
    // Creates the user on the panel, signs in there and stores the token where the services look
    // for it. The info object is the account's subscription data; the empty default means an
    // account without a plan.
    void signIn(Json info = Json::object())
    {
        app->panel.addUser(importEmail, QStringLiteral("pw"), std::move(info));
        token = app->panel.signIn(importEmail);
        await(storeToken(token));
    }
    // Runs the check to its end, moving virtual time over the client's retry waits and, with recheck, the
    // monitor's wait for its second reading.
    bool finish(QCoro::Task<> task, bool recheck = false)
    {
        TestRun<bool> run(ended(std::move(task)));
        VirtualTimeRecorder& time = *app->env.time;
        while (!run.done()) {
            // The wait is in real time, up to 10 s a round, and ends when the task is done or is
            // held up by one of the known virtual waits.
            const bool progressed = QTest::qWaitFor(
                [&] {
                    return run.done() || time.hasPending(1s) || time.hasPending(2s) || time.hasPending(3s)
                        || (recheck && time.hasPending(30s));
                },
                10000);
            // Nothing finished and no known wait turned up: report failure rather than loop for
            // ever.
            if (!progressed)
                return false;
            // An advance may complete the run, so that is tested again before each step. A 30 s
            // wait is passed only on request: recovery limits its second read to 30 s, and jumping
            // that far could cut the read off.
            for (auto wait : {1s, 2s, 3s, 30s})
                if (!run.done() && time.hasPending(wait) && (recheck || wait != 30s))
                    time.advance(wait);
        }
        return true;
    }
    // True means that the check came to its end, not that it succeeded; what it decided has to be
    // read from the profiles, preferences and requests.
    bool monitor() { return finish(SubscriptionMonitorService::performMonitorCheck(*app->container), true); }
    bool recover() { return finish(SubscriptionRecoveryService::performRecoveryCheck(*app->container)); }
    // Status reads: the monitor's refresh read carries "?t=".
    int statusReads() const
    {
        int n = 0;
        for (const PanelRequest& r : app->panel.requests())
            n += r.path == subscribePath && r.query.isEmpty() ? 1 : 0;
        return n;
    }
    std::optional<qint64> monitorTime() const
    {
        return app->env.prefs->getInt(SubscriptionMonitorService::lastCheckTimeKey);
    }
    // A list never written and one emptied by the monitor both come back as empty here.
    QStringList recorded() const
    {
        return app->env.prefs->getStringList(Import::profileIdsKey).value_or(QStringList());
    }
    // The account's profile (recorded, active), a subscription added by hand and a local profile.
    struct Stored
    {
        // Profile ids, each empty if that profile could not be added.
        QString account, mine, local;
    };
    Stored storeThree()
    {
        // What makes the first profile the account's is its id in the recorded list, not its URL.
        // The other two are left out of that list, so a service that deletes by it must leave them
        // alone.
        Stored s;
        s.account = addRemote(server.url(QStringLiteral("/older?k=1&flag=meta")), true);
        await(app->env.prefs->setStringList(Import::profileIdsKey, {s.account}));
        s.mine = addRemote(server.url(QStringLiteral("/mine?flag=meta")), false);
        s.local = addLocal(QStringLiteral("L"), false);
        return s;
    }
    SubscriptionOutcome import()
    {
        // Runs one import to its end, with messages going to the app's recording screen.
        return app->env.finish(Import::updateSubscription(*app->container, app->screen()));
    }
    // A snapshot of the store in one comparable list: the active profile's id gets a trailing
    // star, and sorting removes the store's order. Profiles b (active) and a give "a", "b*", so
    // one comparison covers both membership and activity.
    QStringList ids()
    {
        QStringList all;
        for (const ProfileEntity& p : profiles())
            all.append(p.id() + (p.active() ? QStringLiteral("*") : QString()));
        all.sort();
        return all;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(store.init());
        server.setHandler([](const HttpRequestRecord& request) {
            // The query is cut off first, so "/new?k=2&flag=meta" is served as "/new". Apart from
            // "/broken", every path gets a valid subscription, and the content differs between
            // "/new" and the rest.
            const QString path = QString::fromUtf8(request.path).section(u'?', 0, 0);
            if (path == u"/broken")
                return HttpReplySpec::withStatus(404, "Not Found");
            return HttpReplySpec::ok(selectorSubscription(path == u"/new" ? "fresh" : "older"));
        });
    }
    void init()
    {
        // The store outlives the single test, so profiles left by the one before are removed
        // before the new app can see them.
        for (const ProfileEntity& p : profiles())
            QVERIFY(await(store.repo->deleteById(p.id()).run()).has_value());
        analytics = std::make_unique<RecordingAnalytics>();
        proxies = std::make_shared<RecordingProxyRepository>();
        // One group named "select" gives the delay test that follows an import something to run
        // on; its name is what later shows up in urlTests.
        proxies->groups.add(ProxyGroupsResult(
            QList<ProxyGroupEntity>{{QStringLiteral("select"), ProxyType::unknown, QString(), {}}}));
        // The container gets the same repository object that the helpers above use, so what a
        // service writes is what byUrl() and ids() read back.
        app = std::make_unique<PanelTestApp>(
            std::nullopt,
            std::vector<Override>{
                overrideWith(profileRepositoryProvider, std::shared_ptr<ProfileRepository>(store.repo)),
                proxyRepositoryProvider.overrideWithValue(std::shared_ptr<ProxyRepository>(proxies))});
    }
    void cleanup()
    {
        // Taken down in the reverse of the order in init(), so the analytics recorder is still
        // there while the app is being destroyed.
        app.reset();
        analytics.reset();
    }

    void signedOutShowsOnlyTheMissingToken()
    {
        // A local profile is present so that an import which touched the store before looking for
        // the token would show up in the comparison.
        addLocal(QStringLiteral("L"), true);
        const QStringList before = ids();
        const SubscriptionOutcome outcome = import();
        QCOMPARE(outcome.kind, SubscriptionOutcome::Kind::noToken);
        QCOMPARE(app->messages, QStringList{QStringLiteral("No access token found.")});
        QCOMPARE(ids(), before);
    }

    // The account's earlier profile goes, the user's own remote profile and the local ones stay, the new
    // profile is active, and the delay test runs 2 s later, not before.
    void importReplacesOnlyTheAccountsProfile()
    {
        signIn();
        // The earlier profile is both active and recorded, so the import has to delete it and also
        // hand on its active place.
        const QString earlier = addRemote(server.url(QStringLiteral("/older?k=1&flag=meta")), true);
        await(app->env.prefs->setStringList(Import::profileIdsKey, {earlier}));
        const QString mine = addRemote(server.url(QStringLiteral("/mine?flag=meta")), false);
        const QString localA = addLocal(QStringLiteral("A"), false);
        const QString localB = addLocal(QStringLiteral("B"), false);
        QVERIFY(!earlier.isEmpty() && !mine.isEmpty() && !localA.isEmpty() && !localB.isEmpty());
        app->panel.subscribeUrl = server.url(QStringLiteral("/new?k=2"));

        const SubscriptionOutcome outcome = import();
        QCOMPARE(outcome.kind, SubscriptionOutcome::Kind::imported);
        // The panel's link "/new?k=2" is stored with "&flag=meta" added, and that is the form to
        // look up.
        const auto fresh = byUrl(server.url(QStringLiteral("/new?k=2&flag=meta")));
        QVERIFY(fresh);
        QCOMPARE(outcome.profileId, fresh->id());
        QVERIFY(fresh->active());
        QStringList expected{fresh->id() + u'*', mine, localA, localB};
        expected.sort();
        QCOMPARE(ids(), expected);
        // An import replaces the recorded list with the new id alone, whereas the monitor appends
        // to it.
        QCOMPARE(app->env.prefs->getStringList(Import::profileIdsKey),
                 std::optional(QStringList{fresh->id()}));
        // Two levels to unwrap: the provider may have no value yet, and a value may say that no
        // profile is active.
        const auto state = app->container->read(activeProfileProvider);
        QVERIFY(state.valueOrNull() && *state.valueOrNull());
        QCOMPARE((*state.valueOrNull())->id(), fresh->id());
        QCOMPARE(analytics->events.filter(QStringLiteral("subscription_imported")),
                 QStringList{QStringLiteral("subscription_imported subscription_id=") + fresh->id()});
        QCOMPARE(app->messages, QStringList{QStringLiteral("Subscription Update Success")});
        QCOMPARE(app->looks.front(), std::pair(MessageTone::plain, std::chrono::milliseconds(3000)));

        // 1999 ms and then 1 ms more pin the delay to exactly 2000 ms. The short real wait in
        // between lets the event loop deliver a delay test that came too early.
        app->env.time->advance(1999ms);
        QTest::qWait(20);
        QCOMPARE(proxies->urlTests, QStringList());
        app->env.time->advance(1ms);
        QTRY_COMPARE(proxies->urlTests, QStringList{QStringLiteral("select")});
    }

    // The update dialog closes once the import has reported; its own green 3 s message follows the import's
    // only when the import took.
    void updateDialog_data()
    {
        // The kind decides two things in the test: whether a user signs in, and whether the link
        // leads to "/broken" or "/new".
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("shown"); // prefixes, in order
        QTest::newRow("imported") << "imported"
                                  << QStringList{"Subscription Update Success",
                                                 "subscription configuration has been updated"};
        QTest::newRow("failed import") << "failed" << QStringList{"Subscription Update Error "};
        QTest::newRow("signed out") << "signed out" << QStringList{"No access token found."};
    }
    void updateDialog()
    {
        QFETCH(QString, kind);
        QFETCH(QStringList, shown);
        if (kind != u"signed out")
            signIn();
        app->panel.subscribeUrl
            = server.url(kind == u"failed" ? QStringLiteral("/broken") : QStringLiteral("/new"));
        // Messages are read from the container's message area here, because the dialog model posts
        // there and not to the recording screen.
        const auto area = app->container->read(messageAreaProvider);
        UpdateSubscriptionDialogModel dialog(*app->container);
        // The spy must be connected before confirm(), or a close request sent early would be
        // missed.
        QSignalSpy closed(&dialog, &UpdateSubscriptionDialogModel::closeRequested);
        dialog.confirm();
        QTRY_VERIFY(!dialog.loading());
        QCOMPARE(closed.size(), 1);
        QList<SnackMessage> messages;
        // The area shows one message at a time and queues the others, so the current one followed
        // by the waiting ones gives the order of posting.
        if (area->current())
            messages.append(*area->current());
        for (const SnackMessage& m : area->waiting())
            messages.append(m);
        QCOMPARE(messages.size(), shown.size());
        // Just the beginnings are compared, since the error message goes on with the text of the
        // failure.
        for (qsizetype i = 0; i < shown.size(); ++i)
            QVERIFY2(messages[i].text.startsWith(shown[i]), qPrintable(messages[i].text));
        if (kind == u"imported") {
            QCOMPARE(messages.back().background, MessageArea::green());
            QCOMPARE(messages.back().duration, 3s);
        }
        area->clear();
    }

    void failingDownloadChangesNothing()
    {
        signIn();
        // The recorded profile is at stake here: were it deleted before the download had
        // succeeded, the 404 from "/broken" would leave the account with none.
        const QString earlier = addRemote(server.url(QStringLiteral("/older?flag=meta")), true);
        await(app->env.prefs->setStringList(Import::profileIdsKey, {earlier}));
        addLocal(QStringLiteral("L"), false);
        const QStringList before = ids();
        app->panel.subscribeUrl = server.url(QStringLiteral("/broken"));

        const SubscriptionOutcome outcome = import();
        QCOMPARE(outcome.kind, SubscriptionOutcome::Kind::failed);
        QCOMPARE(ids(), before);
        QCOMPARE(app->messages.size(), 1);
        QVERIFY2(app->messages.front().startsWith(QStringLiteral("Subscription Update Error ")),
                 qPrintable(app->messages.front()));
        // Something has to follow the prefix, so the user is told what went wrong.
        QVERIFY(app->messages.front().size() > QStringLiteral("Subscription Update Error ").size());
        // 3 s is well past the 2 s after which a successful import starts its delay test, so an
        // empty list shows that none was scheduled.
        app->env.time->advance(3s);
        QTest::qWait(20);
        QCOMPARE(proxies->urlTests, QStringList());
    }

    void noSubscriptionUrlDoesNothing()
    {
        // The user is signed in but the panel has no link for the account, which ends the import
        // with noUrl and without any message.
        signIn();
        addLocal(QStringLiteral("L"), true);
        const QStringList before = ids();
        QCOMPARE(import().kind, SubscriptionOutcome::Kind::noUrl);
        QCOMPARE(app->messages, QStringList());
        QCOMPARE(ids(), before);
    }

    void theSameUrlIsUpdatedNotDeleted()
    {
        signIn();
        const QString url = server.url(QStringLiteral("/new?k=3"));
        // This is exactly the form the import will derive from the link, so the new and the
        // earlier profile are one. Deleting every recorded id after the download would then remove
        // the profile just updated; the unchanged id shows that it is kept.
        const QString earlier = addRemote(url + QStringLiteral("&flag=meta"), true);
        await(app->env.prefs->setStringList(Import::profileIdsKey, {earlier}));
        app->panel.subscribeUrl = url;
        const SubscriptionOutcome outcome = import();
        QCOMPARE(outcome.kind, SubscriptionOutcome::Kind::imported);
        QCOMPARE(outcome.profileId, earlier);
        QCOMPARE(ids(), QStringList{earlier + u'*'});
    }

    // With the setting off, an active local profile stays active and is the chosen one.
    void activeLocalProfileStays()
    {
        signIn();
        await(app->env.prefs->setBool(QStringLiteral("mark_new_profile_active"), false));
        const QString local = addLocal(QStringLiteral("L"), true);
        app->panel.subscribeUrl = server.url(QStringLiteral("/new?k=4"));
        const SubscriptionOutcome outcome = import();
        QCOMPARE(outcome.kind, SubscriptionOutcome::Kind::imported);
        // The outcome names the profile in use after the import, which here is the local one and
        // not the one just downloaded; the last check shows that the download was stored all the
        // same.
        QCOMPARE(outcome.profileId, local);
        QCOMPARE(activeOne()->id(), local);
        QVERIFY(byUrl(server.url(QStringLiteral("/new?k=4&flag=meta"))));
    }

    void twoImportsAtOnceLeaveOneAccountProfile()
    {
        signIn();
        app->panel.subscribeUrl = server.url(QStringLiteral("/new?k=5"));
        // Both are started before either can finish. The second joins the first, which shows in
        // equal outcomes and a single subscription request; two separate runs could each add a
        // profile.
        TestRun<SubscriptionOutcome> first(Import::updateSubscription(*app->container, app->screen()));
        TestRun<SubscriptionOutcome> second(Import::updateSubscription(*app->container, app->screen()));
        QVERIFY(finishThroughRetries(first, *app->env.time, 10000));
        QVERIFY(finishThroughRetries(second, *app->env.time, 10000));
        QCOMPARE(first.value().kind, SubscriptionOutcome::Kind::imported);
        QCOMPARE(second.value(), first.value());
        QCOMPARE(profiles().size(), 1);
        QCOMPARE(app->panel.countOf("GET", QStringLiteral("/api/v1/user/getSubscribe")), 1);
    }

    // The monitor against the account's profile, a hand-added subscription and a local profile.
    void monitorCheck_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QByteArray>("info"); // the account's plan_id and expired_at
        // Scripted answers are used up in order, then the panel answers from the account's info.
        // With one null scripted and a plan in the info, the first read gives null and the second
        // the plan.
        QTest::addColumn<QList<PanelAnswer>>("answers"); // scripted status answers, before the panel's own
        QTest::addColumn<QString>("link"); // the account's subscription path; empty: null
        QTest::addColumn<bool>("accountKept");
        QTest::addColumn<QString>("added"); // a new profile with this URL path, or none
        QTest::addColumn<bool>("timeStored");
        QTest::addColumn<int>("reads");

        const QByteArray plan = QByteArray::fromStdString(withPlan().dump());
        const QList<PanelAnswer> none;
        const PanelAnswer null = PanelAnswer::data(nullptr);
        // The row fields are sign-in, info, scripted answers, link, account kept, added path, time
        // stored and status reads. Without a token the check stops before any request and stores
        // no time.
        QTest::newRow("signed out") << false << plan << none << "/older?k=1" << true << "" << false << 0;
        QTest::newRow("null twice") << true << plan << QList{null, null} << "/older?k=1" << false << ""
                                    << true << 2;
        // A null answer alone proves nothing, so it is read a second time; a plan on that read
        // keeps the profile, and only a second null deletes it.
        QTest::newRow("null, then a plan")
            << true << plan << QList{null} << "/older?k=1" << true << "" << true << 2;
        // A failed second read leaves the question open: the profile stays, and no check time is
        // stored.
        QTest::newRow("null, then a failure")
            << true << plan << QList{null, PanelAnswer::refusal(500, QStringLiteral("busy"))} << "/older?k=1"
            << true << "" << false << 2;
        QTest::newRow("expired a second ago")
            << true
            << QByteArray::fromStdString(Json{{"plan_id", 1}, {"expired_at", nowSeconds() - 1}}.dump())
            << none << "/older?k=1" << false << "" << true << 1;
        // An object without a plan is a definite answer, unlike null, so one read is enough to
        // delete the account's profile.
        QTest::newRow("no plan") << true << QByteArray("{}") << none << "/older?k=1" << false << "" << true
                                 << 1;
        QTest::newRow("the stored URL") << true << plan << none << "/older?k=1" << true << "" << true << 1;
        QTest::newRow("a new URL") << true << plan << none << "/new?k=2" << true << "/new?k=2&flag=meta"
                                   << true << 1;
        // A download that fails, or a missing link in the next row, does not undo the check: the
        // status was read, so the time is stored and the old profile stays.
        QTest::newRow("a failing download") << true << plan << none << "/broken" << true << "" << true << 1;
        QTest::newRow("no link") << true << plan << none << "" << true << "" << true << 1;
    }
    void monitorCheck()
    {
        QFETCH(bool, signedIn);
        QFETCH(QByteArray, info);
        QFETCH(QList<PanelAnswer>, answers);
        QFETCH(QString, link);
        QFETCH(bool, accountKept);
        QFETCH(QString, added);
        QFETCH(bool, timeStored);
        QFETCH(int, reads);

        if (signedIn)
            signIn(Json::parse(info.toStdString()));
        const Stored s = storeThree();
        QVERIFY(!s.account.isEmpty() && !s.mine.isEmpty() && !s.local.isEmpty());
        // Read after storeThree(), whose two remote profiles were themselves downloaded from this
        // server.
        const int accountDownloads = server.requestCount();
        for (const PanelAnswer& a : answers)
            app->panel.script("GET", subscribePath, a);
        if (!link.isEmpty())
            app->panel.subscribeUrl = server.url(link);

        QVERIFY(monitor());
        QCOMPARE(statusReads(), reads);
        // The account's id is appended last on purpose, because the branch for a new profile below
        // rewrites the last entry.
        QStringList expected{s.mine, s.local};
        if (accountKept)
            expected << s.account + u'*';
        QString fresh;
        if (!added.isEmpty()) {
            const auto p = byUrl(server.url(added));
            QVERIFY(p);
            fresh = p->id();
            // The account's profile was active, so its successor takes the place.
            QVERIFY(p->active());
            // The old account profile stays but loses its star: mine, local, account* becomes
            // mine, local, account, fresh*.
            expected.last() = s.account;
            expected << fresh + u'*';
        }
        expected.sort();
        QCOMPARE(ids().size(), expected.size());
        QCOMPARE(ids(), expected);
        QCOMPARE(monitorTime().has_value(), timeStored);
        if (!accountKept)
            QCOMPARE(recorded(), QStringList());
        // The monitor appends the new id and keeps the old one recorded, so both still count as
        // the account's.
        if (!fresh.isEmpty())
            QCOMPARE(recorded(), (QStringList{s.account, fresh}));
        // The stored URL is downloaded again, not added a second time.
        if (QTest::currentDataTag() == QByteArray("the stored URL"))
            QCOMPARE(server.requestCount(), accountDownloads + 1);
    }

    // The hourly add keeps a profile the user chose active.
    void monitorKeepsTheUsersActiveProfile()
    {
        signIn(withPlan());
        const Stored s = storeThree();
        // The URL is already stored, so this activates the existing hand-added profile instead of
        // creating another; the last check relies on its id being unchanged.
        QVERIFY(await(store.repo->addByUrl(server.url(QStringLiteral("/mine?flag=meta")), true).run()));
        app->panel.subscribeUrl = server.url(QStringLiteral("/new?k=3"));
        QVERIFY(monitor());
        const auto fresh = byUrl(server.url(QStringLiteral("/new?k=3&flag=meta")));
        QVERIFY(fresh);
        QVERIFY(!fresh->active());
        QCOMPARE(activeOne()->id(), s.mine);
    }

    // Only a refusal of the authorization (403, by status) signs out; profiles stay either way.
    void refusedAuthorization_data()
    {
        QTest::addColumn<bool>("recovery");
        QTest::addColumn<QList<PanelAnswer>>("answers");
        QTest::addColumn<bool>("wiped");
        QTest::newRow("403 on the status read")
            << false << QList{PanelAnswer::refusal(403, QStringLiteral("未登录或登陆已过期"))} << true;
        // The text mentions 403 twice while the status is 500, so a decision made by searching the
        // message would wrongly sign the user out.
        QTest::newRow("500 whose body holds 403")
            << false << QList{PanelAnswer::refusal(500, QStringLiteral("order 403 failed on port 403"))}
            << false;
        // The first answer has no plan, which sends recovery on to the orders; the paid order
        // found there leads to the second read, and that one is refused.
        QTest::newRow("403 on the recovery re-read")
            << true
            << QList{PanelAnswer::data(Json{{"plan_id", nullptr}}),
                     PanelAnswer::refusal(403, QStringLiteral("未登录或登陆已过期"))}
            << true;
    }
    void refusedAuthorization()
    {
        QFETCH(bool, recovery);
        QFETCH(QList<PanelAnswer>, answers);
        QFETCH(bool, wiped);

        signIn(withPlan());
        // Everything a sign-out clears is filled in first, since a value that was never there
        // could not show whether it was wiped.
        await(storeSubscriptionToken(QStringLiteral("T-sub")));
        await(storeSavedCredentials(importEmail, QStringLiteral("pw"), true));
        app->container->setState(authProvider, true);
        const int revision = app->container->read(accountStateRevisionProvider);
        // Status 3 and an age of one hour make this a recent paid order, without which recovery
        // would end before its second read.
        app->panel.orders = Json::array({Json{{"status", 3}, {"created_at", nowSeconds() - 3600}}});
        const Stored s = storeThree();
        const QStringList before = ids();
        for (const PanelAnswer& a : answers)
            app->panel.script("GET", subscribePath, a);

        QVERIFY(recovery ? recover() : monitor());
        QCOMPARE(ids(), before);
        QCOMPARE(await(getToken()).has_value(), !wiped);
        QCOMPARE(await(getSubscriptionToken()).has_value(), !wiped);
        QCOMPARE(await(getSavedCredentials()).has_value(), !wiped);
        // The choice to be remembered survives a sign-out, even though the saved credentials do
        // not.
        QVERIFY(savedRememberMe());
        QCOMPARE(app->container->read(authProvider), !wiped);
        // The revision goes up by exactly one for a sign-out and stays put otherwise.
        QCOMPARE(app->container->read(accountStateRevisionProvider), revision + (wiped ? 1 : 0));
        if (!recovery)
            QVERIFY(!monitorTime());
        Q_UNUSED(s);
    }

    void recoveryCheck_data()
    {
        QTest::addColumn<qint64>("lastCheckAgo"); // seconds; negative: none stored
        QTest::addColumn<bool>("hasPlan");
        QTest::addColumn<QByteArray>("orders");
        QTest::addColumn<int>("reads");
        QTest::addColumn<int>("orderReads");
        QTest::addColumn<bool>("timeStored");

        // Builds a list with one order of the given age in seconds; status 3 counts as paid.
        const auto paid = [](qint64 age, int status = 3) {
            return QByteArray::fromStdString(
                Json::array({Json{{"status", status}, {"created_at", nowSeconds() - age}}}).dump());
        };
        // The last check is less than a day old, so recovery returns without a request and leaves
        // the stored time as it was.
        QTest::newRow("checked 23 h ago") << qint64(23 * 3600) << false << paid(3600) << 0 << 0 << false;
        QTest::newRow("never checked, a plan") << qint64(-1) << true << paid(3600) << 1 << 0 << true;
        QTest::newRow("checked 25 h ago, a plan")
            << qint64(25 * 3600) << true << paid(3600) << 1 << 0 << true;
        // 24 * 3600 + 59 * 60 = 89940 s, one minute short of the 25 h limit of 90000 s, so the
        // order counts as recent and the subscription is read again.
        QTest::newRow("paid 24 h 59 min ago")
            << qint64(-1) << false << paid(24 * 3600 + 59 * 60) << 2 << 1 << true;
        // At exactly 90000 s the order is already too old: the orders are read, but no second
        // status read follows.
        QTest::newRow("paid exactly 25 h ago") << qint64(-1) << false << paid(25 * 3600) << 1 << 1 << true;
        QTest::newRow("only unpaid orders") << qint64(-1) << false << paid(60, 0) << 1 << 1 << true;
    }
    void recoveryCheck()
    {
        QFETCH(qint64, lastCheckAgo);
        QFETCH(bool, hasPlan);
        QFETCH(QByteArray, orders);
        QFETCH(int, reads);
        QFETCH(int, orderReads);
        QFETCH(bool, timeStored);

        signIn(hasPlan ? withPlan() : Json::object());
        app->panel.orders = Json::parse(orders.toStdString());
        const QString key = SubscriptionRecoveryService::lastCheckTimeKey;
        // The preference holds milliseconds: for 23 h it is (now - 82800) * 1000. The value -1 is
        // just a marker here and is not stored.
        const qint64 before = lastCheckAgo < 0 ? -1 : (nowSeconds() - lastCheckAgo) * 1000;
        if (lastCheckAgo >= 0)
            await(app->env.prefs->setInt(key, before));
        QVERIFY(recover());
        QCOMPARE(statusReads(), reads);
        QCOMPARE(app->panel.countOf("GET", ordersPath), orderReads);
        const std::optional<qint64> after = app->env.prefs->getInt(key);
        // Equality to the millisecond needs a clock that does not run on by itself between the
        // check and this line.
        if (timeStored)
            QCOMPARE(after, std::optional(wallClockNow().toMSecsSinceEpoch()));
        else if (lastCheckAgo >= 0)
            QCOMPARE(after, std::optional(before));
        else
            QVERIFY(!after);
    }

    // The re-read is limited as a whole, the discovery of the panel address included.
    void recoveryReadTimesOut()
    {
        signIn();
        app->panel.orders = Json::array({Json{{"status", 3}, {"created_at", nowSeconds() - 60}}});
        // Holding the order reply for 1 s leaves time to clear the panel address after this
        // request has gone out and before the next one needs it.
        app->panel.script("GET", ordersPath, PanelAnswer::data(app->panel.orders).after(1s));
        LogCapture log;
        TestRun<bool> run(ended(SubscriptionRecoveryService::performRecoveryCheck(*app->container)));
        QTRY_COMPARE(app->panel.countOf("GET", ordersPath), 1);
        // The next request has to find the panel again, and the panel's probe never answers.
        const QString probe = QStringLiteral("/api/v1/guest/comm/config");
        HttpService::baseUrl.clear();
        // Several silent answers are queued, so that further probes go unanswered as well.
        for (int i = 0; i < 10; ++i)
            app->panel.script("GET", probe, PanelAnswer::silent());
        const int probes = app->panel.countOf("GET", probe);
        // Releases the order reply. Recovery then starts its second read, which first has to look
        // for the panel; the 30 s limit counts from here.
        app->env.time->advance(1s);
        QTRY_VERIFY(app->panel.countOf("GET", probe) > probes);
        // After 29 s the check must still be waiting; the 1 s that follows completes the 30 s.
        app->env.time->advance(29s);
        QTest::qWait(50);
        QVERIFY(!run.done());
        app->env.time->advance(1s);
        QTRY_VERIFY(run.done());
        // The second read was stuck in the search for the address and never reached the
        // subscription path, so just the first one is counted.
        QCOMPARE(statusReads(), 1);
        int timeouts = 0;
        for (const LogRecord& r : log.records())
            timeouts += r.error.value_or(QString()).contains(QStringLiteral("订阅恢复超时")) ? 1 : 0;
        QCOMPARE(timeouts, 1);
        // A timeout still counts as a finished recovery check, so its time is stored.
        QCOMPARE(app->env.prefs->getInt(SubscriptionRecoveryService::lastCheckTimeKey),
                 std::optional(wallClockNow().toMSecsSinceEpoch()));
    }

    void hourlyChecks()
    {
        signIn(withPlan());
        app->panel.subscribeUrl = server.url(QStringLiteral("/new?k=6"));
        SubscriptionMonitorService::startPeriodicMonitoring(*app->container);
        // The second start comes at 600 s, so the next tick is due at 600 + 3600 = 4200 s.
        app->env.time->advance(600s);
        // A second start replaces the first timer.
        SubscriptionMonitorService::startPeriodicMonitoring(*app->container);
        // At 3600 s the first timer would have fired; no status read shows that it was replaced.
        app->env.time->advance(3000s);
        QTest::qWait(50);
        QCOMPARE(statusReads(), 0);
        // Stops at 4199.999 s, and the single millisecond further down brings the tick.
        app->env.time->advance(600s - 1ms);
        QTest::qWait(50);
        QCOMPARE(statusReads(), 0);
        LogCapture log;
        app->env.time->advance(1ms);
        QTRY_VERIFY(log.contains(QStringLiteral("SubscriptionMonitor Info: subscription check done")));
        QVERIFY(monitorTime().has_value());
        QCOMPARE(statusReads(), 1);
        QVERIFY(byUrl(server.url(QStringLiteral("/new?k=6&flag=meta"))));

        // Signed out, a tick ends at its first step; the timer goes on.
        await(deleteToken());
        // Emptied so that the request count below covers the signed-out tick alone.
        app->panel.clearLog();
        log.clear();
        app->env.time->advance(3600s);
        QTRY_VERIFY(!log.lines().filter(QStringLiteral("not signed in")).isEmpty());
        QCOMPARE(app->panel.requests().size(), 0);
        // Four waits of one period: one for each of the two starts, and one set again after each
        // of the two ticks.
        QCOMPARE(app->env.time->countOf(SubscriptionMonitorService::period), 4);
    }

    // Start-up, hourly and resume checks at once: one check, one status request.
    void concurrentChecksJoin()
    {
        signIn(withPlan());
        app->panel.subscribeUrl = server.url(QStringLiteral("/new?k=7"));
        // The reply is held for 3 s so that the first check is still running when the others ask
        // for one.
        app->panel.script("GET", subscribePath,
                          PanelAnswer::data(Json{{"plan_id", 1}, {"expired_at", nullptr}}).after(3s));
        SubscriptionMonitorService::startPeriodicMonitoring(*app->container);
        app->env.time->advance(3599s);
        // Start-up and resume go through two different providers, yet both have to end up in the
        // same running check.
        TestRun<bool> startUp(
            ended(app->container->read(subscriptionChecksProvider)->performMonitorCheck(*app->container)));
        QTRY_COMPARE(statusReads(), 1);
        TestRun<bool> resume(
            ended(app->container->read(subscriptionCheckProvider)->performMonitorCheck(*app->container)));
        app->env.time->advance(1s); // the hourly tick
        // A fourth caller, which also moves time past the held reply and so lets all of them
        // finish.
        QVERIFY(finish(SubscriptionMonitorService::performMonitorCheck(*app->container)));
        QTRY_VERIFY(startUp.done() && resume.done());
        QCOMPARE(statusReads(), 1);
        QCOMPARE(profiles().size(), 1);
    }

    // A check asked for during an import waits for it, then reads the subscription afresh.
    void monitorWaitsForAnImport()
    {
        signIn(withPlan());
        app->panel.subscribeUrl = server.url(QStringLiteral("/new?k=8"));
        // The held reply keeps the import in the middle of its request. It carries the link
        // itself, because a scripted answer takes the place of the panel's own.
        app->panel.script(
            "GET", subscribePath,
            PanelAnswer::data(Json{{"plan_id", 1}, {"subscribe_url", app->panel.subscribeUrl->toStdString()}})
                .after(5s));
        TestRun<SubscriptionOutcome> import(Import::updateSubscription(*app->container, app->screen()));
        QTRY_COMPARE(app->panel.countOf("GET", subscribePath), 1);
        TestRun<bool> check(ended(SubscriptionMonitorService::performMonitorCheck(*app->container)));
        // Gives the check a real chance to send its request; the count staying at 1 shows that it
        // is waiting for the import.
        QTest::qWait(50);
        QCOMPARE(app->panel.countOf("GET", subscribePath), 1);
        app->env.time->advance(5s);
        QVERIFY(finishThroughRetries(import, *app->env.time, 10000));
        QTRY_VERIFY(check.done());
        // The import's read, then the check's status and refresh reads.
        QCOMPARE(app->panel.countOf("GET", subscribePath), 3);
        QCOMPARE(profiles().size(), 1);
        QCOMPARE(recorded(), QStringList{profiles().front().id()});
    }

    void twoImportsAndACheckLeaveOneAccountProfile()
    {
        signIn(withPlan());
        app->panel.subscribeUrl = server.url(QStringLiteral("/new?k=9"));
        // The check is started between the two imports, and whichever way they are joined or
        // queued, the end state must be one profile and one recorded id.
        TestRun<SubscriptionOutcome> first(Import::updateSubscription(*app->container, app->screen()));
        TestRun<bool> check(ended(SubscriptionMonitorService::performMonitorCheck(*app->container)));
        TestRun<SubscriptionOutcome> second(Import::updateSubscription(*app->container, app->screen()));
        QVERIFY(finishThroughRetries(first, *app->env.time, 10000));
        QVERIFY(finishThroughRetries(second, *app->env.time, 10000));
        QTRY_VERIFY(check.done());
        QCOMPARE(profiles().size(), 1);
        QCOMPARE(recorded(), QStringList{profiles().front().id()});
    }

    // Neither the token nor the subscription URL's path or query reach a log line.
    void checksLogNoSecrets()
    {
        signIn(withPlan());
        app->panel.subscribeUrl = server.url(QStringLiteral("/new?k=secret-10"));
        LogCapture log;
        QVERIFY(monitor());
        // A stored time less than a day old would make recovery return at once, with little logged
        // to examine.
        await(app->env.prefs->remove(SubscriptionRecoveryService::lastCheckTimeKey));
        QVERIFY(recover());
        QStringList lines;
        // The error text is searched along with the message, since a failed request could carry
        // its URL there.
        for (const LogRecord& r : log.records())
            lines << r.message + u' ' + r.error.value_or(QString());
        // Guards against an empty capture, with which the loop below would pass without having
        // looked at anything.
        QVERIFY(lines.size() > 3);
        for (const QString& line : lines) {
            QVERIFY2(!line.contains(token), qPrintable(line));
            QVERIFY2(!line.contains(QStringLiteral("/new")) && !line.contains(QStringLiteral("secret-10")),
                     qPrintable(line));
        }
    }
};

// Runs with a core application and no GUI, which is enough for the event loop that the waits,
// signals and HTTP server need. The moc include follows because the Q_OBJECT class is declared in
// a source file.
QTEST_GUILESS_MAIN(SubscriptionImportTest)
#include "subscription_import_test.moc"
