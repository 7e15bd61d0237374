/*
 * Loads the profile sheets into a QML window, with sample profiles behind them, and checks what is
 * shown. Each test has host() write a small QML document, loads it through QmlTestHelper and then
 * looks items up by objectName, polling where content arrives late. init() must hand the fixture's
 * container to ProviderScope before a view loads, and cleanup() takes it back before the fixture
 * goes. Each test also requires that the QML engine gave no warnings, and saves screenshots if a
 * directory is set for them.
 */
#include "core/async/timer_source.h"
#include "core/notification/notification_context.h"
#include "core/providers/provider_scope.h"
#include "fixtures/await.h"
#include "fixtures/qml_test_helper.h"
#include "profile/notifier/notifier_fixture.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

using namespace zindle;
using namespace zindle::test;
using namespace std::chrono_literals;

namespace {

using zindle::test::findItem;

// Walks the visual tree depth first, so a match comes before the matches inside it. The root
// itself is not tested, and a matching item is still searched for further ones below it.
QList<QQuickItem*> allItems(QQuickItem* root, const QString& name)
{
    QList<QQuickItem*> found;
    for (QQuickItem* child : root->childItems()) {
        if (child->objectName() == name)
            found << child;
        found << allItems(child, name);
    }
    return found;
}

int countItems(QQuickItem* root, const QString& name)
{
    // Counts as allItems() finds, without the root, but builds no list. QTRY_COMPARE calls it
    // again and again while the cards are being made.
    int n = 0;
    for (QQuickItem* child : root->childItems())
        n += (child->objectName() == name ? 1 : 0) + countItems(child, name);
    return n;
}

// The view in a window of the app's theme, over the layer toasts and dialogs show in; a sheet sits in the
// bottom sheet the router gives it.
QByteArray host(const QByteArray& view, bool sheet, bool fixed = false)
{
    // Both forms must declare the id "view", as the root's alias refers to it. A fixed sheet takes
    // its height from its content, the other kind fills the page; "fixed" has no effect without
    // "sheet".
    const QByteArray body = sheet
        ? "BottomSheetPage { anchors.fill: parent; fixed: " + QByteArray(fixed ? "true" : "false") + "\n "
            + view + " { id: view; width: parent.width; height: "
            + (fixed ? "implicitHeight" : "parent.height") + " } }\n"
        : view + " { id: view; anchors.fill: parent }\n";
    return "import QtQuick\nimport QtQuick.Controls\nimport Zindle\n"
           "Rectangle {\n id: root\n property string mode: \"light\"\n property alias view: view\n"
           " Binding { target: Theme; property: \"mode\"; value: root.mode }\n"
           " color: Theme.background\n"
        + body + " NotificationHost { root: true; anchors.fill: parent }\n}\n";
}

// One profile for each state of the right-hand figure. Active has used 3 + 9 = 12 of 40 GiB,
// Travel Plan 2 + 8 = 10 of 10, and the local one has no subscription at all. Their times lie a
// minute apart, so no two tie when sorted by time.
QList<ProfileEntity> sampleProfiles()
{
    const QDateTime now = QDateTime::currentDateTime();
    RemoteProfileEntity active = remoteProfile(u"a"_qs, u"Home Subscription"_qs, true, now);
    // The LL is needed: 3 << 30 is 3221225472, which does not fit a 32-bit int.
    active.subInfo
        = SubscriptionInfo{3LL << 30, 9LL << 30, 40LL << 30, now.addDays(42), std::nullopt, std::nullopt};
    RemoteProfileEntity usedUp = remoteProfile(u"u"_qs, u"Travel Plan"_qs, false, now.addSecs(-60));
    usedUp.subInfo
        = SubscriptionInfo{2LL << 30, 8LL << 30, 10LL << 30, now.addDays(10), std::nullopt, std::nullopt};
    RemoteProfileEntity expired
        = remoteProfile(u"e"_qs, u"Old Provider With A Rather Long Name"_qs, false, now.addSecs(-120));
    // Only 2 of 20 GiB are used here, so it is the date two days back alone that makes this one
    // expired.
    expired.subInfo
        = SubscriptionInfo{1LL << 30, 1LL << 30, 20LL << 30, now.addDays(-2), std::nullopt, std::nullopt};
    const LocalProfileEntity local{u"l"_qs, false, u"Hand Written"_qs, now.addSecs(-180), std::nullopt};
    return {ProfileEntity(active), ProfileEntity(usedUp), ProfileEntity(expired), ProfileEntity(local)};
}

} // namespace

class ProfilesSheetViewTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<ScopedVirtualTime> time;
    // Declared after the clock, so that it is destroyed first even without cleanup().
    std::unique_ptr<NotifierFixture> f;

    // Does nothing unless ZINDLE_SCREENSHOT_DIR is set, and then writes <name>-light.png and
    // <name>-dark.png. The directory must exist, since a save that fails fails the test. QVERIFY
    // leaves only this helper, so the caller runs on.
    void shoot(QmlTestHelper& qml, QObject* root, const QString& name)
    {
        const QString dir = qEnvironmentVariable("ZINDLE_SCREENSHOT_DIR");
        if (dir.isEmpty())
            return;
        for (const char* mode : {"light", "dark"}) {
            root->setProperty("mode", QString::fromLatin1(mode));
            // Keeps the event loop running, so that the theme set through host()'s Binding has
            // reached the items and been painted before the grab.
            QTest::qWait(350);
            QVERIFY(qml.window()->grabWindow().save(dir + u"/"_qs + name + u"-"_qs + QString::fromLatin1(mode)
                                                    + u".png"_qs));
        }
        // addSheet() goes on testing after a screenshot, so the starting mode is put back.
        root->setProperty("mode", u"light"_qs);
    }

private slots:
    void init()
    {
        // The clock comes first, so that what the fixture starts already runs under it; cleanup()
        // goes the opposite way.
        time = std::make_unique<ScopedVirtualTime>();
        f = std::make_unique<NotifierFixture>();
        await(f->store->setBool(u"intro_completed"_qs, true));
        f->repository->setProfiles(sampleProfiles());
        // A plain pointer: the fixture still owns the container, which is why cleanup() clears it
        // before f.reset().
        ProviderScope::setContainer(f->container.get());
    }
    void cleanup()
    {
        ProviderScope::setContainer(nullptr);
        f.reset();
        time.reset();
    }

    void profilesSheet_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("wide") << QSize(800, 700);
        QTest::newRow("smallest") << QSize(360, 560);
    }
    void profilesSheet()
    {
        QFETCH(QSize, size);
        QmlTestHelper qml;
        QObject* root = qml.loadData(host("ProfilesOverviewModal", true));
        QVERIFY(root);
        auto* window = qml.window();
        window->resize(size);
        // The root Rectangle in host() has no size of its own and everything in it is anchored to
        // it, so it is sized along with the window.
        qobject_cast<QQuickItem*>(root)->setSize(size);
        QTRY_COMPARE(countItems(window->contentItem(), u"profileCard"_qs), 4);
        for (const char* name : {"addProfileButton", "sortProfilesButton", "updateSubscriptionsButton"})
            QVERIFY(findItem(window->contentItem(), QString::fromLatin1(name)));
        QVERIFY(!findItem(window->contentItem(), u"profilesError"_qs)->isVisible());
        // The right-hand figures ("42 Days Remaining", "Out of Quota", "Expired") show whole.
        const QList<QQuickItem*> remaining = allItems(window->contentItem(), u"remainingText"_qs);
        // Four, as the local profile has this item too, though it has no subscription.
        QCOMPARE(remaining.size(), 4);
        for (QQuickItem* text : remaining)
            QVERIFY2(!text->property("truncated").toBool(), qPrintable(text->property("text").toString()));
        QVERIFY2(qml.warnings().isEmpty(), qPrintable(qml.warnings().join(u'\n')));
        shoot(qml, root, u"profiles-sheet-"_qs + QString::fromLatin1(QTest::currentDataTag()));
    }

    void sortDialog()
    {
        QmlTestHelper qml;
        QObject* root = qml.loadData(host("ProfilesOverviewModal", true));
        QVERIFY(root);
        QObject* view = root->property("view").value<QObject*>();
        QObject* dialog = view->property("sortDialog").value<QObject*>();
        QVERIFY(dialog);
        QMetaObject::invokeMethod(dialog, "open");
        QTRY_VERIFY(dialog->property("visible").toBool());
        // An open popup's items sit in the window's overlay and not under the view, so the search
        // starts at the window's content item.
        QTRY_VERIFY(findItem(qml.window()->contentItem(), u"sortRow_lastUpdate"_qs));
        QVERIFY(findItem(qml.window()->contentItem(), u"sortRow_name"_qs));
        QVERIFY2(qml.warnings().isEmpty(), qPrintable(qml.warnings().join(u'\n')));
        shoot(qml, root, u"profiles-sort"_qs);
    }

    void tileMenu()
    {
        QmlTestHelper qml;
        QObject* root = qml.loadData(host("ProfilesOverviewModal", true));
        QVERIFY(root);
        QTRY_COMPARE(countItems(qml.window()->contentItem(), u"profileCard"_qs), 4);
        auto* button = findItem(qml.window()->contentItem(), u"profileActionButton"_qs);
        QVERIFY(button);
        QObject* menu = button->property("menu").value<QObject*>();
        QVERIFY(menu);
        // The button's "menu" is a wrapper that takes toggle(); the popup with "opened" and
        // "count" is the wrapper's own "menu" property.
        QMetaObject::invokeMethod(menu, "toggle");
        QObject* popup = menu->property("menu").value<QObject*>();
        // "opened" turns true only once the opening transition is over, hence the polling.
        QTRY_VERIFY(popup->property("opened").toBool());
        // Update, Share (a submenu), Edit, Delete.
        QCOMPARE(popup->property("count").toInt(), 4);
        // The popup may be a child of the wrapper as well, so it is left out. The last match wins,
        // which is enough while Share is the only submenu.
        QObject* share = nullptr;
        // The submenus are made by the menu, under it.
        for (QObject* child : menu->children())
            if (child->inherits("QQuickMenu") && child != popup)
                share = child;
        QVERIFY(share);
        QCOMPARE(share->property("count").toInt(), 3);
        QMetaObject::invokeMethod(share, "open");
        QTRY_VERIFY(share->property("opened").toBool());
        QVERIFY2(qml.warnings().isEmpty(), qPrintable(qml.warnings().join(u'\n')));
        shoot(qml, root, u"profile-menu"_qs);
    }

    void addSheet()
    {
        QmlTestHelper qml;
        QObject* root = qml.loadData(host("AddProfileModal", true, true));
        QVERIFY(root);
        // The first half of the condition guards the second, as findItem gives null while a button
        // is not there yet.
        for (const char* name : {"add_from_clipboard_button", "add_manually_button", "add_warp_button"})
            QTRY_VERIFY2(findItem(qml.window()->contentItem(), QString::fromLatin1(name))
                             && findItem(qml.window()->contentItem(), QString::fromLatin1(name))->isVisible(),
                         name);
        QVERIFY2(qml.warnings().isEmpty(), qPrintable(qml.warnings().join(u'\n')));
        shoot(qml, root, u"add-sheet-buttons"_qs);

        // A stalled add shows the adding view.
        f->repository->gate.emplace();
        // The clipboard has to be filled before addFromClipboard is called below, and the gate has
        // to be in place by then too, or the add could finish before the adding view is looked
        // for.
        f->clipboard->content = u"https://sub.example.com/new"_qs;
        QObject* model = root->property("view").value<QObject*>()->property("model").value<QObject*>();
        QMetaObject::invokeMethod(model, "addFromClipboard");
        QTRY_VERIFY(findItem(qml.window()->contentItem(), u"addingView"_qs)->isVisible());
        QTRY_VERIFY(!findItem(qml.window()->contentItem(), u"buttonsView"_qs)->isVisible());
        shoot(qml, root, u"add-sheet-adding"_qs);
        // Lets the held add go on, so that it is not still waiting at the gate when cleanup()
        // destroys the fixture.
        f->repository->gate->complete();
        QVERIFY2(qml.warnings().isEmpty(), qPrintable(qml.warnings().join(u'\n')));
    }
};

// The window needs a GUI application, so the guiless macro of the parsing tests would not do.
QTEST_MAIN(ProfilesSheetViewTest)
#include "profiles_sheet_view_test.moc"
