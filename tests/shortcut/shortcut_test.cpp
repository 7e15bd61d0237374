/*
 * Checks the application shortcuts on two levels: the actions called directly, and the same
 * actions reached by key presses sent to a real window around ShortcutWrapper. A fixture joins a
 * recording window, a bare router and a temporary store in one provider container, and the tests
 * then compare the router's location and the recorded window calls. The root navigator key and the
 * provider scope are global, so just one fixture may be in use at a time. The key tests need an
 * active window, since the key events go through the window system's path.
 */
#include "core/preferences/preferences_provider.h"
#include "core/providers/provider_scope.h"
#include "core/router/root_navigator_key.h"
#include "core/router/route_classes.h"
#include "core/router/router.h"
#include "core/utils/text_clipboard.h"
#include "features/app/router/router_provider.h"
#include "features/connection/notifier/connection_notifier.h"
#include "features/shortcut/notifier/shortcut_actions.h"
#include "features/system_proxy/data/system_proxy_provider.h"
#include "features/system_tray/notifier/system_tray_notifier.h"
#include "features/window/notifier/window_notifier.h"
#include "fixtures/await.h"
#include "fixtures/fake_text_clipboard.h"
#include "fixtures/qml_test_helper.h"
#include "fixtures/recording_connection_notifier.h"
#include "fixtures/recording_window_control.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace zindle;

namespace {

// Answers at once without touching anything, so closing or quitting in a test cannot change the
// proxy settings of the machine.
class QuietProxy final : public platform::SystemProxyBackend
{
public:
    QCoro::Task<bool> clear(int) override { co_return true; }
    QCoro::Task<bool> clearDangling(QSet<int>) override { co_return false; }
};

// The app around a recording window and a router of its own (no redirect), with the root navigator on
// screen unless asked otherwise. Without a clipboard given, the system one is used.
struct Fixture
{
    // The order of the members matters. The container is declared after the window and the store
    // it refers to, and the store after its directory, so each is destroyed before what it depends
    // on.
    QTemporaryDir dir;
    std::shared_ptr<PreferencesStore> store = PreferencesStore::open(dir.filePath("preferences.json"));
    test::RecordingWindowControl window;
    std::shared_ptr<Router> router = std::make_shared<Router>();
    std::unique_ptr<ProviderContainer> container;
    QQuickItem navigator;

    // Without mounting, the fixture stands for the time before the first screen, when there is no
    // navigator to push on. The tray flag decides whether closing may hide the window.
    explicit Fixture(bool mounted = true, std::shared_ptr<TextClipboard> clipboard = nullptr,
                     bool trayHost = true)
    {
        // The window is handed over as a raw pointer and stays owned by the fixture, while the
        // router and the store are shared.
        std::vector<Override> overrides{
            trayHostAvailableProvider.overrideWithValue(trayHost),
            overrideWith(sharedPreferencesProvider, store),
            windowControlProvider.overrideWithValue(static_cast<platform::WindowControl*>(&window)),
            routerProvider.overrideWithValue(router),
            connectionNotifierProvider.overrideWith([] {
                return std::make_unique<test::RecordingConnectionNotifier>(std::make_shared<QStringList>());
            }),
            systemProxyBackendProvider.overrideWithValue(
                std::static_pointer_cast<platform::SystemProxyBackend>(std::make_shared<QuietProxy>())),
        };
        // Left out when null, so that the key tests go through the real clipboard provider.
        if (clipboard)
            overrides.push_back(textClipboardProvider.overrideWithValue(clipboard));
        container = std::make_unique<ProviderContainer>(std::move(overrides));
        // The window's set-up calls are not the actions'.
        (void)container->read(windowNotifierProvider);
        // Has to follow the read above, because that read creates the notifier and so triggers the
        // calls to be dropped. Without it each expected list would begin with the set-up calls.
        window.calls.clear();
        if (mounted)
            rootNavigatorKey().attach(&navigator);
    }
    ~Fixture()
    {
        // The key is global and would otherwise keep pointing at this fixture's item. This also
        // runs for a fixture that never attached it.
        rootNavigatorKey().detach(&navigator);
        // The container goes before the flush, so that no notifier is left to change the store
        // afterwards. The temporary directory is removed last, when the members are destroyed.
        container.reset();
        test::await(store->flush());
    }
};

// What WindowNotifier::close does to the window: Ctrl+W must do exactly that.
QStringList closeCalls()
{
    // Uses a fixture of its own, which is gone again on return. Call this before building the
    // test's fixture, since both attach to the same global navigator key.
    Fixture f;
    test::await(f.container->notifier(windowNotifierProvider).close());
    return f.window.calls;
}

QString addLocation(const QString& url)
{
    // Built through the route class, so the expected location is escaped exactly as the app
    // escapes it.
    return AddProfileRoute{.url = url}.location();
}

// A key press and its release through the window system, as a keyboard gives them (shortcuts included);
// repeats are further presses marked as auto-repeat while the key is held.
void press(QWindow* window, int key, Qt::KeyboardModifiers modifiers, int repeats = 0)
{
    qt_handleKeyEvent(window, QEvent::KeyPress, key, modifiers);
    // The repeats come between the press and the single release: with repeats = 2 the window sees
    // three presses, the last two marked as auto-repeat.
    for (int i = 0; i < repeats; ++i)
        qt_handleKeyEvent(window, QEvent::KeyPress, key, modifiers, QString(), true);
    qt_handleKeyEvent(window, QEvent::KeyRelease, key, modifiers);
    QCoreApplication::processEvents();
}

// The aliases let a test pick its focus target by name, with "field", "button" and "dialog"
// matching the focus column of keys_data. The dialog is modal and sits inside the wrapper, which
// makes it possible to check shortcuts while it is open.
const QByteArray wrapped = R"(
import QtQuick
import QtQuick.Controls
import Zindle
Item {
    width: 400; height: 300
    property alias field: field
    property alias button: button
    property alias dialog: dialog
    property int clicks: 0
    ShortcutWrapper {
        anchors.fill: parent
        Column {
            TextField { id: field; width: 200 }
            Button { id: button; text: "Go"; onClicked: clicks++ }
        }
        Dialog { id: dialog; modal: true; width: 200; height: 100; focus: true }
    }
}
)";

} // namespace

