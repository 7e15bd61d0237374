/*
 * Loads the root QML view once, over a provider container with preferences in a temporary folder,
 * and drives it with router calls, mouse clicks and key presses. A typical test navigates, lets
 * the view settle, finds items by objectName below the top page and compares their properties,
 * often ending with a check that QML logged no warning. The container, the QML tree and the router
 * are shared by the whole run, so location, window size, theme, language and sign-in state carry
 * over from one test to the next. Tests that change these put them back at their end. Qt Test runs
 * the slots in the order of their declaration, and at least one test starts from what its
 * predecessor left open.
 */
#include "core/app_info/environment.h"
#include "core/localization/locale_preferences.h"
#include "core/providers/provider_scope.h"
#include "core/router/route_classes.h"
#include "core/theme/theme_preferences.h"
#include "core/widget/accessible_controls.h"
#include "core/widget/brand_icons.h"
#include "features/app/router/router_provider.h"
#include "features/app/widget/root_view.h"
#include "fixtures/app_fixture.h"
#include "fixtures/await.h"
#include "fixtures/fake_analytics.h"
#include "fixtures/log_capture.h"
#include "fixtures/qml_test_helper.h"

#include <QAccessible>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QQmlContext>
#include <QQmlExpression>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtTest>

using namespace zindle;

// Lets a QVariant hold the enum, which addColumn and QFETCH need for the theme rows. It has to
// stand outside any namespace and before the first use of the type in a test table.
Q_DECLARE_METATYPE(zindle::AppThemeMode)
#include "fixtures/shared_meta_types.h"

namespace {

// The items below item in the visual tree (delegates and loaded pages are not QObject children).
QList<QQuickItem*> itemsBelow(QQuickItem* item, const QString& objectName = {})
{
    // Depth first, parents before their own children; item itself is not in the list. Without an
    // objectName, every descendant is returned.
    QList<QQuickItem*> found;
    for (QQuickItem* child : item->childItems()) {
        if (objectName.isEmpty() || child->objectName() == objectName)
            found << child;
        // The search goes on below a match too, so nested items of the same name are all found.
        found << itemsBelow(child, objectName);
    }
    return found;
}

// The first match in the order of itemsBelow, or null. Hidden items count as well, so a caller
// that needs one on screen checks isVisible() itself. The item passed in must not be null.
QQuickItem* itemBelow(QQuickItem* item, const QString& objectName)
{
    const QList<QQuickItem*> found = itemsBelow(item, objectName);
    return found.isEmpty() ? nullptr : found.first();
}

// Whether item and all its ancestors are visible (a control on a page that is shown).
bool shown(const QQuickItem* item)
{
    // isVisible() already takes hidden ancestors into account, but opacity() is the item's own
    // value only; the walk up is what catches a control inside a faded-out page.
    for (; item; item = item->parentItem())
        if (!item->isVisible() || item->opacity() <= 0)
            return false;
    return true;
}

// A name a screen reader can speak: at least one letter or digit. Icon-font glyphs (the private use area)
// and emoji are not.
bool speakable(const QString& name)
{
    // This goes through UTF-16 units, and an emoji outside the basic plane is two surrogates,
    // neither a letter nor a digit. A name made of such an emoji alone therefore fails, while
    // "Add" followed by one passes at the A.
    for (QChar c : name)
        if (c.isLetterOrNumber() && c.category() != QChar::Other_PrivateUse)
            return true;
    return false;
}

// The name a screen reader hears. Qt names a control after its `text` only while a reader session is live,
// which an offscreen run has not; the screen-reader road test checks that part over the real bus.
QString spokenName(QQuickItem* control, QAccessibleInterface* iface)
{
    const QString name = iface->text(QAccessible::Name);
    // The name from the interface wins. The fallback to the button's text applies only when that
    // name is empty and no session is active; during a session, an empty name is returned as it is
    // and counts as a fault.
    if (!name.isEmpty() || QAccessible::isActive() || !control->inherits("QQuickAbstractButton"))
        return name;
    return control->property("text").toString();
}

// What is wrong with one shown control for assistive technology: no speakable name, or, for a button, no
// Press or Toggle action. Empty when nothing.
QString accessibilityFault(QQuickItem* control)
{
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(control);
    const QString what
        = QStringLiteral("%1 \"%2\"")
              .arg(QString::fromLatin1(control->metaObject()->className()), control->objectName());
    // The lines below use the interface unchecked, so a control without one is reported here and
    // nothing more is asked of it.
    if (!iface)
        return what + QStringLiteral(": not exposed");
    QStringList faults;
    // Name and actions are checked independently, so one control can report both faults in a
    // single line.
    if (!speakable(spokenName(control, iface)))
        faults << QStringLiteral("name \"%1\"").arg(spokenName(control, iface));
    if (control->inherits("QQuickAbstractButton")) {
        QAccessibleActionInterface* actions = iface->actionInterface();
        // A button without an action interface gets an empty list here and fails the check below
        // like one that offers the wrong actions.
        const QStringList names = actions ? actions->actionNames() : QStringList();
        // One of the two is enough: a checkable button may offer Toggle where a plain one offers
        // Press.
        if (!names.contains(QAccessibleActionInterface::pressAction())
            && !names.contains(QAccessibleActionInterface::toggleAction()))
            faults << QStringLiteral("actions %1").arg(names.join(u','));
    }
    // A button named saveButton with an empty name and no actions reads: its class, "saveButton",
    // then name "", actions and an empty list. The empty string for no fault is what the caller
    // tests.
    return faults.isEmpty() ? QString() : what + QStringLiteral(": ") + faults.join(QStringLiteral(", "));
}

} // namespace

// The root view offscreen: every route shows its page without a QML warning.
class AppQmlTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls initTestCase once before the first test and cleanupTestCase once after the
    // last; a slot ending in _data fills the table for the test of the same name, which then runs
    // once per row.
    void initTestCase();
    void cleanupTestCase();
    void visitsEveryRoute_data();
    void visitsEveryRoute();
    void draggableSheetOpensAtHalfHeight();
    // Has to follow draggableSheetOpensAtHalfHeight directly: it pushes on top of the sheet that
    // test leaves open and expects to land on it again.
    void barrierTapDismissesTheSheet();
    void notFoundButtonGoesHome();
    void aPageThatClosesItselfLeavesThroughTheRouter_data();
    void aPageThatClosesItselfLeavesThroughTheRouter();
    void aPageWithoutRouteShowsWithItsProperties();
    void manualEntryOpensTheNewProfilePage();
    void escapeDismissesSheetsAndDialogsOnly_data();
    void escapeDismissesSheetsAndDialogsOnly();
    void shortcutsReachTheRoutedApp();
    void sheetDragsBetweenAQuarterAndTheWhole_data();
    void sheetDragsBetweenAQuarterAndTheWhole();
    void storedBlackRendersDark();
    void shellScaffoldFollowsTheWindowWidth_data();
    void shellScaffoldFollowsTheWindowWidth();
    void railDestinationSwitchesTheRoutersTab();
    void logoutDestinationOpensTheLogoutDialog_data();
    void logoutDestinationOpensTheLogoutDialog();
    void tabPageHeaderFollowsTheLayout_data();
    void tabPageHeaderFollowsTheLayout();
    void languageDialogShowsTheLanguageIcon_data();
    void languageDialogShowsTheLanguageIcon();
    void proxiesSortMenuTakesTheThemeAccent_data();
    void proxiesSortMenuTakesTheThemeAccent();
    void changingTheLanguageAfterTheSettingsPage_data();
    void changingTheLanguageAfterTheSettingsPage();
    void windowFollowsTheLanguageDirection_data();
    void windowFollowsTheLanguageDirection();
    void screenshots();
    void everyControlHasANameAndAnAction_data();
    void everyControlHasANameAndAnAction();
    void keyboardReachesSettingsInTheRail_data();
    void keyboardReachesSettingsInTheRail();
    void focusRingOnTheSignInPage_data();
    void focusRingOnTheSignInPage();
    void localeScreenshots_data();
    void localeScreenshots();

