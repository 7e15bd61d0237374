/*
 * Checks how the root scaffold's model and its QML view choose a layout from the width, a selected
 * tab from the location and an expiry line from the account. The plain tests call the model's
 * static functions or build a model over a small provider container. The QML tests load one shared
 * page and read the result back through properties and object names. All of them reach navigation
 * through the ShellNavigation singleton, so a navigator is set before each test and removed after
 * it. In the QML tests the container must be mounted before the page loads and has to outlive the
 * engine.
 */
#include "core/notification/notification_context.h"
#include "core/preferences/preferences_provider.h"
#include "core/preferences/secure_store.h"
#include "core/providers/provider_scope.h"
#include "fake_navigator.h"
#include "features/app/router/app_router.h"
#include "features/connection/notifier/service_running.h"
#include "features/panel/notifier/auth_provider.h"
#include "features/panel/views/user_info/user_info_view_model.h"
#include "features/shell/adaptive_root_scaffold_model.h"
#include "features/shell/shell_navigation.h"
#include "fixtures/await.h"
#include "fixtures/fake_secret_backend.h"
#include "fixtures/qml_test_helper.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtTest>

using namespace zindle;

namespace {

// The root exposes what the tests need from C++: the scaffold through an alias, a counter of
// created logout dialogs, and the theme mode, which the Binding passes on to the Theme singleton.
// The dialog counts itself in Component.onCompleted, so the counter goes up when the scaffold
// instantiates the component, not when the page loads. The object names are looked up with
// findChild and must stay as they are.
const QByteArray scaffoldPage = R"(
import QtQuick
import QtQuick.Controls
import Zindle
Item {
    id: root
    property alias scaffold: scaffold
    property int logoutDialogs: 0
    property string mode: "light"
    Binding { target: Theme; property: "mode"; value: root.mode }
    Component {
        id: logoutDialog
        Dialog { objectName: "logoutDialog"; title: "Logout"; Component.onCompleted: root.logoutDialogs++ }
    }
    AdaptiveRootScaffold {
        id: scaffold
        anchors.fill: parent
        logoutDialog: logoutDialog
        Pane {
            anchors.fill: parent
            Column {
                width: parent.width
                NestedAppBar { objectName: "pageBar"; title: "Options"; width: parent.width }
                TipCard { width: parent.width; message: "A tip about this page." }
            }
        }
    }
})";

// Mounts a container for the QML view models for the life of the guard.
struct ScopeGuard
{
    // Declare the guard after the container and before the QML helper. Locals are destroyed in
    // reverse, so the engine goes first, then the mount, then the container that the view models
    // were using.
    explicit ScopeGuard(ProviderContainer& c) { ProviderScope::setContainer(&c); }
    // The scope holds a plain pointer, which must not outlast the container of the test that set
    // it.
    ~ScopeGuard() { ProviderScope::setContainer(nullptr); }
};

// The expiry is in seconds since the epoch, as in the 30 days that screenshots() adds to the
// current time.
UserInfo account(qint64 expiredAt, QString email = QStringLiteral("someone@example.com"))
{
    UserInfo user;
    user.email = std::move(email);
    user.expiredAt = expiredAt;
    return user;
}

// The account card's provider holding one user.
Override signedInAs(UserInfo user)
{
    // Overrides build() to return finished data at once, so the account comes from the test and no
    // request is needed to get it.
    struct Fixed final : UserInfoPairNotifier
    {
        UserInfoPair pair;
        AsyncValue<UserInfoPair> build(Ref&) override { return AsyncValue<UserInfoPair>::data(pair); }
    };
    // The user is captured by value, because the factory runs later, when the container first
    // needs the provider, and the argument of signedInAs is gone by then.
    return userInfoProvider.overrideWith([user] {
        auto fixed = std::make_unique<Fixed>();
        fixed->pair = UserInfoPair{user, std::nullopt};
        return fixed;
    });
}

} // namespace