#include "fixtures/shared_meta_types.h"

// Every test builds its own fixture. Those that load QML also mount its container in the global
// scope and take it out again at the end.
class ShortcutTest : public QObject
{
    Q_OBJECT

private slots:
    void navigationActions_data()
    {
        QTest::addColumn<bool>("mounted");
        QTest::addColumn<bool>("settings"); // else paste
        QTest::addColumn<std::optional<QString>>("clipboard");
        QTest::addColumn<bool>("unreadable");
        QTest::addColumn<QString>("location");
        const std::optional<QString> none;
        // The space, the ampersand and the hash would each break the query if they were not
        // escaped, so this link shows whether the text survives as one value.
        const QString link = QStringLiteral("https://panel.example/sub?token=a b&flag=1#frag");
        QTest::newRow("settings") << true << true << none << false << "/settings";
        // With no navigator mounted the action must do nothing, and the router stays at its start.
        QTest::newRow("settings before the first screen") << false << true << none << false << "/";
        QTest::newRow("paste a link") << true << false << std::optional(link) << false << addLocation(link);
        // The clipboard text is not judged here: anything that is text is handed to the add page.
        QTest::newRow("paste text that is no link")
            << true << false << std::optional(QStringLiteral("hello")) << false << addLocation("hello");
        // No text, an empty text and a failed read all lead to the same place, the add page with
        // an empty url.
        QTest::newRow("paste without text") << true << false << none << false << addLocation("");
        QTest::newRow("paste an empty text")
            << true << false << std::optional(QString()) << false << addLocation("");
        QTest::newRow("paste from an unreadable clipboard")
            << true << false << std::optional(link) << true << addLocation("");
        QTest::newRow("paste before the first screen")
            << false << false << std::optional(link) << false << "/";
    }
    void navigationActions()
    {
        QFETCH(bool, mounted);
        QFETCH(bool, settings);
        QFETCH(std::optional<QString>, clipboard);
        QFETCH(bool, unreadable);
        QFETCH(QString, location);
        auto fake = std::make_shared<test::FakeClipboard>();
        fake->content = clipboard;
        fake->failReads = unreadable;
        Fixture f(mounted, fake);
        ShortcutActions actions(*f.container);
        // Exactly one of the two actions runs, chosen by the row.
        test::await(settings ? actions.perform(OpenSettingsIntent{}) : actions.perform(PasteIntent{}));
        QCOMPARE(f.router->location(), location);
        if (!settings && mounted) {
            // Pushed over the page that was there, which stays.
            QCOMPARE(f.router->rootStack().size(), size_t(2));
            // Reads the url back from the matched route, already decoded. A link cut at its "&" or
            // "#" would differ here.
            QCOMPARE(f.router->top().match.query.value(QStringLiteral("url")).toString(),
                     unreadable ? QString() : clipboard.value_or(QString()));
        }
        // Navigation must leave the window alone, so nothing is recorded after the set-up calls
        // were cleared.
        QVERIFY(f.window.calls.isEmpty());
    }