private:
    bool showsOnTop(const QString& location) const;
    QQuickItem* topPage() const;
    QQuickItem* shellPage() const;
    void resize(QSize size) const;
    void click(QQuickItem* item) const;
    void shoot(const QString& name) const;
    QVariant evaluate(const QString& expression) const;
    void settle() const;

    // Declared first, so destroyed last: the preferences file lies in this folder, and the fixture
    // still flushes to it when it goes.
    QTemporaryDir m_dir;
    // Made before the app and not reset in cleanupTestCase, so it outlasts the app.
    std::unique_ptr<test::FakeAnalytics> m_analytics;
    // Owns the container that the view and the tests read from, so it must outlive m_qml and
    // m_router.
    std::unique_ptr<test::AppFixture> m_app;
    std::unique_ptr<test::QmlTestHelper> m_qml;
    // The loaded root item, not owned here. It must not be used once m_qml has been reset.
    QQuickItem* m_root = nullptr;
    // The same router the view uses, read from the container; navigation in the tests goes through
    // it.
    std::shared_ptr<Router> m_router;
};

// The order matters: the accessible controls are installed and the container is set before the
// view loads, because the QML tree is built during load() and finds both in place.
void AppQmlTest::initTestCase()
{
    // As under a screen reader: the controls expose themselves, and the app's own actions are in place.
    // A screen reader's session (the accessibility bus) comes up shortly after start.
    (void)QTest::qWaitFor([] { return QAccessible::isActive(); }, 5000);
    installAccessibleControls();
    m_analytics = std::make_unique<test::FakeAnalytics>();
    // The home page's update check reads the build's environment, which start-up provides in the app.
    m_app = std::make_unique<test::AppFixture>(
        m_dir.filePath(QStringLiteral("prefs.json")), true,
        std::vector<Override>{environmentProvider.overrideWithValue(Environment::prod)});
    ProviderScope::setContainer(&m_app->container);
    m_qml = std::make_unique<test::QmlTestHelper>();
    m_root = qobject_cast<QQuickItem*>(m_qml->load(RootView::source, {}, QSize(1024, 700)));
    // A failure here returns at once, and Qt Test then runs none of the tests; the collected QML
    // warnings tell why the root did not load.
    QVERIFY2(m_root, qPrintable(m_qml->warnings().join('\n')));
    m_router = m_app->container.read(routerProvider);
    settle();
}

// Takes things down in the reverse order: the router handle, then the view, then the scope's
// pointer to the container, and the container itself last. Destroying the fixture waits for its
// pending preference writes, while the temporary folder still exists.
void AppQmlTest::cleanupTestCase()
{
    m_router.reset();
    m_qml.reset();
    ProviderScope::setContainer(nullptr);
    m_app.reset();
}

void AppQmlTest::settle() const
{
    // Lets loaders, bindings and the stack views' transitions finish.
    QTest::qWait(30);
    // Up to 40 more waits of 20 ms, 800 ms in all, while the shell stack reports a running
    // transition; it ends early when the stack is idle or there is none. Running out of time is no
    // failure here, so the caller's next check decides. Only the shell stack is watched: sheets,
    // menus and dialogs that animate by themselves need a QTRY check in the test.
    for (int i = 0; i < 40; ++i) {
        const auto* shellStack = itemBelow(m_root, QStringLiteral("shellStack"));
        if (!shellStack || !shellStack->property("busy").toBool())
            break;
        QTest::qWait(20);
    }
}

// Several root pages can be visible at once, as when the home page shows behind a sheet, so the
// one with the greatest z is taken. On equal z the earlier one in the tree stays. Null when no
// page is visible.
QQuickItem* AppQmlTest::topPage() const
{
    QQuickItem* top = nullptr;
    for (QQuickItem* item : itemsBelow(m_root)) {
        if (!item->objectName().startsWith(u"rootPage:") || !item->isVisible())
            continue;
        if (!top || item->z() > top->z())
            top = item;
    }
    return top;
}

// The page the shell stack shows.
QQuickItem* AppQmlTest::shellPage() const
{
    // Null when the top page holds no shell stack, as under a full-screen page. There must be a
    // top page when this is called.
    auto* shellStack = itemBelow(topPage(), QStringLiteral("shellStack"));
    return shellStack ? shellStack->property("currentItem").value<QQuickItem*>() : nullptr;
}

// Sizes the root item by hand as well as the window, so the layout under test does not depend on
// the root following the window. Settles afterwards, since a new width can swap the navigation
// layout.
void AppQmlTest::resize(QSize size) const
{
    m_qml->window()->resize(size);
    m_root->setSize(size);
    settle();
}

