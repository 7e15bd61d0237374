/*
 * Runs the home banner's model against a fake panel in virtual time and checks which mode it
 * takes, how its index moves, when it fetches and what a tap passes to the router. Each test
 * builds a BannerFixture, then a NoticeBannerModel on the fixture's container, then waits in
 * load() before it reads the model. The fixture comes first because its constructor points the
 * HTTP base URL and the panel's secure store at the fakes. Waiting for replies takes real time,
 * while the six-second steps run on the virtual clock.
 */
#include "core/preferences/secure_store.h"
#include "core/router/router.h"
#include "features/app/router/router_provider.h"
#include "features/home/notice/notice_banner_model.h"
#include "features/home/notice/notice_provider.h"
#include "features/panel/data/panel_credentials.h"
#include "features/panel/notifier/auth_provider.h"
#include "fixtures/fake_secret_backend.h"
#include "panel/panel_test_support.h"

#include <QtTest>

using namespace zindle;
using namespace zindle::test;
using namespace std::chrono_literals;

namespace {

using Json = nlohmann::ordered_json;

Json notice(int id, const char* title)
{
    return Json{{"id", id}, {"title", title}, {"content", "c"}, {"created_at", 1}, {"updated_at", 2}};
}

// The banner against the fake panel, in virtual time; signed in means a stored token the panel accepts.
struct BannerFixture
{
    // Members are destroyed in reverse order, so the container goes first and the environment
    // last.
    PanelTestEnvironment env;
    FakePanel panel;
    std::shared_ptr<SecureStore> secure
        = std::make_shared<SecureStore>(std::make_shared<FakeSecretBackend>());
    ProviderContainer container;

    explicit BannerFixture(bool signedIn, Json notices)
    {
        HttpService::baseUrl = panel.baseUrl();
        // The store is loaded and installed before storeToken() runs, so the token is written with
        // the fake store in place.
        await(secure->load());
        PanelSettings::replaceSecureStore(secure);
        panel.notices = std::move(notices);
        if (signedIn) {
            panel.addUser(QStringLiteral("a@b.c"), QStringLiteral("pw"));
            await(storeToken(panel.signIn(QStringLiteral("a@b.c"))));
        }
        container.setState(authProvider, signedIn);
    }
    // The store was installed by a static call, so it has to be taken out by hand; this runs
    // before the members go.
    ~BannerFixture() { PanelSettings::replaceSecureStore(nullptr); }

    // Until the notices have arrived, in real time: moving virtual time would run the client's time-outs.
    void load()
    {
        // On a time-out the macro returns from load() alone; the calling test is marked failed but
        // goes on.
        QTRY_VERIFY_WITH_TIMEOUT(!container.read(noticeProvider).isLoading(), 10000);
        QCoreApplication::processEvents();
    }
    int fetches() const { return panel.countOf("GET", QStringLiteral("/api/v1/user/notice/fetch")); }
};

} // namespace

class NoticeBannerTest : public QObject
{
    Q_OBJECT

private slots:
    void showsByNumberOfNotices_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("fetches");
        QTest::newRow("signed out: no request, no space") << false << 3 << "none" << 0;
        QTest::newRow("no notices") << true << 0 << "none" << 1;
        QTest::newRow("one notice: a still card") << true << 1 << "single" << 1;
        QTest::newRow("three: the carousel") << true << 3 << "carousel" << 1;
    }
    void showsByNumberOfNotices()
    {
        QFETCH(bool, signedIn);
        QFETCH(int, count);
        // An explicit array: a default Json is null, and the row with no notices needs an empty
        // list.
        Json notices = Json::array();
        for (int i = 1; i <= count; ++i)
            notices.push_back(notice(i, "N"));
        BannerFixture f(signedIn, notices);
        NoticeBannerModel banner(f.container);
        f.load();
        QTEST(banner.mode(), "mode");
        QTEST(f.fetches(), "fetches");
        QCOMPARE(banner.advancing(), banner.mode() == u"carousel");
    }

    void threeNoticesAdvanceEverySixSeconds()
    {
        BannerFixture f(true, Json::array({notice(1, "A"), notice(2, "B"), notice(3, "C")}));
        NoticeBannerModel banner(f.container);
        f.load();
        QCOMPARE(banner.titles(), (QStringList{"A", "B", "C"}));
        QList<int> seen{banner.index()};
        f.env.time->advance(5999ms);
        QCOMPARE(banner.index(), 0);
        for (int step = 0; step < 4; ++step) {
            // The first step adds the 1 ms missing from 5999, the others a full interval, so the
            // index is read at 6, 12, 18 and 24 s and wraps from 2 to 0 at 18 s.
            f.env.time->advance(step == 0 ? 1ms : 6000ms);
            seen << banner.index();
        }
        QCOMPARE(seen, (QList<int>{0, 1, 2, 0, 1}));
        QCOMPARE(f.fetches(), 1); // not refreshed while shown
    }

    // Ticks while the pager is off screen leave the index; back on screen it goes on from there.
    void advancesOnlyWhileOnScreen()
    {
        BannerFixture f(true, Json::array({notice(1, "A"), notice(2, "B"), notice(3, "C")}));
        NoticeBannerModel banner(f.container);
        f.load();
        QSignalSpy moved(&banner, &NoticeBannerModel::indexChanged);
        f.env.time->advance(6000ms);
        QCOMPARE(banner.index(), 1);
        banner.setShowing(false);
        // Three whole intervals: three hidden steps would bring the index round to 1 again, so it
        // is the signal count below that shows it never moved.
        f.env.time->advance(18000ms);
        QCOMPARE(banner.index(), 1);
        QCOMPARE(moved.size(), 1);
        QVERIFY(banner.advancing());
        banner.setShowing(true);
        QCOMPARE(banner.index(), 1);
        f.env.time->advance(6000ms);
        QCOMPARE(banner.index(), 2);
    }

    void oneFetchPerShowing()
    {
        BannerFixture f(true, Json::array({notice(1, "A")}));
        {
            NoticeBannerModel banner(f.container);
            f.load();
        }
        f.env.time->advance(1ms); // the unwatched list is disposed
        // With the provider gone, the second banner has to fetch anew, which gives the count of 2
        // below.
        QVERIFY(!f.container.exists(noticeProvider));
        NoticeBannerModel again(f.container);
        f.load();
        QCOMPARE(again.mode(), QStringLiteral("single"));
        QCOMPARE(f.fetches(), 2);
    }

    void tapPushesTheWholeList()
    {
        BannerFixture f(true, Json::array({notice(1, "A"), notice(2, "B"), notice(3, "C")}));
        const std::shared_ptr<Router> router = f.container.read(routerProvider);
        NoticeBannerModel banner(f.container);
        f.load();
        banner.open();
        QCoreApplication::processEvents();
        QCOMPARE(router->location(), QStringLiteral("/notice-list"));
        // An extra of another type would convert to an empty list, so the size check also covers
        // the type.
        const auto pushed = router->top().match.extra.value<QList<Notice>>();
        QCOMPARE(pushed.size(), 3);
        QCOMPARE(pushed[2].title, QStringLiteral("C"));
    }
};

QTEST_MAIN(NoticeBannerTest)
#include "notice_banner_test.moc"
