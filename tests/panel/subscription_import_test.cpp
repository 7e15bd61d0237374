#include "core/async/first_event.h"
#include "core/notification/message_area.h"
#include "features/panel/data/panel_credentials.h"
#include "features/panel/service/subscription.h"
#include "features/panel/views/user_info/update_subscription_dialog_model.h"
#include "features/profile/data/profile_data_providers.h"
#include "features/profile/notifier/active_profile_notifier.h"
#include "features/proxy/data/proxy_data_providers.h"
#include "fixtures/real_profile_repository.h"
#include "fixtures/recording_analytics.h"
#include "fixtures/recording_proxy_repository.h"
#include "fixtures/test_http_server.h"
#include "panel_test_app.h"

#include <QSignalSpy>
#include <QTest>

using namespace zindle;
using namespace zindle::test;
using zindle::panel::SubscriptionOutcome;
using Import = zindle::panel::Subscription;
using namespace std::chrono_literals;

namespace {

const QString email = QStringLiteral("me@example.com");

QByteArray subscription(const char* node)
{
    return QStringLiteral(R"({"outbounds":[{"type":"selector","tag":"select","outbounds":["%1","direct"]},)"
                          R"({"type":"socks","tag":"%1","server":"127.0.0.1","server_port":1080},)"
                          R"({"type":"direct","tag":"direct"}]})")
        .arg(QLatin1String(node))
        .toUtf8();
}

} // namespace

class SubscriptionImportTest : public QObject
{
    Q_OBJECT

    RealProfileRepository store;
    TestHttpServer server;
    std::shared_ptr<RecordingProxyRepository> proxies;
    std::unique_ptr<PanelTestApp> app;
    std::unique_ptr<RecordingAnalytics> analytics;