// Clicks the centre of the item in window coordinates. The event goes to the window and reaches
// whatever lies at that point, so the item must be inside the window, uncovered and at rest. Does
// not settle; the caller does.
void AppQmlTest::click(QQuickItem* item) const
{
    QTest::mouseClick(m_qml->window(), Qt::LeftButton, {},
                      item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
}

// With ZINDLE_SCREENSHOT_DIR set, saves the window as <name>.png there.
void AppQmlTest::shoot(const QString& name) const
{
    const QString folder = qEnvironmentVariable("ZINDLE_SCREENSHOT_DIR");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    // Longer than settle() needs for the stack, so that popups and colour changes are at rest in
    // the picture.
    QTest::qWait(300);
    // A failed save marks the running test as failed but only returns from shoot(); the test goes
    // on after the call.
    QVERIFY(m_qml->window()->grabWindow().save(folder + u'/' + name + u".png"_qs));
}

// The location is compared as a whole string, query and percent escapes included. A page on the
// root stack carries it in its objectName; a tab's page sits inside the shell, whose own name has
// no location, so for "/settings" the first comparison fails and the shell stack's current page
// decides.
bool AppQmlTest::showsOnTop(const QString& location) const
{
    QQuickItem* top = topPage();
    if (!top)
        return false;
    if (top->objectName() == QStringLiteral("rootPage:") + location)
        return true;
    // A shell page: the shell stack's current page.
    auto* shellStack = itemBelow(top, QStringLiteral("shellStack"));
    if (!shellStack)
        return false;
    auto* current = shellStack->property("currentItem").value<QQuickItem*>();
    return current && current->property("location").toString() == location && current->isVisible();
}

// Evaluates in the context of the root item's QML file, so names that file can see, such as Theme
// and Texts, resolve here. An expression that raises an error gives an invalid QVariant.
QVariant AppQmlTest::evaluate(const QString& expression) const
{
    QQmlExpression e(qmlContext(m_root), m_root, expression);
    return e.evaluate();
}

// The rows come from appRoutes(), so a route added to the app is visited without a change here.
// The rows after the loop cover what the table cannot: locations with a query and one that matches
// no route.
void AppQmlTest::visitsEveryRoute_data()
{
    QTest::addColumn<QString>("location");
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<QString>("title"); // the placeholder's title; empty for the not-found page
    QTest::addColumn<bool>("ownPage"); // the route shows a page of its own instead of the placeholder
    for (const RouteDef& route : appRoutes()) {
        QString location = route.path;
        // The id stands for "a/b c" with its slash and space escaped. The path must keep it as one
        // segment and give it back in the same spelling.
        location.replace(QStringLiteral(":id"), QStringLiteral("a%2Fb%20c"));
        // These three pages are visited signed out and all others signed in; the test sets the
        // state before it navigates.
        const bool signIn
            = route.path == u"/login" || route.path == u"/register" || route.path == u"/forget-password";
        QTest::newRow(qPrintable(location)) << location << !signIn << route.name << !route.page.isEmpty();
    }
    // The url has a ?, an = and an & of its own, the characters that also divide the outer query,
    // so the row shows that the location survives with a nested query inside it.
    QTest::newRow("add with url") << AddProfileRoute{.url = QStringLiteral("https://a/s?x=1&y=2")}.location()
                                  << true << "Add Profile" << true;
    QTest::newRow("options with section") << ConfigOptionsRoute{.section = QStringLiteral("dns")}.location()
                                          << true << "Config Options" << true;
    // The empty title sends the test into its not-found branch, where ownPage is not looked at.
    QTest::newRow("unknown location") << "/nowhere?x=1" << true << "" << false;
}

void AppQmlTest::visitsEveryRoute()
{
    QFETCH(QString, location);
    QFETCH(bool, signedIn);
    QFETCH(QString, title);
    QFETCH(bool, ownPage);
    m_app->container.setState(authProvider, signedIn);
    m_router->go(QStringLiteral("/about")); // from a page of its own
    settle();
    m_router->go(location);
    settle();
    // Equality rules out a redirect as well as any rewriting of the query or the escapes.
    QCOMPARE(m_router->location(), location);
    QVERIFY2(showsOnTop(location), qPrintable(location));
    QQuickItem* top = topPage();
    // Three cases: the not-found page must print the location asked for, a route with its own page
    // must show routedPage, and any other must show the placeholder with the route's name.
    if (title.isEmpty()) {
        auto* shown = itemBelow(top, QStringLiteral("notFoundLocation"));
        QVERIFY(shown);
        QCOMPARE(shown->property("text").toString(), location);
    } else if (ownPage) {
        auto* page = itemBelow(top, QStringLiteral("routedPage"));
        QVERIFY2(page && page->isVisible(), qPrintable(location));
    } else {
        // More than one placeholder title can be in the tree, so it is enough that one of them is
        // visible and has the right text; a hidden match does not count.
        bool named = false;
        for (auto* label : itemsBelow(top, QStringLiteral("placeholderTitle")))
            named = named || (label->isVisible() && label->property("text").toString() == title);
        QVERIFY2(named, qPrintable(title));
    }
    QVERIFY2(m_qml->warnings().isEmpty(), qPrintable(m_qml->warnings().join('\n')));
    m_app->container.setState(authProvider, true);
}

// Leaves the sheet open at the end, and the next test builds on that.
void AppQmlTest::draggableSheetOpensAtHalfHeight()
{
    m_router->go(ProfilesOverviewRoute::location());
    settle();
    auto* sheet = itemBelow(topPage(), QStringLiteral("sheet"));
    QVERIFY(sheet);
    // With the root at its first height of 700 this is 350.
    QCOMPARE(sheet->height(), m_root->height() * 0.5);
    // The home page shows through the barrier.
    QVERIFY(itemBelow(m_root, QStringLiteral("rootPage:"))->isVisible());
}

void AppQmlTest::barrierTapDismissesTheSheet()
{
    // The task completes when the pushed page leaves, with the value the page closed with, if it
    // had one.
    auto pushed = m_router->push(QStringLiteral("/quick-settings"));
    settle();
    QVERIFY(showsOnTop(QStringLiteral("/quick-settings")));
    // A point near the top left corner, which the sheet does not cover, so the barrier takes the
    // click.
    QTest::mouseClick(m_qml->window(), Qt::LeftButton, {}, QPoint(20, 20));
    settle();
    QCOMPARE(m_router->location(), QStringLiteral("/profiles")); // the sheet below
    // A dismissed page gives no value: the task completes with an empty optional.
    QVERIFY(!test::await(std::move(pushed)).has_value());
}

void AppQmlTest::notFoundButtonGoesHome()
{
    m_router->go(QStringLiteral("/missing"));
    settle();
    auto* button = itemBelow(topPage(), QStringLiteral("notFoundHome"));
    QVERIFY(button);
    // The English text, so the test needs the app's language to be English at this point.
    QCOMPARE(button->property("text").toString(), QStringLiteral("Home"));
    const QPointF centre = button->mapToScene(QPointF(button->width() / 2, button->height() / 2));
    QTest::mouseClick(m_qml->window(), Qt::LeftButton, {}, centre.toPoint());
    settle();
    QCOMPARE(m_router->location(), QStringLiteral("/"));
    QVERIFY(showsOnTop(QStringLiteral("/")));
}

void AppQmlTest::aPageThatClosesItselfLeavesThroughTheRouter_data()
{
    QTest::addColumn<QString>("location");
    QTest::newRow("full-screen dialog") << "/profiles/new";
    QTest::newRow("standard page") << "/proxies";
}

// Starts at "/" so that closing has a known place to return to. The page is asked to close through
// its closeRequested signal, and the router must both drop the page and complete the push.
// Readiness is checked rather than awaited, so a push that never completes fails the test instead
// of blocking it.
void AppQmlTest::aPageThatClosesItselfLeavesThroughTheRouter()
{
    QFETCH(QString, location);
    m_router->go(QStringLiteral("/"));
    auto pushed = m_router->push(location);
    settle();
    auto* page = itemBelow(topPage(), QStringLiteral("routedPage"));
    QVERIFY(page);
    // What a page's own back button or a successful save does.
    QVERIFY(QMetaObject::invokeMethod(page, "closeRequested"));
    settle();
    QCOMPARE(m_router->location(), QStringLiteral("/"));
    // The push completes (with whatever the page closed with).
    QVERIFY(pushed.isReady());
    QVERIFY2(m_qml->warnings().isEmpty(), qPrintable(m_qml->warnings().join('\n')));
}

void AppQmlTest::aPageWithoutRouteShowsWithItsProperties()
{
    m_router->go(QStringLiteral("/"));
    // The page is named by its QML file and given its initial properties directly, with no route
    // behind it. That is why the router's location stays "/" while the page is on top.
    PageSpec spec;
    spec.source = QStringLiteral("qrc:/Zindle/features/panel/views/ticket/TicketDetailPage.qml");
    spec.properties
        = {{QStringLiteral("ticket"), QVariantMap{{"id", 9}, {"subject", "Hello"}, {"status", 1}}}};
    auto pushed = m_router->pushPage(spec, PushTarget::root);
    settle();
    QCOMPARE(m_router->location(), QStringLiteral("/"));
    auto* page = itemBelow(topPage(), QStringLiteral("ticketDetailPage"));
    QVERIFY(page);
    QCOMPARE(page->property("ticket").toMap().value("subject").toString(), QStringLiteral("Hello"));
    // Its header's back control leaves through the router, without a value.
    auto* back = itemBelow(page, QStringLiteral("backButton"));
    QVERIFY(back && back->isVisible());
    click(back);
    settle();
    // Checked before the await, which would otherwise wait for a push that the back button had not
    // ended.
    QVERIFY(pushed.isReady());
    QVERIFY(!test::await(std::move(pushed)).has_value());
    // The page must be gone from the visual tree, not merely hidden.
    QVERIFY(!itemBelow(m_root, QStringLiteral("ticketDetailPage")));
    QVERIFY2(m_qml->warnings().isEmpty(), qPrintable(m_qml->warnings().join('\n')));
}

// "Manual Entry" in the add sheet closes the sheet and opens the details page of a new profile.
void AppQmlTest::manualEntryOpensTheNewProfilePage()
{
    m_router->go(QStringLiteral("/"));
    (void)m_router->push(QStringLiteral("/add"));
    settle();
    auto* manual = itemBelow(topPage(), QStringLiteral("add_manually_button"));
    QVERIFY(manual && manual->isVisible());
    // Once the sheet has slid in.
    QTRY_VERIFY(manual->mapToScene(QPointF(0, manual->height())).y() <= m_qml->window()->height());
    // Before the sheet has come to rest the button's centre may lie below the window's edge, and
    // the click would miss it.
    click(manual);
    settle();
    QCOMPARE(m_router->location(), QStringLiteral("/profiles/new"));
    QTRY_VERIFY(showsOnTop(QStringLiteral("/profiles/new")));
    auto* save = itemBelow(topPage(), QStringLiteral("saveButton"));
    QVERIFY(save && save->isVisible());
    QVERIFY2(m_qml->warnings().isEmpty(), qPrintable(m_qml->warnings().join('\n')));
    // Popping must lead to "/" and not to "/add": that shows the add sheet was closed when the
    // details page opened, not left underneath it.
    m_router->pop();
    settle();
    QCOMPARE(m_router->location(), QStringLiteral("/"));
}

// Escape closes the sheets and the full-screen dialog but leaves a standard page alone. The sheets
// have a second row with a click first, since a click can move the keyboard focus and Escape has
// to work after it too.
void AppQmlTest::escapeDismissesSheetsAndDialogsOnly_data()
{
    QTest::addColumn<QString>("location");
    QTest::addColumn<bool>("dismissed");
    QTest::addColumn<bool>("clickInside");
    QTest::newRow("fixed sheet") << "/add" << true << false;
    QTest::newRow("fixed sheet, after a click inside") << "/add" << true << true;
    QTest::newRow("draggable sheet") << "/profiles" << true << false;
    QTest::newRow("draggable sheet, after a click inside") << "/profiles" << true << true;
    QTest::newRow("full-screen dialog") << "/profiles/new" << true << false;
    QTest::newRow("standard page") << "/proxies" << false << false;
}

void AppQmlTest::escapeDismissesSheetsAndDialogsOnly()
{
    QFETCH(QString, location);
    m_router->go(QStringLiteral("/"));
    auto pushed = m_router->push(location);
    settle();
    // Key presses go to the item with active focus, which requires an active window.
    m_qml->window()->requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(m_qml->window()));
    QFETCH(bool, clickInside);
    if (clickInside) {
        // On the sheet's top edge, beside its handle: nothing there to press.
        QQuickItem* sheet = itemBelow(topPage(), QStringLiteral("sheet"));
        QVERIFY(sheet);
        QTest::mouseClick(m_qml->window(), Qt::LeftButton, {}, sheet->mapToScene(QPointF(24, 6)).toPoint());
        settle();
        // The click landed on the sheet itself, so it must not have passed for a tap on the
        // barrier.
        QCOMPARE(m_router->location(), location);
    }
    QTest::keyClick(m_qml->window(), Qt::Key_Escape);
    settle();
    QFETCH(bool, dismissed);
    QCOMPARE(m_router->location(), dismissed ? QStringLiteral("/") : location);
    // Needed for the standard page, which Escape left in place: going home removes it, so the push
    // can complete and the await below returns. Where Escape did dismiss the page, the location is
    // "/" already.
    m_router->go(QStringLiteral("/"));
    QVERIFY(!test::await(std::move(pushed)).has_value());
}