// The test object owns the fake navigator while ShellNavigation refers to it by raw pointer, so
// init() and cleanup() have to stay a pair.
class ShellScaffoldTest : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs this before each data row as well as before each plain test, so every row
    // starts with a navigator that has no location or recorded calls left over from the previous
    // one.
    void init()
    {
        m_nav = std::make_unique<test::FakeNavigator>();
        ShellNavigation::instance().setNavigator(m_nav.get());
    }
    void cleanup()
    {
        // The singleton lets go of the navigator before it is destroyed. In the other order it
        // would hold a dangling pointer for a moment.
        ShellNavigation::instance().setNavigator(nullptr);
        m_nav.reset();
    }

    void drawerWidth_data()
    {
        QTest::addColumn<qreal>("window");
        QTest::addColumn<qreal>("drawer");
        // Below the cap the drawer is narrower than its window: 300 leaves 54 uncovered. At 342
        // the width has reached 280, and it is still 280 at 599.9, the widest window here that has
        // a drawer. A window of 1 gets a drawer of 1, so the result neither falls to zero nor
        // exceeds the window.
        QTest::newRow("300") << 300.0 << 246.0;
        QTest::newRow("342") << 342.0 << 280.0;
        QTest::newRow("599.9") << 599.9 << 280.0;
        QTest::newRow("1") << 1.0 << 1.0;
    }
    void drawerWidth()
    {
        QFETCH(qreal, window);
        QFETCH(qreal, drawer);
        QCOMPARE(AdaptiveRootScaffoldModel::drawerWidthFor(window), drawer);
    }

    void layoutByWidth_data()
    {
        QTest::addColumn<qreal>("window");
        QTest::addColumn<AdaptiveRootScaffoldModel::Layout>("layout");
        // Each threshold belongs to the wider layout: 599.9 still has the drawer while 600 is
        // already the compact rail, and 839.9 is compact while 840 is extended.
        QTest::newRow("599.9") << 599.9 << AdaptiveRootScaffoldModel::Layout::drawer;
        QTest::newRow("600") << 600.0 << AdaptiveRootScaffoldModel::Layout::compactRail;
        QTest::newRow("839.9") << 839.9 << AdaptiveRootScaffoldModel::Layout::compactRail;
        QTest::newRow("840") << 840.0 << AdaptiveRootScaffoldModel::Layout::extendedRail;
    }
    void layoutByWidth()
    {
        QFETCH(qreal, window);
        QFETCH(AdaptiveRootScaffoldModel::Layout, layout);
        QCOMPARE(AdaptiveRootScaffoldModel::layoutFor(window), layout);
        // Two separate functions answer the question of the drawer, and they have to agree at
        // every width. Of these rows only 599.9 may give true.
        QCOMPARE(RootScaffold::canShowDrawer(window), layout == AdaptiveRootScaffoldModel::Layout::drawer);
    }

    void expiryLine_data()
    {
        // A fixed moment keeps the rows independent of the day on which the test runs.
        const QDateTime now = QDateTime::fromSecsSinceEpoch(1'700'000'000);
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<std::optional<qint64>>("expiry");
        QTest::addColumn<QString>("line");
        const qint64 day = 24 * 3600;
        QTest::newRow("no expiry") << now << std::optional<qint64>() << QString();
        // An expiry a full 1000 days away counts as none, so the line is empty just as it is
        // without any expiry.
        QTest::newRow("1000 days ahead")
            << now << std::optional<qint64>(now.toSecsSinceEpoch() + 1000 * day) << QString();
        // 999 days and 5 hours is still short of 1000 days, so the date must show. A calculation
        // that rounded the days up would hide it.
        const qint64 almost = now.toSecsSinceEpoch() + 999 * day + 5 * 3600;
        QTest::newRow("999 days and some hours")
            << now << std::optional<qint64>(almost)
            << QDateTime::fromSecsSinceEpoch(almost).toString("yyyy-MM-dd");
        // An expiry that has passed keeps its date; only the far future and a missing value hide
        // the line.
        const qint64 past = now.toSecsSinceEpoch() - 40 * day;
        QTest::newRow("past") << now << std::optional<qint64>(past)
                              << QDateTime::fromSecsSinceEpoch(past).toString("yyyy-MM-dd");
    }
    void expiryLine()
    {
        QFETCH(QDateTime, now);
        QFETCH(std::optional<qint64>, expiry);
        QFETCH(QString, line);
        // A missing line is turned into an empty string here, so that one QString column can
        // describe both outcomes.
        QCOMPARE(AdaptiveRootScaffoldModel::expiryLine(expiry, now).value_or(QString()), line);

        // The same through the account card's state.
        UserInfo user;
        user.email = QStringLiteral("a@b.c");
        user.expiredAt = expiry;
        ProviderContainer c{{signedInAs(user)}};
        AdaptiveRootScaffoldModel model(c);
        // The model must compare against the row's moment. With the system clock the distance to
        // the expiry would change with every run, and the rows close to 1000 days would stop
        // meaning what they say.
        model.setClock([now] { return now; });
        // The account reaches the model through a provider, so the check is repeated while events
        // run instead of being made once.
        QTRY_VERIFY(model.hasAccount());
        QCOMPARE(model.email(), QStringLiteral("a@b.c"));
        QCOMPARE(model.expiryDate(), line);
    }

    void signedOutShowsTheLogoAlone()
    {
        // No account is supplied and nothing is awaited: the model has to report the signed-out
        // state from the moment it is built.
        ProviderContainer c;
        AdaptiveRootScaffoldModel model(c);
        QVERIFY(!model.hasAccount());
        QVERIFY(model.email().isEmpty());
        QVERIFY(model.expiryDate().isEmpty());
    }

    void selectedIndexFollowsTheLocation_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<int>("index");
        QTest::newRow("home") << "/" << 0;
        // The options page has no index of its own and falls back to 0, the same as the root
        // location.
        QTest::newRow("options page highlights Home") << "/config-options" << 0;
        QTest::newRow("settings") << "/settings" << 3;
        QTest::newRow("about") << "/about" << 4;
    }
    void selectedIndexFollowsTheLocation()
    {
        QFETCH(QString, location);
        QFETCH(int, index);
        ProviderContainer c;
        AdaptiveRootScaffoldModel model(c);
        // The spy is attached before the move, or the signal would be missed. The home row expects
        // a signal too, although its index is 0.
        QSignalSpy changed(&model, &AdaptiveRootScaffoldModel::navigationChanged);
        m_nav->go(location);
        QVERIFY(!changed.isEmpty());
        QCOMPARE(model.selectedIndex(), index);
        // Logout shares the index range with the destinations but is an action, so no location may
        // ever select it.
        QVERIFY(model.selectedIndex() != AdaptiveRootScaffoldModel::logoutIndex);
    }

    // The same with the app's router behind the shell: a location reached by go or push selects its tab;
    // the options page, a shell page of its own, keeps Home selected.
    void selectedIndexWithTheAppRouter_data()
    {
        QTest::addColumn<QStringList>("steps"); // "go <location>" or "push <location>"
        QTest::addColumn<QString>("location");
        QTest::addColumn<int>("index");
        QTest::newRow("home") << QStringList{"go /"} << "/" << 0;
        QTest::newRow("options by go") << QStringList{"go /config-options"} << "/config-options" << 0;
        // The step and the expected location come from the same helper, so the row does not depend
        // on how the section is written into the location.
        QTest::newRow("options with a section")
            << QStringList{"go " + AppRouter::configOptionsLocation(QStringLiteral("dns"))}
            << AppRouter::configOptionsLocation(QStringLiteral("dns")) << 0;
        QTest::newRow("options pushed over home")
            << QStringList{"go /", "push /config-options"} << "/config-options" << 0;
        QTest::newRow("shop") << QStringList{"go /purchase"} << "/purchase" << 1;
        QTest::newRow("settings") << QStringList{"go /settings"} << "/settings" << 3;
        QTest::newRow("about") << QStringList{"go /about"} << "/about" << 4;
        QTest::newRow("back to home from options") << QStringList{"go /config-options", "go /"} << "/" << 0;
    }
    void selectedIndexWithTheAppRouter()
    {
        QFETCH(QStringList, steps);
        QFETCH(QString, location);
        QFETCH(int, index);
        // Declared before the store, so the directory is removed only after the store that writes
        // into it is gone.
        QTemporaryDir dir;
        std::shared_ptr<PreferencesStore> store = PreferencesStore::open(dir.filePath("prefs.json"));
        auto secure = std::make_shared<SecureStore>(std::make_shared<test::FakeSecretBackend>());
        ProviderContainer c{
            {overrideWith(sharedPreferencesProvider, store), overrideWith(secureStoreProvider, secure)}};
        // Set before the router is built, so that each step is routed with this state already in
        // place.
        c.setState(authProvider, true);
        AppRouter router(c);
        // The real router takes the fake's place before the model is built, so the model follows
        // the router from its start.
        ShellNavigation::instance().setNavigator(&router);
        AdaptiveRootScaffoldModel model(c);
        for (const QString& step : steps) {
            // Takes everything after the first space: "push /config-options" gives
            // "/config-options".
            const QString target = step.section(u' ', 1);
            if (step.startsWith(u"push"))
                router.push(target);
            else
                router.go(target);
        }
        // The router may need some turns of the event loop to settle, so the location is awaited
        // first. The index is read only after that.
        QTRY_COMPARE(router.location(), location);
        QCOMPARE(model.selectedIndex(), index);
        QVERIFY(model.selectedIndex() != AdaptiveRootScaffoldModel::logoutIndex);
        // The router is a local and ends with this function while the singleton lives on, so the
        // fake is put back first.
        ShellNavigation::instance().setNavigator(m_nav.get());
        // Waits for pending writes while the temporary directory still exists.
        test::await(store->flush());
    }

    void logoutOpensTheDialogAndStays()
    {
        ProviderContainer c;
        AdaptiveRootScaffoldModel model(c);
        // Moves the fake directly. Its go() adds nothing to calls, which is why the list can still
        // be expected empty after the logout below.
        m_nav->go("/settings");
        QSignalSpy logout(&model, &AdaptiveRootScaffoldModel::logoutRequested);
        // Selecting logout only emits a signal, and the view decides what to open. No tab is
        // switched and the location stays.
        model.select(AdaptiveRootScaffoldModel::logoutIndex);
        QCOMPARE(logout.size(), 1);
        QCOMPARE(m_nav->location(), QStringLiteral("/settings"));
        QVERIFY(m_nav->calls.isEmpty());
        // An ordinary index takes the other path: it is passed to the navigator as a tab switch,
        // and the selection follows from the new location.
        model.select(1);
        QCOMPARE(m_nav->calls, QStringList{"switchTab 1"});
        QCOMPARE(model.selectedIndex(), 1);
    }

    void pagesAloneWithoutNavigation_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<bool>("navigation");
        QTest::newRow("order") << "/order" << false;
        QTest::newRow("proxies") << "/proxies" << false;
        QTest::newRow("options") << "/config-options" << true;
    }
    void pagesAloneWithoutNavigation()
    {
        QFETCH(QString, location);
        QFETCH(bool, navigation);
        m_nav->go(location);
        // Fixes the running state so that the page does not depend on a real connection.
        ProviderContainer c{{serviceRunningProvider.overrideWithValue(false)}};
        ScopeGuard scope(c);
        test::QmlTestHelper qml;
        QObject* root = qml.loadData(scaffoldPage);
        QVERIFY2(root && qml.warnings().isEmpty(), qPrintable(qml.warnings().join('\n')));
        // One width for each layout: 500 has the drawer, 700 the compact rail and 1000 the
        // extended rail.
        for (int width : {500, 700, 1000}) {
            qml.window()->resize(width, 700);
            // The scaffold fills the root item, so the item's size is set along with the window's
            // to make sure the layout sees this width.
            qobject_cast<QQuickItem*>(root)->setSize({qreal(width), 700});
            auto* scaffold = root->property("scaffold").value<QQuickItem*>();
            // Either form of navigation counts, since the drawer and the rail belong to different
            // widths. For a page that stands alone both must be false at all three.
            QCOMPARE(scaffold->property("hasDrawer").toBool() || scaffold->property("railShown").toBool(),
                     navigation);
        }
    }

    // The real window resized across the thresholds: drawer, compact, compact, extended with statistics.
    void resizingAcrossTheThresholds()
    {
        ProviderContainer c{{serviceRunningProvider.overrideWithValue(false)}};
        ScopeGuard scope(c);
        test::QmlTestHelper qml;
        QObject* root = qml.loadData(scaffoldPage);
        QVERIFY2(root && qml.warnings().isEmpty(), qPrintable(qml.warnings().join('\n')));
        auto* item = qobject_cast<QQuickItem*>(root);
        auto* scaffold = root->property("scaffold").value<QQuickItem*>();
        auto* bar = root->findChild<QQuickItem*>("pageBar");
        struct Row
        {
            qreal width;
            const char* layout;
            bool drawer;
            bool stats;
            const char* leading;
        };
        // With a page to go back to, the bar has to choose: in the drawer layout the drawer button
        // wins, and in the rail layouts the back button shows.
        m_nav->setCanPop(true);
        for (const Row& r :
             {Row{599.9, "drawer", true, false, "drawer"}, Row{600, "compactRail", false, false, "back"},
              Row{839.9, "compactRail", false, false, "back"},
              Row{840, "extendedRail", false, true, "back"}}) {
            // The item is resized and not the window, because a window's width is a whole number
            // and could not be 599.9.
            item->setWidth(r.width);
            QCOMPARE(scaffold->property("layout").toString(), QString::fromLatin1(r.layout));
            QCOMPARE(scaffold->property("hasDrawer").toBool(), r.drawer);
            // The state key is how code outside the scaffold reaches the drawer, so it must change
            // together with the scaffold's own property.
            QCOMPARE(RootScaffold::stateKey().hasDrawer(), r.drawer);
            QCOMPARE(scaffold->property("extended").toBool(), r.stats);
            // The statistics item exists at every width and is only hidden, so findChild must find
            // it in all rows.
            QCOMPARE(root->findChild<QQuickItem*>("sideBarStats")->isVisible(), r.stats);
            QCOMPARE(bar->property("leading").toString(), QString::fromLatin1(r.leading));
        }
        // The width is still 840 from the last row, where there is no drawer. With nothing to go
        // back to either, the bar has no leading button.
        m_nav->setCanPop(false);
        QCOMPARE(bar->property("leading").toString(), QStringLiteral("none"));

        // The drawer opens from the bar's key and closes on a destination, which switches the tab.
        item->setWidth(500);
        QVERIFY(RootScaffold::stateKey().openDrawer());
        QTRY_VERIFY(RootScaffold::stateKey().drawerOpen());
        // The model is reached through the scaffold's property and called by name, the way QML
        // would call it.
        QMetaObject::invokeMethod(scaffold->property("model").value<QObject*>(), "select", Q_ARG(int, 3));
        QTRY_VERIFY(!RootScaffold::stateKey().drawerOpen());
        QCOMPARE(m_nav->calls, QStringList{"switchTab 3"});

        // Logout keeps the location and opens the dialog.
        QMetaObject::invokeMethod(scaffold->property("model").value<QObject*>(), "select", Q_ARG(int, 5));
        // One selection creates exactly one dialog. The location below is the one that selecting
        // index 3 led to.
        QCOMPARE(root->property("logoutDialogs").toInt(), 1);
        QCOMPARE(m_nav->location(), QStringLiteral("/settings"));
        QVERIFY2(qml.warnings().isEmpty(), qPrintable(qml.warnings().join('\n')));
    }

    // ZINDLE_SCREENSHOT_DIR=dir (under xvfb-run, without the offscreen platform) writes the frame at three
    // widths in both themes.
    void screenshots()
    {
        const QString dir = qEnvironmentVariable("ZINDLE_SCREENSHOT_DIR");
        if (dir.isEmpty())
            QSKIP("no ZINDLE_SCREENSHOT_DIR");
        for (const char* mode : {"light", "dark"}) {
            for (int width : {500, 700, 1000}) {
                // An expiry 30 days ahead is well under 1000 days, so the account card in the
                // picture includes its date.
                ProviderContainer c{{serviceRunningProvider.overrideWithValue(true),
                                     signedInAs(account(QDateTime::currentSecsSinceEpoch() + 30 * 86400))}};
                ScopeGuard scope(c);
                test::QmlTestHelper qml;
                QObject* root = qml.loadData(scaffoldPage, {{"mode", QString::fromLatin1(mode)}});
                QVERIFY(root);
                qml.window()->resize(width, 640);
                qobject_cast<QQuickItem*>(root)->setSize({qreal(width), 640});
                QVERIFY(QTest::qWaitForWindowExposed(qml.window()));
                // Only 500 lies below the 600 threshold, so it is the one width with a drawer to
                // open.
                if (width == 500)
                    RootScaffold::stateKey().openDrawer();
                // Leaves time for the drawer and other transitions to finish, so that the picture
                // shows a settled frame.
                QTest::qWait(1300);
                // Gives names such as scaffold-500-light.png, one for each pair of width and mode.
                qml.window()->grabWindow().save(
                    QStringLiteral("%1/scaffold-%2-%3.png").arg(dir).arg(width).arg(mode));
            }
        }
    }

private:
    std::unique_ptr<test::FakeNavigator> m_nav;
};

QTEST_MAIN(ShellScaffoldTest)
#include "shell_scaffold_test.moc"
