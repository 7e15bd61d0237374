/*
 * Loads the home page and the proxies page into a window over the home fixture, then checks what
 * they show and do. A test makes a Page, feeds state through its Fixture, calls wait() and reads
 * properties of items found by objectName. Two clocks matter: app timers are virtual and move by
 * f.time.timers.advance(), while animations and input run in real time and need wait(). A step
 * that depends on both advances first and waits after, so that the view can follow its model.
 */
#include "core/providers/provider_scope.h"
#include "core/theme/system_motion.h"
#include "core/widget/accessible_controls.h"
#include "features/home/notice/notice_banner_model.h"
#include "features/proxy/overview/proxies_page_model.h"
#include "fixtures/qml_test_helper.h"
#include "fixtures/test_http_server.h"
#include "home/home_fixture.h"

#include <QAccessible>
#include <QDir>
#include <QElapsedTimer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

using namespace zindle;
using namespace zindle::test;
using namespace std::chrono_literals;

namespace {

// A page as the root view hosts it: the theme's mode (a property of the host) and the window's Material
// colours.
QByteArray themedHost(const QByteArray& page)
{
    // The argument is pasted in as QML, so it has to be a bare type name from the imports:
    // "HomePage" becomes "HomePage { anchors.fill: parent }" as the last child of the Pane.
    // Setting "mode" on the root object switches the theme through the Binding.
    return R"(
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Zindle
Pane {
    id: root
    padding: 0
    property string mode: "light"
    Binding { target: Theme; property: "mode"; value: root.mode }
    Material.theme: Theme.dark ? Material.Dark : Material.Light
    Material.primary: Theme.primary
    Material.accent: Theme.primary
    Material.background: Theme.background
    Material.foreground: Theme.textOnSurface
    )" + page
        + R"( { anchors.fill: parent }
})";
}

const QByteArray homePage = themedHost("HomePage");
const QByteArray proxiesPage = themedHost("ProxiesOverviewPage");

// Walks the visual tree depth first, a parent before its children, and does not test the starting
// item itself. Hidden items are found too, so callers check isVisible() where it matters.
QList<QQuickItem*> itemsBelow(QQuickItem* item, const QString& name)
{
    QList<QQuickItem*> found;
    for (QQuickItem* child : item->childItems()) {
        if (child->objectName() == name)
            found << child;
        found << itemsBelow(child, name);
    }
    return found;
}

// Returns null when nothing matches, which tests also use to prove that a sheet is gone.
QQuickItem* itemBelow(QQuickItem* item, const QString& name)
{
    const auto found = itemsBelow(item, name);
    return found.isEmpty() ? nullptr : found.first();
}

ProfileEntity profile()
{
    return ProfileEntity(LocalProfileEntity{.id = QStringLiteral("p1"),
                                            .active = true,
                                            .name = QStringLiteral("Home"),
                                            .lastUpdate = {},
                                            .testUrl = std::nullopt});
}

// The shown name drops the part from "§" on, with or without a space after it: "Tokyo § 2" shows
// as "Tokyo" and "Osaka §3" as "Osaka". Selections still carry the full tag, so tests compare both
// forms.
QList<ProxyGroupEntity> tokyoAndOsaka(const QString& selected)
{
    return {group(QStringLiteral("select"), selected,
                  {item(QStringLiteral("auto"), 0), item(QStringLiteral("Tokyo § 2"), 85),
                   item(QStringLiteral("Osaka §3"), 3200), item(QStringLiteral("Seoul"), 70000),
                   item(QStringLiteral("Singapore"), 140)})};
}

// The page in an offscreen window over the home fixture, mounted as the app mounts it.
struct Page
{
    // Declared before qml and so destroyed after it: the page's objects are gone before the
    // fixture takes its container down.
    Fixture f;
    QmlTestHelper qml;
    // Null when the QML does not load; tests check it first and print the warnings as the reason.
    QQuickItem* root = nullptr;