// The root navigator makes itself known, so the app-wide shortcuts navigate from any tab.
void AppQmlTest::shortcutsReachTheRoutedApp()
{
    // Starts on a page other than the two targets, so that both changes of location come from the
    // shortcuts.
    m_router->go(QStringLiteral("/user-info"));
    settle();
    m_qml->window()->requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(m_qml->window()));
    QTest::keyClick(m_qml->window(), Qt::Key_Comma, Qt::ControlModifier);
    settle();
    QVERIFY(showsOnTop(SettingsRoute::location()));
    // An empty clipboard: the sheet opens and adds nothing.
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(m_qml->window(), Qt::Key_V, Qt::ControlModifier);
    settle();
    // The expected location is built from the same route type the app uses, with an empty url for
    // the empty clipboard, so the spelling of the empty query need not be repeated here.
    QCOMPARE(m_router->location(), AddProfileRoute{.url = QString()}.location());
    QVERIFY(showsOnTop(m_router->location()));
    m_router->go(QStringLiteral("/"));
    settle();
    QVERIFY2(m_qml->warnings().isEmpty(), qPrintable(m_qml->warnings().join('\n')));
}

// The root is 700 high and the sheet starts at 350. Up 70 gives 420, or 0.6; down 140 gives 210,
// or 0.3. Up 2000 is held at the full height, and down 300 would leave 50 but is held at a
// quarter, 175.
void AppQmlTest::sheetDragsBetweenAQuarterAndTheWhole_data()
{
    QTest::addColumn<int>("dy"); // drag of the handle, in pixels; negative: up
    QTest::addColumn<double>("extent");
    QTest::newRow("up a little") << -70 << 0.6;
    QTest::newRow("up past the top") << -2000 << 1.0;
    QTest::newRow("down a little") << 140 << 0.3;
    QTest::newRow("down past a quarter") << 300 << 0.25;
}

void AppQmlTest::sheetDragsBetweenAQuarterAndTheWhole()
{
    QFETCH(int, dy);
    m_router->go(ProfilesOverviewRoute::location());
    settle();
    auto* sheet = itemBelow(topPage(), QStringLiteral("sheet"));
    auto* handle = itemBelow(topPage(), QStringLiteral("sheetHandle"));
    QVERIFY(sheet && handle);
    // The extents in the table only hold from this starting height, so it is checked before the
    // drag.
    QCOMPARE(sheet->height(), 350.0);
    QPoint at = handle->mapToScene(QPointF(handle->width() / 2, handle->height() / 2)).toPoint();
    QTest::mousePress(m_qml->window(), Qt::LeftButton, {}, at);
    // The drag goes in ten steps, for -70 by 7 pixels each, since a press followed by a release in
    // another place is not seen as a drag. Multiplying before dividing keeps the integer steps
    // even and makes the last one exactly dy.
    for (int step = 1; step <= 10; ++step)
        QTest::mouseMove(m_qml->window(), at + QPoint(0, dy * step / 10));
    QTest::mouseRelease(m_qml->window(), Qt::LeftButton, {}, at + QPoint(0, dy));
    settle();
    QFETCH(double, extent);
    QCOMPARE(sheet->height(), m_root->height() * extent);
    m_router->go(QStringLiteral("/"));
}

void AppQmlTest::storedBlackRendersDark()
{
    QCOMPARE(evaluate(QStringLiteral("Theme.dark")).toBool(), false);
    // The running app keeps "black" as its mode, and black counts as dark. The change is awaited
    // before a second fixture opens the same preferences file below.
    test::await(m_app->container.notifier(themePreferencesProvider).changeThemeMode(AppThemeMode::black));
    settle();
    QCOMPARE(evaluate(QStringLiteral("Theme.mode")).toString(), QStringLiteral("black"));
    QCOMPARE(evaluate(QStringLiteral("Theme.dark")).toBool(), true);
    // Read back from the store, "black" is dark.
    test::AppFixture later(m_dir.filePath(QStringLiteral("prefs.json")));
    // The second container has its own state, so this value comes from the stored preference and
    // not from the running app. Only the mode read back turns from black into dark.
    QCOMPARE(later.container.read(themePreferencesProvider), AppThemeMode::dark);
    test::await(m_app->container.notifier(themePreferencesProvider).changeThemeMode(AppThemeMode::light));
    settle();
    QCOMPARE(evaluate(QStringLiteral("Theme.dark")).toBool(), false);
}

// One width well inside each layout; the exact widths at which the layout changes are not pinned
// here.
void AppQmlTest::shellScaffoldFollowsTheWindowWidth_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("layout");
    QTest::addColumn<bool>("railShown");
    QTest::newRow("narrow: drawer") << 500 << "drawer" << false;
    QTest::newRow("medium: compact rail") << 700 << "compactRail" << true;
    QTest::newRow("wide: extended rail") << 1000 << "extendedRail" << true;
}

void AppQmlTest::shellScaffoldFollowsTheWindowWidth()
{
    QFETCH(int, width);
    m_router->go(QStringLiteral("/"));
    m_qml->window()->resize(width, 700);
    m_root->setSize(QSizeF(width, 700));
    settle();
    auto* scaffold = itemBelow(topPage(), QStringLiteral("adaptiveRootScaffold"));
    QVERIFY(scaffold);
    // QTEST compares the value with the named column of the current row.
    QTEST(scaffold->property("layout").toString(), "layout");
    QTEST(scaffold->property("railShown").toBool(), "railShown");
    // The routed page sits in the scaffold's body, beside the rail.
    auto* body = itemBelow(scaffold, QStringLiteral("scaffoldBody"));
    QVERIFY(body && itemBelow(body, QStringLiteral("shellStack")));
    m_qml->window()->resize(1024, 700);
    m_root->setSize(QSizeF(1024, 700));
    settle();
}