    QList<ProfileEntity> profiles()
    {
        const auto list = await(firstEvent(store.repo->watchAll()));
        return list ? *list : QList<ProfileEntity>{};
    }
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
    QString addRemote(const QString& url, bool active)
    {
        const auto added = await(store.repo->addByUrl(url, active).run());
        return added && byUrl(url) ? byUrl(url)->id() : QString();
    }
    QString addLocal(const QString& name, bool active)
    {
        const auto added
            = await(store.repo->addByContent(QString::fromUtf8(subscription("local")), active, name).run());
        if (!added)
            return {};
        for (const ProfileEntity& p : profiles())
            if (p.isLocal() && p.name() == name)
                return p.id();
        return {};
    }
    void signIn()
    {
        app->panel.addUser(email, QStringLiteral("pw"));
        await(storeToken(app->panel.signIn(email)));
    }
    SubscriptionOutcome import()
    {
        return app->env.finish(Import::updateSubscription(*app->container, app->screen()));
    }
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
            const QString path = QString::fromUtf8(request.path).section(u'?', 0, 0);
            if (path == u"/broken")
                return HttpReplySpec::withStatus(404, "Not Found");
            return HttpReplySpec::ok(subscription(path == u"/new" ? "fresh" : "older"));
        });
    }
    void init()
    {
        for (const ProfileEntity& p : profiles())
            QVERIFY(await(store.repo->deleteById(p.id()).run()).has_value());
        analytics = std::make_unique<RecordingAnalytics>();
        proxies = std::make_shared<RecordingProxyRepository>();
        proxies->groups.add(ProxyGroupsResult(QList<ProxyGroupEntity>{{QStringLiteral("select")}}));
        app = std::make_unique<PanelTestApp>(
            std::nullopt,
            std::vector<Override>{
                overrideWith(profileRepositoryProvider, std::shared_ptr<ProfileRepository>(store.repo)),
                proxyRepositoryProvider.overrideWithValue(std::shared_ptr<ProxyRepository>(proxies))});
    }
    void cleanup()
    {
        app.reset();
        analytics.reset();
    }

    void signedOutShowsOnlyTheMissingToken()
    {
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
        const QString earlier = addRemote(server.url(QStringLiteral("/older?k=1&flag=meta")), true);
        await(app->env.prefs->setStringList(Import::profileIdsKey, {earlier}));
        const QString mine = addRemote(server.url(QStringLiteral("/mine?flag=meta")), false);
        const QString localA = addLocal(QStringLiteral("A"), false);
        const QString localB = addLocal(QStringLiteral("B"), false);
        QVERIFY(!earlier.isEmpty() && !mine.isEmpty() && !localA.isEmpty() && !localB.isEmpty());
        app->panel.subscribeUrl = server.url(QStringLiteral("/new?k=2"));

        const SubscriptionOutcome outcome = import();
        QCOMPARE(outcome.kind, SubscriptionOutcome::Kind::imported);
        const auto fresh = byUrl(server.url(QStringLiteral("/new?k=2&flag=meta")));
        QVERIFY(fresh);
        QCOMPARE(outcome.profileId, fresh->id());
        QVERIFY(fresh->active());
        QStringList expected{fresh->id() + u'*', mine, localA, localB};
        expected.sort();
        QCOMPARE(ids(), expected);
        QCOMPARE(app->env.prefs->getStringList(Import::profileIdsKey),
                 std::optional(QStringList{fresh->id()}));
        const auto state = app->container->read(activeProfileProvider);
        QVERIFY(state.valueOrNull() && *state.valueOrNull());
        QCOMPARE((*state.valueOrNull())->id(), fresh->id());
        QCOMPARE(analytics->events.filter(QStringLiteral("subscription_imported")),
                 QStringList{QStringLiteral("subscription_imported subscription_id=") + fresh->id()});
        QCOMPARE(app->messages, QStringList{QStringLiteral("Subscription Update Success")});
        QCOMPARE(app->looks.front(), std::pair(MessageTone::plain, std::chrono::milliseconds(3000)));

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
        const auto area = app->container->read(messageAreaProvider);
        UpdateSubscriptionDialogModel dialog(*app->container);
        QSignalSpy closed(&dialog, &UpdateSubscriptionDialogModel::closeRequested);
        dialog.confirm();
        QTRY_VERIFY(!dialog.loading());
        QCOMPARE(closed.size(), 1);
        QList<SnackMessage> messages;
        if (area->current())
            messages.append(*area->current());
        for (const SnackMessage& m : area->waiting())
            messages.append(m);
        QCOMPARE(messages.size(), shown.size());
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
        QVERIFY(app->messages.front().size() > QStringLiteral("Subscription Update Error ").size());
        app->env.time->advance(3s);
        QTest::qWait(20);
        QCOMPARE(proxies->urlTests, QStringList());
    }

    void noSubscriptionUrlDoesNothing()
    {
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
        QCOMPARE(outcome.profileId, local);
        QCOMPARE(activeOne()->id(), local);
        QVERIFY(byUrl(server.url(QStringLiteral("/new?k=4&flag=meta"))));
    }

    void twoImportsAtOnceLeaveOneAccountProfile()
    {
        signIn();
        app->panel.subscribeUrl = server.url(QStringLiteral("/new?k=5"));
        TestRun<SubscriptionOutcome> first(Import::updateSubscription(*app->container, app->screen()));
        TestRun<SubscriptionOutcome> second(Import::updateSubscription(*app->container, app->screen()));
        QVERIFY(finishThroughRetries(first, *app->env.time, 10000));
        QVERIFY(finishThroughRetries(second, *app->env.time, 10000));
        QCOMPARE(first.value().kind, SubscriptionOutcome::Kind::imported);
        QCOMPARE(second.value(), first.value());
        QCOMPARE(profiles().size(), 1);
        QCOMPARE(app->panel.countOf("GET", QStringLiteral("/api/v1/user/getSubscribe")), 1);
    }
};

QTEST_GUILESS_MAIN(SubscriptionImportTest)
#include "subscription_import_test.moc"