    explicit Page(const QByteArray& source = homePage, QSize size = QSize(868, 668),
                  QList<Notice> notices = {})
    {
        *f.notices = std::move(notices);
        // The container, and the notices put in above, have to be in place before the load,
        // because the page's models look them up while they are created.
        ProviderScope::setContainer(f.container.get());
        root = qobject_cast<QQuickItem*>(qml.loadData(source));
        if (root) {
            // Window and root get the same size, since layout limits such as 679 against 680 are
            // tested on exact widths.
            qml.window()->resize(size);
            root->setSize(size);
        }
        f.settle();
    }
    // The scope is shared by the whole process, so it is cleared here, before the members are
    // destroyed, and does not keep a pointer to a dead container.
    ~Page() { ProviderScope::setContainer(nullptr); }
    QQuickItem* find(const QString& name) const { return itemBelow(root, name); }
    QQuickItem* findInOverlay(const QString& name) const
    {
        // Sheets and dialogs are popups, whose items sit in the window's overlay beside root and
        // not below it, so the search starts at the window's content item.
        return itemBelow(qml.window()->contentItem(), name);
    }
    // The rings of the page shown, with a profile and connected.
    QQuickItem* connectedRings()
    {
        // The window is shown explicitly because the rings stop when it is hidden. The result is
        // null if the page has no rings.
        f.profiles.add(profile());
        f.connect();
        qml.window()->show();
        wait();
        return find(QStringLiteral("connectionRings"));
    }
    void wait(int ms = 50)
    {
        // Real time passes here, for animations and layout; the virtual timers stay where they
        // are. Callers pass longer waits, such as 300 ms, for sheets that slide in or out.
        QTest::qWait(ms);
        f.settle();
    }
    void click(QQuickItem* item)
    {
        // An item of 100 x 40 placed at (20, 60) in the scene is clicked at (70, 80). The event
        // goes through the window, so whatever lies on top at that point receives it. The item
        // must not be null.
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(qml.window(), Qt::LeftButton, {}, centre.toPoint());
        wait();
    }
};

SystemMotion* systemMotion(QQmlEngine& engine)
{
    // The singleton belongs to the engine, so passing the page's own engine gives the object that
    // its rings follow.
    return engine.singletonInstance<SystemMotion*>(qmlTypeId("Zindle", 1, 0, "SystemMotion"));
}

} // namespace