void AppQmlTest::railDestinationSwitchesTheRoutersTab()
{
    m_router->go(QStringLiteral("/"));
    settle();
    // The number in the name is the destination's index, the same 3 that the scaffold's model must
    // report as selected further down.
    auto* settings = itemBelow(topPage(), QStringLiteral("railDestination3"));
    QVERIFY(settings);
    const QPointF centre = settings->mapToScene(QPointF(settings->width() / 2, settings->height() / 2));
    QTest::mouseClick(m_qml->window(), Qt::LeftButton, {}, centre.toPoint());
    settle();
    QCOMPARE(m_router->location(), QStringLiteral("/settings"));
    // The rail's highlight and the router have to agree: the click changes the location, and the
    // model's index has to follow it.
    QCOMPARE(itemBelow(topPage(), QStringLiteral("adaptiveRootScaffold"))
                 ->property("model")
                 .value<QObject*>()
                 ->property("selectedIndex")
                 .toInt(),
             3);
    m_router->go(QStringLiteral("/"));
    settle();
}

// The scaffold's Logout destination opens the logout dialog over the shell; Cancel closes it and changes
// nothing; Log Out signs out and leads to the sign-in page, the dialog gone with the shell.
void AppQmlTest::logoutDestinationOpensTheLogoutDialog_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("location");
    QTest::newRow("Cancel") << "logoutCancelButton"
                            << "/settings";
    QTest::newRow("Log Out") << "logoutConfirmButton"
                             << "/login";
}

void AppQmlTest::logoutDestinationOpensTheLogoutDialog()
{
    QFETCH(QString, button);
    QFETCH(QString, location);
    m_router->go(QStringLiteral("/settings"));
    settle();
    auto* scaffold = itemBelow(topPage(), QStringLiteral("adaptiveRootScaffold"));
    QVERIFY(scaffold);
    // A popup is not part of the visual tree below the scaffold, so it is looked up among the
    // QObject children. It may not exist yet or may exist closed; both are fine as a start.
    const QObject* before = scaffold->findChild<QObject*>(QStringLiteral("logoutDialog"));
    QVERIFY(!before || !before->property("visible").toBool());
    // Chooses destination 5, Logout, through the model instead of a click, so the test does not
    // depend on the layout in use.
    QMetaObject::invokeMethod(scaffold->property("model").value<QObject*>(), "select", Q_ARG(int, 5));
    // A guarded pointer, because logging out removes the shell and the dialog with it; it turns
    // null then, where a plain pointer would dangle in the check below.
    QPointer<QObject> dialog = scaffold->findChild<QObject*>(QStringLiteral("logoutDialog"));
    QVERIFY(dialog);
    // A popup is visible from the start of its enter transition but opened only at the end, when
    // its buttons are where the click will go.
    QTRY_VERIFY(dialog->property("opened").toBool());
    auto* pressed = dialog->findChild<QQuickItem*>(button);
    QVERIFY(pressed && pressed->isVisible());
    QTest::mouseClick(m_qml->window(), Qt::LeftButton, {},
                      pressed->mapToScene(QPointF(pressed->width() / 2, pressed->height() / 2)).toPoint());
    QTRY_VERIFY(dialog.isNull() || !dialog->property("visible").toBool());
    // Signing out and the move to the sign-in page need not be finished when the dialog closes, so
    // the location is polled.
    QTRY_COMPARE(m_router->location(), location);
    settle();
    // True after Cancel, false after Log Out.
    QCOMPARE(m_app->container.read(authProvider), location != u"/login");
    QVERIFY2(m_qml->warnings().isEmpty(), qPrintable(m_qml->warnings().join('\n')));
    m_app->container.setState(authProvider, true);
    m_router->go(QStringLiteral("/"));
    settle();
}

// A tab's own page has nothing to pop: in the narrow layout its header opens the drawer, in the wide one it
// has no leading button; a page pushed on top keeps its back button.
void AppQmlTest::tabPageHeaderFollowsTheLayout_data()
{
    QTest::addColumn<QString>("location");
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("pushed");
    QTest::addColumn<QString>("leading"); // the visible leading button's object name; empty: none
    // Two locations by two widths give four rows: the drawer button when narrow, none when wide.
    // The two rows after the loop push the page instead and expect a back button at either width.
    for (const char* location : {"/settings", "/about"}) {
        QTest::addRow("%s, narrow", location) << location << 368 << false << "drawerButton";
        QTest::addRow("%s, wide", location) << location << 1000 << false << "";
    }
    QTest::newRow("/about pushed, narrow") << "/about" << 368 << true << "backButton";
    QTest::newRow("/about pushed, wide") << "/about" << 1000 << true << "backButton";
}

void AppQmlTest::tabPageHeaderFollowsTheLayout()
{
    QFETCH(QString, location);
    QFETCH(int, width);
    QFETCH(bool, pushed);
    QFETCH(QString, leading);
    resize(QSize(width, 600));
    // A pushed page starts from the settings tab, so that its back button has a place to return to
    // that can be told from home.
    m_router->go(pushed ? QStringLiteral("/settings") : QStringLiteral("/"));
    settle();
    QCoro::Task<std::optional<QVariant>> push;
    if (pushed)
        push = m_router->push(location);
    else
        m_router->go(location);
    settle();
    QQuickItem* page = shellPage();
    QVERIFY(page);
    QCOMPARE(page->property("location").toString(), location);
    // Both buttons must exist in the header, and each is visible exactly when the row names it.
    // With an empty name both must be hidden.
    for (const QString& name : {u"drawerButton"_qs, u"backButton"_qs}) {
        auto* button = itemBelow(page, name);
        QVERIFY2(button, qPrintable(name));
        QVERIFY2(button->isVisible() == (name == leading), qPrintable(name));
    }
    auto* scaffold = itemBelow(topPage(), QStringLiteral("adaptiveRootScaffold"));
    QVERIFY(scaffold);
    if (leading == u"drawerButton") {
        click(itemBelow(page, leading));
        // The drawer button must open the drawer for real; it is closed again so that it does not
        // lie over the page in later steps.
        QTRY_VERIFY(scaffold->property("drawerOpen").toBool());
        QMetaObject::invokeMethod(scaffold, "closeDrawer");
        QTRY_VERIFY(!scaffold->property("drawerOpen").toBool());
    } else if (leading == u"backButton") {
        click(itemBelow(page, leading));
        settle();
        QCOMPARE(m_router->location(), QStringLiteral("/settings"));
    }
    QVERIFY2(m_qml->warnings().isEmpty(), qPrintable(m_qml->warnings().join('\n')));
    m_router->go(QStringLiteral("/"));
    resize(QSize(1024, 700));
}

// The language row's dialog carries the row's globe in its title badge.
void AppQmlTest::languageDialogShowsTheLanguageIcon_data()
{
    // Uses the light and dark rows of the sort menu test, so a change to those rows changes this
    // test as well.
    proxiesSortMenuTakesTheThemeAccent_data();
}