    void windowActions()
    {
        {
            // The navigator is not mounted, which shows that closing works before the first
            // screen. With a tray host the window is hidden first and then taken off the taskbar.
            Fixture f(false);
            test::await(ShortcutActions(*f.container).perform(CloseWindowIntent{}));
            QCOMPARE(f.window.calls, QStringList({"hide", "skipTaskbar on"}));
        }
        {
            // Without a tray host a hidden window could not be brought back.
            Fixture f(false, nullptr, false);
            test::await(ShortcutActions(*f.container).perform(CloseWindowIntent{}));
            QCOMPARE(f.window.calls, QStringList({"minimize"}));
        }
        Fixture f(false);
        // Quitting destroys the window without hiding or minimizing it first, and the location is
        // left as it was.
        test::await(ShortcutActions(*f.container).perform(QuitAppIntent{}));
        QCOMPARE(f.window.calls, QStringList({"destroy"}));
        QCOMPARE(f.router->location(), QStringLiteral("/"));
    }

    void keys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<QString>("focus"); // "", "field", "button" or "dialog"
        QTest::addColumn<QString>("clipboard"); // null: the clipboard holds no text
        QTest::addColumn<QString>("location");
        QTest::addColumn<bool>("closes");
        QTest::addColumn<QString>("fieldText");
        // Qt Test compares the type of each value with its column, so the modifiers have to be the
        // flags type and not the single enum value. The keys are cast to int for the same reason.
        const auto ctrl = Qt::KeyboardModifiers(Qt::ControlModifier);
        const auto ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
        const QString link = QStringLiteral("https://panel.example/sub?token=abc");
        QTest::newRow("Ctrl+W closes") << int(Qt::Key_W) << ctrl << "" << link << "/" << true << "";
        QTest::newRow("Ctrl+W closes from a text field")
            << int(Qt::Key_W) << ctrl << "field" << link << "/" << true << "";
        // The combinations must match exactly: an extra Shift, or Meta or Alt in place of Ctrl,
        // may not trigger the action.
        QTest::newRow("Ctrl+Shift+W does nothing")
            << int(Qt::Key_W) << ctrlShift << "" << link << "/" << false << "";
        QTest::newRow("Meta+W does nothing")
            << int(Qt::Key_W) << Qt::KeyboardModifiers(Qt::MetaModifier) << "" << link << "/" << false << "";
        QTest::newRow("Alt+W does nothing")
            << int(Qt::Key_W) << Qt::KeyboardModifiers(Qt::AltModifier) << "" << link << "/" << false << "";
        QTest::newRow("Ctrl+, opens settings")
            << int(Qt::Key_Comma) << ctrl << "" << link << "/settings" << false << "";
        // The modal dialog takes the focus but must not swallow the shortcut.
        QTest::newRow("Ctrl+, opens settings over a dialog")
            << int(Qt::Key_Comma) << ctrl << "dialog" << link << "/settings" << false << "";
        QTest::newRow("Ctrl+Shift+, does nothing")
            << int(Qt::Key_Comma) << ctrlShift << "" << link << "/" << false << "";
        QTest::newRow("Ctrl+V adds the clipboard's link")
            << int(Qt::Key_V) << ctrl << "button" << link << addLocation(link) << false << "";
        // The null string makes keys() clear the clipboard instead of writing an empty text to it.
        QTest::newRow("Ctrl+V with an empty clipboard")
            << int(Qt::Key_V) << ctrl << "" << QString() << addLocation("") << false << "";
        // The field gets the key first: the link ends up in the field and no page is pushed. With
        // the focus on the button the same key opens the add page.
        QTest::newRow("Ctrl+V in a text field pastes only")
            << int(Qt::Key_V) << ctrl << "field" << link << "/" << false << link;
        QTest::newRow("Ctrl+Shift+V does nothing")
            << int(Qt::Key_V) << ctrlShift << "" << link << "/" << false << "";
        QTest::newRow("Meta+V does nothing")
            << int(Qt::Key_V) << Qt::KeyboardModifiers(Qt::MetaModifier) << "" << link << "/" << false << "";
        // Shift+Insert is a second paste key for text fields, but it is not one of the app's
        // shortcuts. The focus is on the button so that no field can take it.
        QTest::newRow("Shift+Insert does not add")
            << int(Qt::Key_Insert) << Qt::KeyboardModifiers(Qt::ShiftModifier) << "button" << link << "/"
            << false << "";
    }
    void keys()
    {
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(QString, focus);
        QFETCH(QString, clipboard);
        QFETCH(QString, location);
        QFETCH(bool, closes);
        QFETCH(QString, fieldText);
        // Taken before the fixture below exists, because the two would otherwise share the global
        // navigator key.
        const QStringList close = closeCalls();
        Fixture f;
        if (clipboard.isNull())
            QGuiApplication::clipboard()->clear();
        else
            QGuiApplication::clipboard()->setText(clipboard);
        // Must come before the page is loaded, since the QML side finds its providers through this
        // scope.
        ProviderScope::setContainer(f.container.get());
        test::QmlTestHelper qml;
        QObject* root = qml.loadData(wrapped);
        QVERIFY2(root, qPrintable(qml.warnings().join('\n')));
        qml.window()->show();
        qml.window()->requestActivate();
        // Shortcuts are matched against the active window, so a key sent too early would be lost.
        QVERIFY(QTest::qWaitForWindowActive(qml.window()));
        // An empty focus column leaves the focus wherever the page puts it on loading.
        if (!focus.isEmpty()) {
            auto* target = root->property(focus.toUtf8()).value<QObject*>();
            QVERIFY(target);
            if (focus == u"dialog") {
                QMetaObject::invokeMethod(target, "open");
                // Waits for "opened", which turns true only when the dialog has finished opening,
                // and not just for the call to return.
                QTRY_VERIFY(target->property("opened").toBool());
            } else {
                QMetaObject::invokeMethod(target, "forceActiveFocus");
                QTRY_VERIFY(target->property("activeFocus").toBool());
            }
        }
        press(qml.window(), key, modifiers);
        QCOMPARE(f.router->location(), location);
        // A row that does not close expects no window call at all, which also catches a navigation
        // shortcut that touches the window.
        QCOMPARE(f.window.calls, closes ? close : QStringList());
        // Nonempty only for the paste into the field; in the other rows the key must not leave any
        // text behind.
        QCOMPARE(root->property("field").value<QObject*>()->property("text").toString(), fieldText);
        QVERIFY2(qml.warnings().isEmpty(), qPrintable(qml.warnings().join('\n')));
        // The scope must not keep the container past this point, because the fixture destroys it
        // on return.
        ProviderScope::setContainer(nullptr);
    }

    // A held combination fires again with every repeat.
    void autoRepeatFiresAgain()
    {
        const QStringList close = closeCalls();
        Fixture f;
        ProviderScope::setContainer(f.container.get());
        test::QmlTestHelper qml;
        QVERIFY2(qml.loadData(wrapped), qPrintable(qml.warnings().join('\n')));
        qml.window()->show();
        qml.window()->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(qml.window()));
        // One press and two repeats give three closes, so the record must be the close sequence
        // three times in a row.
        press(qml.window(), Qt::Key_W, Qt::ControlModifier, 2);
        QCOMPARE(f.window.calls, close + close + close);
        ProviderScope::setContainer(nullptr);
    }

    // The Select key activates the focused control the way Space does, and leaves a text field alone.
    void selectKeyActivatesTheFocusedControl()
    {
        Fixture f;
        ProviderScope::setContainer(f.container.get());
        test::QmlTestHelper qml;
        QObject* root = qml.loadData(wrapped);
        QVERIFY2(root, qPrintable(qml.warnings().join('\n')));
        qml.window()->show();
        qml.window()->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(qml.window()));
        auto* button = root->property("button").value<QQuickItem*>();
        auto* field = root->property("field").value<QQuickItem*>();
        button->forceActiveFocus();
        // The click count shows that the key reached the button's own handler once, for the press
        // and release together.
        press(qml.window(), Qt::Key_Select, Qt::NoModifier);
        QCOMPARE(root->property("clicks").toInt(), 1);
        field->forceActiveFocus();
        // The text is set first so that a change would show: the key must neither replace "abc"
        // nor add to it.
        field->setProperty("text", QStringLiteral("abc"));
        press(qml.window(), Qt::Key_Select, Qt::NoModifier);
        QCOMPARE(field->property("text").toString(), QStringLiteral("abc"));
        // Still 1, so the key pressed in the field did not reach the button either.
        QCOMPARE(root->property("clicks").toInt(), 1);
        QVERIFY2(qml.warnings().isEmpty(), qPrintable(qml.warnings().join('\n')));
        ProviderScope::setContainer(nullptr);
    }
};

// The tests need a window and a clipboard, so the main function has to create a GUI application.
QTEST_MAIN(ShortcutTest)
#include "shortcut_test.moc"