// The home page, its node sheet and the proxies page offscreen: what shows by state, without QML warnings.
class HomeQmlTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // As under a screen reader: the controls expose themselves, and the app's own actions are in place.
        // A screen reader's session (the accessibility bus) comes up shortly after start.
        (void)QTest::qWaitFor([] { return QAccessible::isActive(); }, 5000);
        // Runs before the first test, so the actions are there when the first page creates its
        // controls.
        installAccessibleControls();
    }

    // A node tile is named by its node, reads as checked when chosen, and is picked by Press, or by the
    // arrow keys and Enter, as by a click.
    void nodeTilesAnswerAssistiveToolsAndTheKeyboard()
    {
        Page p(proxiesPage, QSize(868, 668));
        QVERIFY2(p.root, qPrintable(p.qml.warnings().join('\n')));
        p.f.connect();
        p.wait();
        p.f.post(tokyoAndOsaka(QStringLiteral("Seoul")));
        p.wait();
        // Keyed by the full tag and not by the shown text, from which the "§" part is cut. The
        // tile that holds the tag is two levels above its text item.
        QMap<QString, QQuickItem*> tiles;
        for (QQuickItem* text :
             itemsBelow(p.find(QStringLiteral("proxyTiles")), QStringLiteral("proxyTileText")))
            tiles.insert(text->parentItem()->parentItem()->property("tag").toString(),
                         text->parentItem()->parentItem());
        QCOMPARE(tiles.size(), 5);
        // As when a screen reader connects now: the tiles shown take their names and actions.
        QAccessible::setActive(true);
        // Lets the tiles react to the change before their interfaces are asked for.
        QCoreApplication::processEvents();
        // The name must be one of the five tags, because operator[] would add a null tile for an
        // unknown one.
        const auto iface
            = [&](const QString& name) { return QAccessible::queryAccessibleInterface(tiles[name]); };
        // Qt names a tile after its text and reports its checked state only while a reader session is live,
        // which an offscreen run has not: then the tile's own values are what Qt would report. The
        // screen-reader road test hears both over the real bus.
        const auto name = [&](const QString& tile) {
            return QAccessible::isActive() ? iface(tile)->text(QAccessible::Name)
                                           : tiles[tile]->property("text").toString();
        };
        const auto checked = [&](const QString& tile) {
            return QAccessible::isActive() ? bool(iface(tile)->state().checked)
                                           : tiles[tile]->property("checked").toBool();
        };
        // Seoul has no "§" part, so its shown name and its tag are equal.
        QCOMPARE(name(QStringLiteral("Seoul")), QStringLiteral("Seoul"));
        QVERIFY(checked(QStringLiteral("Seoul")));
        QVERIFY(!checked(QStringLiteral("Singapore")));
        QCOMPARE(iface(QStringLiteral("Singapore"))->text(QAccessible::Description),
                 QStringLiteral("Delay: 140ms"));

        // Goes through the accessibility interface alone, with no mouse or key event, so it proves
        // that the tile's own press action picks the node.
        iface(QStringLiteral("Singapore"))
            ->actionInterface()
            ->doAction(QAccessibleActionInterface::pressAction());
        p.wait();
        // The call is recorded before the core's 100 ms answer, so no virtual time has to pass
        // before this check.
        QCOMPARE(p.f.proxies->selections, QStringList{QStringLiteral("select/Singapore")});
        // A tile chosen while a switch runs is ignored: the keys below wait for it to end.
        QObject* page = p.root->findChild<ProxiesPageModel*>();
        QVERIFY(page);
        // At most 40 rounds of 500 ms, which is 20 s of virtual time but about 2 s of real time.
        for (int i = 0; i < 40 && page->property("switching").toBool(); ++i) {
            p.f.time.timers.advance(500ms);
            p.wait();
        }
        QVERIFY(!page->property("switching").toBool());

        QQuickWindow* window = p.qml.window();
        // Items get active focus only in an active window, so the key presses below depend on
        // this.
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window));
        // Tab alone reaches the first tile from the page's start.
        for (int i = 0; i < 20 && window->activeFocusItem() != tiles[QStringLiteral("auto")]; ++i)
            QTest::keyClick(window, Qt::Key_Tab);
        // Fails here if twenty Tabs were not enough to reach the tile.
        QCOMPARE(window->activeFocusItem(), tiles[QStringLiteral("auto")]);
        // Down and Up step through the tiles in list order: auto, Tokyo, Osaka, then back to
        // Tokyo.
        QTest::keyClick(window, Qt::Key_Down);
        QTest::keyClick(window, Qt::Key_Down);
        QCOMPARE(window->activeFocusItem(), tiles[QStringLiteral("Osaka §3")]);
        QTest::keyClick(window, Qt::Key_Up);
        QCOMPARE(window->activeFocusItem(), tiles[QStringLiteral("Tokyo § 2")]);
        QTest::keyClick(window, Qt::Key_Return);
        p.wait();
        // The exact list also shows that moving over Osaka with the arrows selected nothing.
        QCOMPARE(p.f.proxies->selections,
                 (QStringList{QStringLiteral("select/Singapore"), QStringLiteral("select/Tokyo § 2")}));
        // Tab leaves the tiles for the next control; the last tile's Down stays on it.
        tiles[QStringLiteral("Singapore")]->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(window, Qt::Key_Down);
        QCOMPARE(window->activeFocusItem(), tiles[QStringLiteral("Singapore")]);
        QVERIFY2(p.qml.warnings().isEmpty(), qPrintable(p.qml.warnings().join('\n')));
    }

    void choosingAProfileShowsTheConnectionArea()
    {
        Page p;
        QVERIFY2(p.root, qPrintable(p.qml.warnings().join('\n')));
        p.f.profiles.add(std::nullopt);
        p.wait();
        // Both areas stay in the item tree and take turns being visible, so the checks ask for
        // visibility and not for existence.
        QVERIFY(p.find(QStringLiteral("emptyState"))->isVisible());
        QVERIFY(p.find(QStringLiteral("goToPurchaseButton"))->isVisible());
        QVERIFY(!p.find(QStringLiteral("homeContent"))->isVisible());
        p.f.profiles.add(profile());
        p.wait();
        QVERIFY(!p.find(QStringLiteral("emptyState"))->isVisible());
        QVERIFY(p.find(QStringLiteral("homeContent"))->isVisible());
        // The text comes from the stub's first state, as this test never connects.
        QCOMPARE(p.find(QStringLiteral("statusText"))->property("text").toString(),
                 QStringLiteral("Not Connected"));
        QVERIFY2(p.qml.warnings().isEmpty(), qPrintable(p.qml.warnings().join('\n')));
    }

    // Qt Test finds this data by the name with "_data" added, so it need not stand next to its
    // test.
    void ringsByAvailableHeight_data()
    {
        // Heights and ring widths are in pixels. The rows only fix the two sides: the switch from
        // compact to full lies somewhere above 599 and at or below 900.
        QTest::addColumn<int>("windowHeight");
        QTest::addColumn<int>("rings");
        QTest::newRow("small window: compact") << 599 << 184;
        QTest::newRow("tall window: full") << 900 << 244;
    }
    // The pager advances only while it is on screen: hiding the page stops it, showing it again resumes.
    void noticePagerFollowsThePageOnScreen()
    {
        QList<Notice> notices;
        for (int i = 1; i <= 3; ++i) {
            Notice n;
            n.id = i;
            n.title = QStringLiteral("Notice %1").arg(i);
            notices << n;
        }
        Page p(homePage, QSize(868, 668), notices);
        QVERIFY2(p.root, qPrintable(p.qml.warnings().join('\n')));
        auto* banner = p.root->findChild<NoticeBannerModel*>();
        QVERIFY(banner);
        // Polled, because the mode depends on notices that reach the model through a task.
        QTRY_COMPARE(banner->mode(), QStringLiteral("carousel"));
        QQuickItem* pager = p.find(QStringLiteral("noticePager"));
        QVERIFY(pager->isVisible());
        QVERIFY(banner->showing());
        // The pager opens on the first notice, whatever sizes it went through while laid out.
        p.wait(100);
        QCOMPARE(pager->property("currentIndex").toInt(), 0);
        QCOMPARE(pager->property("contentX").toReal(), 0.0);
        // Hides the page and not the window; the pager below it becomes invisible with it.
        p.root->setVisible(false);
        QVERIFY(!banner->showing());
        p.f.time.timers.advance(6s);
        QCOMPARE(banner->index(), 0);
        p.root->setVisible(true);
        QVERIFY(banner->showing());
        // The same 6 s that changed nothing while hidden now turn exactly one page, so hidden time
        // is not made up for.
        p.f.time.timers.advance(6s);
        QCOMPARE(banner->index(), 1);
        // The model's index moves on virtual time, but the pager scrolls in real time, so its
        // position is polled. The second notice rests one pager width in.
        QTRY_COMPARE(pager->property("currentIndex").toInt(), 1);
        QTRY_COMPARE(pager->property("contentX").toReal(), pager->width());
        QVERIFY2(p.qml.warnings().isEmpty(), qPrintable(p.qml.warnings().join('\n')));
    }

    void ringsByAvailableHeight()
    {
        QFETCH(int, windowHeight);
        Page p(homePage, QSize(868, windowHeight));
        p.f.profiles.add(profile());
        p.wait();
        // QTEST compares with the "rings" column of the current row; the width is rounded because
        // item sizes are real numbers.
        QTEST(qRound(p.find(QStringLiteral("ringSquare"))->width()), "rings");
    }

    void reducedMotionKeepsTheRingsStill()
    {
        Page p;
        p.f.profiles.add(profile());
        p.f.connect();
        p.wait();
        auto* rings = p.find(QStringLiteral("connectionRings"));
        QVERIFY(rings);
        // The rings have to be moving first, or the check for stillness below would prove nothing.
        QVERIFY(rings->property("animating").toBool());
        systemMotion(p.qml.engine())->applyAnimationsEnabled(false);
        p.wait();
        QVERIFY(!rings->property("animating").toBool());
        // The breath goes back to its rest value and does not freeze halfway.
        QCOMPARE(rings->property("t").toReal(), 0.0);
        const auto circles = rings->childItems();
        QVERIFY(!circles.isEmpty());
        // Other children may sit among the circles, so only rectangles are checked. 0.14 is the
        // opacity at rest, where t is 0.
        for (QQuickItem* circle : circles)
            if (circle->inherits("QQuickRectangle"))
                QCOMPARE(circle->opacity(), 0.14);
        systemMotion(p.qml.engine())->applyAnimationsEnabled(true);
    }

    // One breath is 2 s out and 2 s back: over a cycle the value reaches its top, comes back near rest, and
    // the circles' opacity and scale follow it.
    void ringsBreatheWhileConnected()
    {
        Page p;
        auto* rings = p.connectedRings();
        QVERIFY(rings);
        QVERIFY(rings->property("animating").toBool());
        // The loop below keeps the last rectangle; one circle is enough to test the formulas.
        QQuickItem* circle = nullptr;
        for (QQuickItem* child : rings->childItems())
            if (child->inherits("QQuickRectangle"))
                circle = child;
        QVERIFY(circle);
        double top = 0;
        // Starts at the highest value t can have, so that the first sample on the way down
        // replaces it.
        double lowAfterTop = 1;
        // A full breath takes 4 s, so the 8500 ms limit allows two and some slack. The worst
        // start, just past a top, needs nearly 4 s to the next top and 2 s down, about 6 s.
        QElapsedTimer clock;
        clock.start();
        // Two cycles at most, whatever the phase at the start.
        while (clock.elapsed() < 8500 && lowAfterTop >= 0.1) {
            // Gives about fifty samples for each 2 s half, close enough together to catch values
            // above 0.95 and below 0.1 without hitting the exact ends.
            QTest::qWait(40);
            const double t = rings->property("t").toReal();
            QVERIFY2(t >= 0 && t <= 1, qPrintable(QString::number(t)));
            // No events run between reading t and these checks, so the animation cannot move on in
            // between. At t = 0.5 the opacity is 0.26 and the scale 0.95; at t = 1 they are 0.38
            // and 1.
            QCOMPARE(circle->opacity(), 0.14 + 0.24 * t);
            QCOMPARE(circle->scale(), 0.9 + 0.1 * t);
            // A start halfway down is not mistaken for a full breath: samples of 0.6 and then 0.58
            // set top to 0.6, and the second is ignored because top has not passed 0.95.
            if (t > top)
                top = t;
            else if (top > 0.95)
                lowAfterTop = std::min(lowAfterTop, t);
        }
        QVERIFY2(top > 0.95, qPrintable(QString::number(top)));
        QVERIFY2(lowAfterTop < 0.1, qPrintable(QString::number(lowAfterTop)));
    }

    // Connected for hours with the window in the tray or minimised: the rings do not keep the process busy.
    void ringsRestWhileTheWindowIsOutOfSight()
    {
        Page p;
        auto* rings = p.connectedRings();
        QVERIFY(rings);
        QVERIFY(rings->property("animating").toBool());
        p.qml.window()->showMinimized();
        // Polled, since the new window state reaches the page through events.
        QTRY_VERIFY(!rings->property("animating").toBool());
        QCOMPARE(rings->property("t").toReal(), 0.0);
        p.qml.window()->showNormal();
        QTRY_VERIFY(rings->property("animating").toBool());
        // Hiding is a different window state from minimising, so both ways out of sight are
        // tested, each with its way back.
        p.qml.window()->hide();
        QTRY_VERIFY(!rings->property("animating").toBool());
        p.qml.window()->show();
        QTRY_VERIFY(rings->property("animating").toBool());
    }

    // Picking a node closes the sheet first; a refusal that comes afterwards can then only be told
    // through a notification.
    void sheetSwitchesAfterClosing()
    {
        Page p;
        p.f.profiles.add(profile());
        p.f.connect();
        p.wait();
        p.f.post(tokyoAndOsaka(QStringLiteral("Tokyo § 2")));
        p.wait();
        auto* card = p.find(QStringLiteral("serverCard"));
        QCOMPARE(p.find(QStringLiteral("serverCardText"))->property("text").toString(),
                 QStringLiteral("Tokyo"));
        p.click(card);
        p.wait(300);
        auto* list = p.findInOverlay(QStringLiteral("nodeList"));
        QVERIFY(list && list->isVisible());
        QCOMPARE(list->property("count").toInt(), 5);
        // Has to be set before the click, because the repository reads it when the selection is
        // asked for.
        p.f.proxies->refuse = true;
        const auto tiles = itemsBelow(list, QStringLiteral("proxyTileText"));
        // The count above covers the whole model, but a list view creates items only near its
        // visible part, so fewer than five may exist.
        QVERIFY(tiles.size() >= 3);
        QQuickItem* osaka = tiles[2];
        QCOMPARE(osaka->property("text").toString(), QStringLiteral("Osaka"));
        p.click(osaka);
        // Each round moves both clocks: 20 ms of real time for the closing animation and 1 s of
        // virtual time for the switch and its answer.
        for (int i = 0; i < 10; ++i) {
            p.f.time.timers.advance(1s);
            p.wait(20);
        }
        QVERIFY(!p.findInOverlay(QStringLiteral("nodeList")));
        // The tile reads "Osaka", but the core is asked for the full tag.
        QCOMPARE(p.f.proxies->selections, QStringList{QStringLiteral("select/Osaka §3")});
        QCOMPARE(p.f.notifications->lines(), QStringList{QStringLiteral("error: Failed to switch node")});
        QVERIFY2(p.qml.warnings().isEmpty(), qPrintable(p.qml.warnings().join('\n')));
    }

    // Escape closes the node sheet as its close button does, also after a click inside it, and switches
    // nothing.
    void nodeSheetClosesOnEscape()
    {
        Page p;
        p.f.profiles.add(profile());
        p.f.connect();
        p.wait();
        p.f.post(tokyoAndOsaka(QStringLiteral("Tokyo § 2")));
        p.wait();
        p.click(p.find(QStringLiteral("serverCard")));
        p.wait(300);
        QQuickItem* handle = p.findInOverlay(QStringLiteral("sheetHandle"));
        QVERIFY(handle && handle->isVisible());
        p.click(handle);
        // Escape is delivered as a key press, which needs an active window with focus.
        p.qml.window()->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(p.qml.window()));
        QTest::keyClick(p.qml.window(), Qt::Key_Escape);
        p.wait(300);
        QVERIFY(!p.findInOverlay(QStringLiteral("nodeList")));
        // Closing without a choice must not reach the repository at all.
        QVERIFY(p.f.proxies->selections.isEmpty());
        QVERIFY2(p.qml.warnings().isEmpty(), qPrintable(p.qml.warnings().join('\n')));
    }

    // Node and notice names come from whoever serves the subscription or runs the panel: each shows as
    // written, and an image named in one is never fetched.
    void outsideNamesShowAsWritten_data()
    {
        QTest::addColumn<QString>("place");
        QTest::addColumn<QString>("name");
        // The port is known only once a test has started its server, so the rows carry "{port}"
        // and the test fills it in.
        const QStringList names{QStringLiteral("<img src=\"http://127.0.0.1:{port}/pixel\">"),
                                QStringLiteral("<b>x</b>"), QStringLiteral("<font size=40>x</font>")};
        // Four places and three names make twelve rows, each named after both.
        for (const char* place : {"proxies page", "name dialog", "server card", "notice banner"})
            for (const QString& name : names)
                QTest::addRow("%s: %s", place, qPrintable(name)) << QString::fromLatin1(place) << name;
    }
    void outsideNamesShowAsWritten()
    {
        QFETCH(QString, place);
        QFETCH(QString, name);
        // Listens on this machine in place of an image host and is declared before the page, so it
        // is still there when the page goes away.
        test::TestHttpServer pixels;
        pixels.setReply(test::HttpReplySpec::ok("GIF89a"));
        name.replace(QStringLiteral("{port}"), QString::number(pixels.port()));
        // The node is both the first item and the selected one, so the same name shows on the
        // first tile and on the server card.
        const QList<ProxyGroupEntity> groups{
            group(QStringLiteral("select"), name, {item(name, 85), item(QStringLiteral("Osaka"), 140)})};
        QList<Notice> notices;
        if (place == u"notice banner") {
            Notice notice;
            notice.title = name;
            notices << notice;
        }
        // Tiles and their name dialog belong to the proxies page; the server card and the banner
        // belong to the home page.
        Page p(place == u"proxies page" || place == u"name dialog" ? proxiesPage : homePage, QSize(868, 668),
               notices);
        QVERIFY2(p.root, qPrintable(p.qml.warnings().join('\n')));
        p.f.profiles.add(profile());
        p.f.connect();
        p.wait();
        p.f.post(groups);
        p.wait();

        QQuickItem* label = nullptr;
        if (place == u"server card") {
            label = p.find(QStringLiteral("serverCardText"));
        } else if (place == u"notice banner") {
            QTRY_VERIFY(findShownItem(p.root, QStringLiteral("noticeTitle")));
            // Looked up again because QTRY_VERIFY only waits and hands nothing back.
            label = findShownItem(p.root, QStringLiteral("noticeTitle"));
        } else {
            const auto tiles
                = itemsBelow(p.find(QStringLiteral("proxyTiles")), QStringLiteral("proxyTileText"));
            QVERIFY(!tiles.isEmpty());
            label = tiles.first();
            if (place == u"name dialog") {
                // A long press on the tile shows the name as selectable text.
                QQuickItem* tile = label->parentItem()->parentItem();
                // Calls the signal directly, so the test need not hold a mouse button down for the
                // long-press time.
                QVERIFY(QMetaObject::invokeMethod(tile, "pressAndHold"));
                p.wait(300);
                label = p.findInOverlay(QStringLiteral("proxyNameText"));
            }
        }
        QVERIFY(label);
        // Returns a description of the difference, which is empty when the label shows the name
        // unchanged.
        const QString differs = shownAsWritten(label, name);
        QVERIFY2(differs.isEmpty(), qPrintable(differs));

        // Drawn, with time for an image request to go out.
        (void)p.qml.window()->grabWindow();
        p.wait(200);
        // Qt Quick text loads images named in rich text by itself, so one connection would mean
        // that the name was read as markup. Connections are counted, so even a failed request
        // would show.
        QCOMPARE(pixels.connectionCount(), 0);
        QVERIFY2(p.qml.warnings().isEmpty(), qPrintable(p.qml.warnings().join('\n')));
    }

    void proxiesPageLaysOutTiles_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("asList");
        QTest::addColumn<int>("columns");
        // 679 and 680 pin the change from list to grid to the exact pixel; the 1000 row only shows
        // that a wide page has three columns.
        QTest::newRow("679: a list") << 679 << true << 1;
        QTest::newRow("680: two columns") << 680 << false << 2;
        QTest::newRow("1000: three columns") << 1000 << false << 3;
    }
    void proxiesPageLaysOutTiles()
    {
        QFETCH(int, width);
        Page p(proxiesPage, QSize(width, 668));
        QVERIFY2(p.root, qPrintable(p.qml.warnings().join('\n')));
        p.f.connect();
        p.wait();
        p.f.post(tokyoAndOsaka(QStringLiteral("Seoul")));
        p.wait();
        auto* tiles = p.find(QStringLiteral("proxyTiles"));
        QVERIFY(tiles && tiles->isVisible());
        QTEST(tiles->property("asList").toBool(), "asList");
        QCOMPARE(tiles->property("count").toInt(), 5);
        // Counts columns by distinct left edges: five tiles in two columns share two x positions,
        // whatever the number of rows.
        QSet<int> lefts;
        for (QQuickItem* text : itemsBelow(tiles, QStringLiteral("proxyTileText")))
            lefts << qRound(text->mapToScene(QPointF()).x());
        // The set's size is wider than int, and QTEST needs the type of the column.
        QTEST(static_cast<int>(lefts.size()), "columns");
        QVERIFY(p.find(QStringLiteral("delayTestButton"))->isEnabled());
        QVERIFY2(p.qml.warnings().isEmpty(), qPrintable(p.qml.warnings().join('\n')));
    }

    void screenshots()
    {
        const QString folder = qEnvironmentVariable("ZINDLE_SCREENSHOT_DIR");
        // An ordinary run sets no folder, so it skips here and writes nothing.
        if (folder.isEmpty())
            QSKIP("ZINDLE_SCREENSHOT_DIR names no folder");
        QDir().mkpath(folder);
        // Two modes, two heights and seven shots make 28 images, named like
        // "home-empty-light-668.png".
        for (const char* mode : {"light", "dark"}) {
            for (const int height : {668, 599}) {
                const auto shot = [&](Page& p, const QString& name) {
                    // Gives transitions time to end before the picture is taken. A failed save
                    // leaves only this lambda: the test is marked as failed, but the remaining
                    // shots are still taken.
                    p.wait(400);
                    QVERIFY(p.qml.window()->grabWindow().save(QStringLiteral("%1/%2-%3-%4.png")
                                                                  .arg(folder, name, QLatin1String(mode))
                                                                  .arg(height)));
                };
                {
                    // The braces end each Page before the next begins, as the provider scope holds
                    // one container at a time.
                    Page p(homePage, QSize(868, height));
                    p.root->setProperty("mode", QString::fromLatin1(mode));
                    p.f.profiles.add(std::nullopt);
                    shot(p, QStringLiteral("home-empty"));
                    p.f.profiles.add(profile());
                    shot(p, QStringLiteral("home-disconnected"));
                    // Shows the error state without a core; connect() below replaces it.
                    p.f.setConnection(Status::error(failureInfo(ConnectionFailure(MissingPrivilege()))));
                    shot(p, QStringLiteral("home-error"));
                    p.f.connect();
                    p.wait();
                    p.f.post(tokyoAndOsaka(QStringLiteral("Tokyo § 2")));
                    shot(p, QStringLiteral("home-connected"));
                    p.click(p.find(QStringLiteral("serverCard")));
                    shot(p, QStringLiteral("home-sheet"));
                }
                {
                    QList<Notice> notices;
                    for (const char* title : {"Maintenance tonight from 02:00", "New nodes in Osaka"}) {
                        Notice n;
                        n.title = QString::fromUtf8(title);
                        notices << n;
                    }
                    Page p(homePage, QSize(368, height), notices);
                    p.root->setProperty("mode", QString::fromLatin1(mode));
                    p.f.profiles.add(profile());
                    shot(p, QStringLiteral("home-notices-narrow"));
                }
                {
                    Page p(proxiesPage, QSize(868, height));
                    p.root->setProperty("mode", QString::fromLatin1(mode));
                    p.f.connect();
                    p.wait();
                    p.f.post(tokyoAndOsaka(QStringLiteral("Tokyo § 2")));
                    shot(p, QStringLiteral("proxies"));
                }
            }
        }
    }
};

// The pages need a GUI application, which QTEST_MAIN creates. The moc file is included because the
// Q_OBJECT class is defined in this source file.
QTEST_MAIN(HomeQmlTest)
#include "home_qml_test.moc"