void AppQmlTest::languageDialogShowsTheLanguageIcon()
{
    QFETCH(AppThemeMode, mode);
    test::await(m_app->container.notifier(themePreferencesProvider).changeThemeMode(mode));
    // Captures the log from before the dialog opens. Any line with "unknown" in it fails the test
    // at the end.
    test::LogCapture log;
    resize(QSize(368, 568));
    m_router->go(QStringLiteral("/settings"));
    settle();
    auto* tile = itemBelow(shellPage(), QStringLiteral("localeTile"));
    QVERIFY(tile);
    click(tile);
    QPointer<QQuickItem> badge;
    // The lookup is repeated on each poll until the dialog has built its content. The guarded
    // pointer goes null if the badge is destroyed.
    QTRY_VERIFY((badge = m_root->findChild<QQuickItem*>(QStringLiteral("titleBadge"))));
    QVERIFY(badge->isVisible());
    QCOMPARE(badge->property("icon").toString(), QStringLiteral("globe"));
    const QString glyph = BrandIcons::glyph(*BrandIcons::fromName(QStringLiteral("globe")), false);
    // The icon property alone only shows which name was asked for, so some visible item in the
    // badge must also have the glyph as its text.
    bool drawn = false;
    for (QQuickItem* item : itemsBelow(badge))
        drawn = drawn || (item->isVisible() && item->property("text").toString() == glyph);
    QVERIFY(drawn);
    shoot(u"language-dialog-"_qs + themeModeName(mode));
    // A popup is not an item, so it is not among the visual parents; the walk goes up the QObject
    // parents until it meets one.
    QObject* dialog = badge;
    while (dialog && !dialog->inherits("QQuickPopup"))
        dialog = dialog->parent();
    QVERIFY(dialog);
    QMetaObject::invokeMethod(dialog, "close");
    // The dialog's content is destroyed after closing, so the badge must no longer be found.
    QTRY_VERIFY(!m_root->findChild<QQuickItem*>(QStringLiteral("titleBadge")));
    const QStringList unknown = log.lines().filter(QStringLiteral("unknown"));
    QVERIFY2(unknown.isEmpty(), qPrintable(unknown.join('\n')));
    QVERIFY2(m_qml->warnings().isEmpty(), qPrintable(m_qml->warnings().join('\n')));
    m_router->go(QStringLiteral("/"));
    resize(QSize(1024, 700));
    test::await(m_app->container.notifier(themePreferencesProvider).changeThemeMode(AppThemeMode::light));
}

// The sort menu is a popup: it does not inherit the page's colours, so it must take the theme's own.
void AppQmlTest::proxiesSortMenuTakesTheThemeAccent_data()
{
    QTest::addColumn<AppThemeMode>("mode");
    QTest::newRow("light") << AppThemeMode::light;
    QTest::newRow("dark") << AppThemeMode::dark;
}

void AppQmlTest::proxiesSortMenuTakesTheThemeAccent()
{
    QFETCH(AppThemeMode, mode);
    test::await(m_app->container.notifier(themePreferencesProvider).changeThemeMode(mode));
    m_router->go(QStringLiteral("/"));
    // Pushed over the home page, so that leaving for "/" at the end completes the push.
    auto pushed = m_router->push(QStringLiteral("/proxies"));
    settle();
    auto* button = itemBelow(topPage(), QStringLiteral("sortButton"));
    QVERIFY(button);
    click(button);
    auto* menu = button->findChild<QObject*>(QStringLiteral("sortMenu"));
    QVERIFY(menu);
    QTRY_VERIFY(menu->property("opened").toBool());
    QQuickItem* checked = nullptr;
    QCOMPARE(menu->property("count").toInt(), 3);
    for (int i = 0; i < 3; ++i) {
        // itemAt() is called through a QML expression in the menu's own context, which needs no
        // access to the menu's private C++ type.
        QQmlExpression at(qmlContext(menu), menu, QStringLiteral("itemAt(%1)").arg(i));
        auto* item = qobject_cast<QQuickItem*>(at.evaluate().value<QObject*>());
        QVERIFY(item);
        if (item->property("checked").toBool())
            checked = item;
    }
    // One of the three orders must be marked as current; its indicator carries the accent that is
    // compared next.
    QVERIFY(checked);
    // Read after the theme change, so it is the accent of the mode under test.
    const QColor primary = evaluate(QStringLiteral("Theme.primary")).value<QColor>();
    QQmlExpression indicator(qmlContext(checked), checked, QStringLiteral("indicator.border.color"));
    // The expression is evaluated anew on each poll, which allows for a colour that is still
    // changing.
    QTRY_COMPARE(indicator.evaluate().value<QColor>(), primary);
    shoot(u"proxies-sort-menu-"_qs + themeModeName(mode));
    QMetaObject::invokeMethod(menu, "close");
    QTRY_VERIFY(!menu->property("visible").toBool());
    m_router->go(QStringLiteral("/"));
    settle();
    QVERIFY(!test::await(std::move(pushed)).has_value());
    test::await(m_app->container.notifier(themePreferencesProvider).changeThemeMode(AppThemeMode::light));
    QVERIFY2(m_qml->warnings().isEmpty(), qPrintable(m_qml->warnings().join('\n')));
}

// Picking a language rebuilds every text on screen, the settings page's too, whether it is still shown or
// was left for another tab; the layouts must survive that however often it happens.
void AppQmlTest::changingTheLanguageAfterTheSettingsPage_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("stay"); // stays on the settings page; else goes back and forth between tabs
    // Three widths, one for each navigation layout, by two ways of moving give six rows.
    for (const int width : {368, 700, 1000}) {
        QTest::addRow("%d, on the settings page", width) << width << true;
        QTest::addRow("%d, between tabs", width) << width << false;
    }
}

void AppQmlTest::changingTheLanguageAfterTheSettingsPage()
{
    QFETCH(int, width);
    QFETCH(bool, stay);
    resize(QSize(width, 600));
    m_router->go(QStringLiteral("/settings"));
    settle();
    QVERIFY(itemBelow(shellPage(), QStringLiteral("localeTile")));
    auto& locales = m_app->container.notifier(localePreferencesProvider);
    // Three rounds of three languages make nine changes. Each round ends with English, so the
    // language needs no separate restoring.
    for (int round = 0; round < 3; ++round) {
        for (const AppLocale locale : {AppLocale::zhCn, AppLocale::zhTw, AppLocale::en}) {
            test::await(locales.changeLocale(locale));
            // Between tabs, the rounds go home, to settings and home again. The language changes
            // before the move, so the first change still meets the settings page on screen and the
            // later ones of round 0 reach it after it was left.
            if (!stay)
                m_router->go(round % 2 ? QStringLiteral("/settings") : QStringLiteral("/"));
            QTest::qWait(1);
            settle();
            // The navigation's labels follow the language: the drawer's rows, even while it is closed.
            auto* scaffold = itemBelow(topPage(), QStringLiteral("adaptiveRootScaffold"));
            QVERIFY(scaffold);
            auto* drawer = scaffold->findChild<QObject*>(QStringLiteral("drawer"));
            QVERIFY(drawer);
            // The drawer is a popup, so the search starts at its content item and not at the
            // scaffold. Row 3 is the settings destination, whatever the language.
            auto* row = itemBelow(drawer->property("contentItem").value<QQuickItem*>(),
                                  QStringLiteral("drawerDestination3"));
            QVERIFY(row);
            const QString title = evaluate(QStringLiteral("Texts.t('settings.pageTitle')")).toString();
            // Items without a text property add an empty string, which does no harm to the search
            // for the title.
            QStringList texts;
            for (QQuickItem* item : itemsBelow(row))
                texts << item->property("text").toString();
            QVERIFY2(texts.contains(title), qPrintable(texts.join(u'|') + QStringLiteral(" lacks ") + title));
        }
    }
    m_router->go(QStringLiteral("/settings"));
    settle();
    QCOMPARE(evaluate(QStringLiteral("Texts.locale")).toString(), QStringLiteral("en"));
    QVERIFY2(m_qml->warnings().isEmpty(), qPrintable(m_qml->warnings().join('\n')));
    m_router->go(QStringLiteral("/"));
    resize(QSize(1024, 700));
    settle();
}

// Two languages that read right to left, and others that must leave the layout unmirrored.
void AppQmlTest::windowFollowsTheLanguageDirection_data()
{
    QTest::addColumn<AppLocale>("locale");
    QTest::addColumn<bool>("rtl");
    QTest::newRow("ar") << AppLocale::ar << true;
    QTest::newRow("fa") << AppLocale::fa << true;
    QTest::newRow("en") << AppLocale::en << false;
    QTest::newRow("es") << AppLocale::es << false;
    QTest::newRow("fr") << AppLocale::fr << false;
    QTest::newRow("ptBr") << AppLocale::ptBr << false;
    QTest::newRow("id") << AppLocale::id << false;
    QTest::newRow("ru") << AppLocale::ru << false;
    QTest::newRow("tr") << AppLocale::tr << false;
}

// Arabic and Persian mirror the window: the home header's buttons change sides, the drawer opens from the
// right, the back arrow and the chevrons turn; the wordmark still reads left to right. The other languages
// keep it as it is. Home and sign-in load under each tree with no QML warning.
void AppQmlTest::windowFollowsTheLanguageDirection()
{
    QFETCH(AppLocale, locale);
    QFETCH(bool, rtl);
    const int width = 500;
    resize(QSize(width, 700));
    test::await(m_app->container.notifier(localePreferencesProvider).changeLocale(locale));
    // A failed check returns from the test at once. The guard restores language, sign-in, location
    // and size on that path too, so a failing row does not hand a mirrored window to the next one.
    const auto restore = qScopeGuard([this] {
        test::await(m_app->container.notifier(localePreferencesProvider).changeLocale(AppLocale::en));
        m_app->container.setState(authProvider, true);
        m_router->go(QStringLiteral("/"));
        resize(QSize(1024, 700));
        settle();
    });
    m_router->go(QStringLiteral("/"));
    settle();
    QCOMPARE(QGuiApplication::layoutDirection() == Qt::RightToLeft, rtl);
    // The horizontal centre of an item in window coordinates, to be compared with the middle of
    // the window, 250 here.
    auto sceneX = [](QQuickItem* item) { return item->mapToScene(QPointF(item->width() / 2, 0)).x(); };

    QQuickItem* page = shellPage();
    QQuickItem* menu = itemBelow(page, QStringLiteral("menuButton"));
    QQuickItem* nodes = itemBelow(page, QStringLiteral("nodeSelectorButton"));
    QVERIFY(menu && nodes && menu->isVisible());
    // Comparing the condition with rtl checks both directions in one line: the button must be in
    // the left half when mirrored and must not be there otherwise. The menu button below is its
    // counterpart on the other side.
    QCOMPARE(sceneX(nodes) < width / 2, rtl);
    QCOMPARE(sceneX(menu) > width / 2, rtl);
    QQuickItem* first = itemBelow(page, QStringLiteral("wordmarkFirst"));
    QQuickItem* second = itemBelow(page, QStringLiteral("wordmarkSecond"));
    QVERIFY(first && second);
    // Holds for every row without regard to rtl, since the wordmark keeps its order.
    QVERIFY(first->mapToScene(QPointF()).x() < second->mapToScene(QPointF()).x());

    // The drawer slides in from the side the page starts from.
    auto* scaffold = itemBelow(topPage(), QStringLiteral("adaptiveRootScaffold"));
    QVERIFY(scaffold);
    QMetaObject::invokeMethod(scaffold, "openDrawer");
    auto* drawer = scaffold->findChild<QObject*>(QStringLiteral("drawer"));
    QVERIFY(drawer);
    // Opened means the slide has ended, so the position read next is the final one.
    QTRY_VERIFY(drawer->property("opened").toBool());
    auto* drawerItem = drawer->property("contentItem").value<QQuickItem*>();
    QCOMPARE(sceneX(drawerItem) > width / 2, rtl);
    QMetaObject::invokeMethod(scaffold, "closeDrawer");
    // The drawer has to be fully closed before the test moves on to other pages.
    QTRY_VERIFY(!drawer->property("visible").toBool());

    // A pushed page's back arrow and a list row's chevron turn.
    m_router->go(QStringLiteral("/proxies"));
    settle();
    QQuickItem* back = itemBelow(topPage(), QStringLiteral("backButton"));
    QVERIFY(back);
    // The arrow is a glyph in the button's text item; its mirrored form is chosen by the same
    // function the expected value comes from, with rtl as its argument.
    QCOMPARE(back->property("contentItem").value<QQuickItem*>()->property("text").toString(),
             BrandIcons::glyph(ShellGlyph::back, rtl));
    m_router->go(QStringLiteral("/settings"));
    settle();
    const QList<QQuickItem*> chevrons = itemsBelow(shellPage(), QStringLiteral("tileChevron"));
    // Without this check the loop below would pass when no chevron was found at all.
    QVERIFY(!chevrons.isEmpty());
    for (QQuickItem* chevron : chevrons)
        QCOMPARE(chevron->property("text").toString(), BrandIcons::glyph(BrandIconName::chevron, rtl));

    // The sign-in page as well.
    m_app->container.setState(authProvider, false);
    m_router->go(QStringLiteral("/login"));
    settle();
    QVERIFY(showsOnTop(QStringLiteral("/login")));
    QQuickItem* language = itemBelow(topPage(), QStringLiteral("languageButton"));
    QVERIFY(language);
    QCOMPARE(sceneX(language) < width / 2, rtl);
    QVERIFY2(m_qml->warnings().isEmpty(), qPrintable(m_qml->warnings().join('\n')));
}

void AppQmlTest::screenshots()
{
    const QString folder = qEnvironmentVariable("ZINDLE_SCREENSHOT_DIR");
    // Without a folder the test is reported as skipped, and nothing is changed before that.
    if (folder.isEmpty())
        QSKIP("ZINDLE_SCREENSHOT_DIR names no folder");
    QDir().mkpath(folder);
    const QList<std::pair<QString, QString>> shots{
        {"home", "/"},
        {"login", "/login"},
        {"add", "/add"},
        {"profiles", "/profiles"},
        {"new-profile", "/profiles/new"},
        {"not-found", "/no/such/page"},
    };
    for (const AppThemeMode mode : {AppThemeMode::light, AppThemeMode::dark}) {
        test::await(m_app->container.notifier(themePreferencesProvider).changeThemeMode(mode));
        // Two themes, four sizes and six pages give 48 pictures. The widths take in all three
        // navigation layouts.
        for (const QSize size : {QSize(1000, 700), QSize(700, 700), QSize(500, 700), QSize(360, 600)}) {
            m_qml->window()->resize(size);
            m_root->setSize(size);
            for (const auto& [name, location] : shots) {
                m_app->container.setState(authProvider, location != u"/login");
                m_router->go(location);
                // A fixed wait in place of settle(), so that sheets and dialogs have slid in
                // before the window is captured.
                QTest::qWait(350);
                // The file name holds page, theme and width, so no picture overwrites another; the
                // home page at the first size becomes home, the theme's name and 1000.
                const QString file
                    = QStringLiteral("%1/%2-%3-%4.png")
                          .arg(folder, name, themeModeName(mode), QString::number(size.width()));
                QVERIFY(m_qml->window()->grabWindow().save(file));
            }
        }
    }
    m_app->container.setState(authProvider, true);
    QVERIFY2(m_qml->warnings().isEmpty(), qPrintable(m_qml->warnings().join('\n')));
}

void AppQmlTest::localeScreenshots_data()
{
    QTest::addColumn<AppLocale>("locale");
    for (const AppLocale locale : allAppLocales) {
        // English is left out, as screenshots() takes its pictures in that language.
        if (locale != AppLocale::en)
            QTest::newRow(qPrintable(appLocaleName(locale))) << locale;
    }
}

// Every page of the app in a locale's tree at the smallest window, light and dark, for a look at texts that
// are cut off or overlap (and, right to left, at the mirrored layout).
void AppQmlTest::localeScreenshots()
{
    QFETCH(AppLocale, locale);
    const QString folder = qEnvironmentVariable("ZINDLE_SCREENSHOT_DIR");
    if (folder.isEmpty())
        QSKIP("ZINDLE_SCREENSHOT_DIR names no folder");
    QDir().mkpath(folder);
    const QSize smallest(368, 568);
    m_qml->window()->resize(smallest);
    m_root->setSize(smallest);
    test::await(m_app->container.notifier(localePreferencesProvider).changeLocale(locale));
    for (const AppThemeMode mode : {AppThemeMode::light, AppThemeMode::dark}) {
        test::await(m_app->container.notifier(themePreferencesProvider).changeThemeMode(mode));
        for (const RouteDef& route : appRoutes()) {
            QString location = route.path;
            // A plain word with nothing to escape, since the location also becomes part of the
            // file name.
            location.replace(QStringLiteral(":id"), QStringLiteral("missing"));
            const bool signIn
                = route.path == u"/login" || route.path == u"/register" || route.path == u"/forget-password";
            m_app->container.setState(authProvider, !signIn);
            m_router->go(location);
            settle();
            QTest::qWait(300);
            // Drops the leading slash and joins the rest with dashes: "/profiles/new" becomes
            // "profiles-new". The home page would be left with an empty name and is called "home"
            // instead.
            QString name = location.mid(1).replace(u'/', u'-');
            const QString file = QStringLiteral("%1/%2-%3-%4.png")
                                     .arg(folder, appLocaleName(locale), name.isEmpty() ? u"home"_qs : name,
                                          themeModeName(mode));
            QVERIFY(m_qml->window()->grabWindow().save(file));
        }
    }
    // Language, theme, sign-in and size are all put back here, before the last check on warnings.
    test::await(m_app->container.notifier(localePreferencesProvider).changeLocale(AppLocale::en));
    test::await(m_app->container.notifier(themePreferencesProvider).changeThemeMode(AppThemeMode::light));
    m_app->container.setState(authProvider, true);
    m_qml->window()->resize(1024, 700);
    m_root->setSize(QSizeF(1024, 700));
    settle();
    QVERIFY2(m_qml->warnings().isEmpty(), qPrintable(m_qml->warnings().join('\n')));
}

// Every interactive control of each page (light theme, the window's first size) has a speakable name, and
// every button answers Press or Toggle: the list of those that do not is empty.
void AppQmlTest::everyControlHasANameAndAnAction_data()
{
    QTest::addColumn<QString>("location");
    QTest::addColumn<bool>("signedIn");
    for (const char* location : {"/", "/purchase", "/user-info", "/settings", "/about", "/proxies", "/order",
                                 "/rewards", "/notice-list"})
        QTest::newRow(location) << QString::fromLatin1(location) << true;
    QTest::newRow("/login") << "/login" << false;
}

void AppQmlTest::everyControlHasANameAndAnAction()
{
    QFETCH(QString, location);
    QFETCH(bool, signedIn);
    m_app->container.setState(authProvider, signedIn);
    resize(QSize(868, 668));
    m_router->go(location);
    settle();
    QVERIFY2(showsOnTop(location), qPrintable(location));
    // As when a screen reader connects now: the controls shown take their names and actions.
    QAccessible::setActive(true);
    // Lets the controls react to the session that has just been switched on before their names are
    // read.
    QCoreApplication::processEvents();
    QStringList faults;
    for (QQuickItem* item : itemsBelow(topPage())) {
        // The controls are told apart by class name, because their C++ types are private to Qt.
        // inherits() takes in derived types, so a text field counts as a text input.
        const bool interactive = item->inherits("QQuickAbstractButton") || item->inherits("QQuickTextInput")
            || item->inherits("QQuickComboBox") || item->inherits("QQuickSlider");
        // Controls that are hidden, faded out or without width are left out: nobody can reach them
        // on this page.
        if (!interactive || !shown(item) || item->width() <= 0)
            continue;
        // Faults are collected over the whole page, so one run lists them all.
        if (const QString fault = accessibilityFault(item); !fault.isEmpty())
            faults << fault;
    }
    // State is put back before the faults are checked, so a page with faults does not leave its
    // sign-in state or size to the following tests.
    m_app->container.setState(authProvider, true);
    m_router->go(QStringLiteral("/"));
    resize(QSize(1024, 700));
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
}

// From the home page, Tab alone reaches the rail, the arrow keys move along it to Settings, and Enter opens
// it; the focus ring shows around the focused destination in both themes.
void AppQmlTest::keyboardReachesSettingsInTheRail_data()
{
    QTest::addColumn<AppThemeMode>("mode");
    QTest::newRow("light") << AppThemeMode::light;
    QTest::newRow("dark") << AppThemeMode::dark;
}

void AppQmlTest::keyboardReachesSettingsInTheRail()
{
    QFETCH(AppThemeMode, mode);
    test::await(m_app->container.notifier(themePreferencesProvider).changeThemeMode(mode));
    resize(QSize(868, 668));
    m_router->go(QStringLiteral("/"));
    settle();
    QQuickWindow* window = m_qml->window();
    window->requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(window));
    auto* home = itemBelow(topPage(), QStringLiteral("railDestination0"));
    auto* settings = itemBelow(topPage(), QStringLiteral("railDestination3"));
    QVERIFY(home && settings);
    // At most 40 presses, so the loop ends even if Tab never gets to the rail; the comparison
    // after it then fails.
    for (int i = 0; i < 40 && window->activeFocusItem() != home; ++i)
        QTest::keyClick(window, Qt::Key_Tab);
    QCOMPARE(window->activeFocusItem(), home);
    // Three steps down lead from destination 0 to destination 3.
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(window, Qt::Key_Down);
    QCOMPARE(window->activeFocusItem(), settings);
    auto* ring = itemBelow(settings, QStringLiteral("focusRing"));
    // The ring belongs to the destination itself, so finding it visible there shows that it marks
    // the focused one.
    QVERIFY(ring && ring->isVisible());
    shoot(u"focus-rail-"_qs + themeModeName(mode));
    QTest::keyClick(window, Qt::Key_Return);
    settle();
    QCOMPARE(m_router->location(), QStringLiteral("/settings"));
    m_router->go(QStringLiteral("/"));
    test::await(m_app->container.notifier(themePreferencesProvider).changeThemeMode(AppThemeMode::light));
    resize(QSize(1024, 700));
    QVERIFY2(m_qml->warnings().isEmpty(), qPrintable(m_qml->warnings().join('\n')));
}

// On the sign-in page Tab moves from the e-mail field through the form in reading order; the ring shows
// around a focused control in both themes.
void AppQmlTest::focusRingOnTheSignInPage_data()
{
    // Shares the light and dark rows of the rail test.
    keyboardReachesSettingsInTheRail_data();
}

void AppQmlTest::focusRingOnTheSignInPage()
{
    QFETCH(AppThemeMode, mode);
    test::await(m_app->container.notifier(themePreferencesProvider).changeThemeMode(mode));
    m_app->container.setState(authProvider, false);
    resize(QSize(868, 668));
    m_router->go(QStringLiteral("/login"));
    settle();
    QQuickWindow* window = m_qml->window();
    window->requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(window));
    QStringList order;
    auto* username = itemBelow(topPage(), QStringLiteral("usernameField"));
    QVERIFY(username);
    // The reason matters: Qt Quick Controls treat focus taken by Tab as keyboard focus, unlike
    // focus from a click, so the test starts as a keyboard user would.
    username->forceActiveFocus(Qt::TabFocusReason);
    for (int i = 0; i < 3; ++i) {
        QTest::keyClick(window, Qt::Key_Tab);
        order << window->activeFocusItem()->objectName();
    }
    // Compares the whole sequence, so an extra stop between the fields fails as much as a missing
    // one. The button inside the password field is a stop of its own.
    QCOMPARE(order, (QStringList{"passwordField", "passwordEye", "rememberMeBox"}));
    // Focus is now on the last stop, the remember-me box, and the ring is looked for inside it.
    auto* ring = itemBelow(window->activeFocusItem(), QStringLiteral("focusRing"));
    QVERIFY(ring && ring->isVisible());
    shoot(u"focus-login-"_qs + themeModeName(mode));
    m_app->container.setState(authProvider, true);
    m_router->go(QStringLiteral("/"));
    test::await(m_app->container.notifier(themePreferencesProvider).changeThemeMode(AppThemeMode::light));
    resize(QSize(1024, 700));
    QVERIFY2(m_qml->warnings().isEmpty(), qPrintable(m_qml->warnings().join('\n')));
}

// Supplies main() with the application object and runs the class. The class has Q_OBJECT and is
// declared in a .cpp, so the output of moc must be included after it.
QTEST_MAIN(AppQmlTest)
#include "app_qml_test.moc"
