/*
 * Checks how the window opens, closes and takes the app down, mostly by comparing the ordered
 * calls a recording window received. Fixture builds a container whose window, tray, connection and
 * system proxy are fakes, and a test then presses close, picks a dialog choice, raises a signal or
 * calls the notifier. Teardown aborts the connection, giving up after 15 s, then clears the system
 * proxy, giving up after 5 s; quitting destroys the window afterwards. Virtual time makes those
 * limits exact. The root scaffold key, ProviderScope and signal watching are process-wide, so
 * tests that mount something there take it down again.
 */
#include "core/async/task_helpers.h"
#include "core/async/timer_source.h"
#include "core/localization/locale_preferences.h"
#include "core/notification/notification_context.h"
#include "core/preferences/general_preferences.h"
#include "core/preferences/preferences_provider.h"
#include "core/providers/provider_scope.h"
#include "features/app_update/notifier/app_quit.h"
#include "features/connection/notifier/connection_notifier.h"
#include "features/system_proxy/data/system_proxy_provider.h"
#include "features/system_tray/notifier/system_tray_notifier.h"
#include "features/window/notifier/window_notifier.h"
#include "features/window/widget/window_wrapper_model.h"
#include "fixtures/await.h"
#include "fixtures/log_capture.h"
#include "fixtures/qml_test_helper.h"
#include "fixtures/recording_tray.h"
#include "fixtures/recording_window_control.h"
#include "platform/window/app_lifecycle.h"

#include <QFile>
#include <QQuickItem>
#include <QQuickView>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

using namespace zindle;
using namespace std::chrono_literals;

namespace {

// What a fake half of the teardown does when called.
enum class Behaviour { answers, hangs, fails };

// Being a coroutine, it keeps the exception in its task, so callers meet it at co_await and not at
// the call. With answers it finishes without ever suspending.
QCoro::Task<> act(Behaviour behaviour, const char* error)
{
    if (behaviour == Behaviour::fails)
        throw std::runtime_error(error);
    // Longer than the 15 s and 5 s limits together, so the teardown's own limit ends the wait and
    // not this sleep.
    if (behaviour == Behaviour::hangs)
        co_await sleep(24h);
}

// Shared between the test and the fakes, which the container owns. The behaviours are read at the
// moment of a call, so a test may set them after the fixture is built.
struct Counts
{
    int aborts = 0;
    // The ports passed to clear in call order, so its length also tells how often clear ran.
    QList<int> clears;
    Behaviour abort = Behaviour::answers;
    Behaviour clear = Behaviour::answers;
};

class FakeConnection final : public ConnectionNotifier
{
public:
    explicit FakeConnection(std::shared_ptr<Counts> counts)
        : m_counts(std::move(counts))
    { }
    // Connected from the first read, so there is something to abort without starting a connection.
    AsyncValue<ConnectionStatus> build(Ref&) override
    {
        return AsyncValue<ConnectionStatus>::data(ConnectionStatus::connected());
    }
    QCoro::Task<> abortConnection() override
    {
        // Counted before the behaviour takes effect, so an abort that hangs or throws is still
        // seen. This is no coroutine itself: the count rises during the call, not when the task is
        // awaited.
        ++m_counts->aborts;
        return act(m_counts->abort, "core did not stop");
    }

private:
    std::shared_ptr<Counts> m_counts;
};

class FakeProxy final : public platform::SystemProxyBackend
{
public:
    explicit FakeProxy(std::shared_ptr<Counts> counts)
        : m_counts(std::move(counts))
    { }
    QCoro::Task<bool> clear(int port) override
    {
        // Recorded before the wait, so a test sees when the clear begins even if it never answers.
        m_counts->clears << port;
        // A failure is rethrown here and leaves through this task; true is returned only when the
        // fake answers.
        co_await act(m_counts->clear, "gsettings failed");
        co_return true;
    }
    // Leaves no record, so clears holds only the ports of direct clear calls.
    QCoro::Task<bool> clearDangling(QSet<int>) override { co_return false; }

private:
    std::shared_ptr<Counts> m_counts;
};

// The app around a recording window: preferences in a temporary folder, a connection and a system proxy
// that count their calls, and the root scaffold mounted unless asked otherwise.
struct Fixture
{
    // Declared before the store, so the folder is deleted only after the store that writes into it
    // has gone.
    QTemporaryDir dir;
    std::shared_ptr<PreferencesStore> store = PreferencesStore::open(dir.filePath("preferences.json"));
    std::shared_ptr<Counts> counts = std::make_shared<Counts>();
    // The container holds a plain pointer to this window, so the window has to outlive it. It
    // does: the destructor resets the container before members are destroyed.
    test::RecordingWindowControl window;
    std::shared_ptr<test::RecordingTray> tray = std::make_shared<test::RecordingTray>();
    std::unique_ptr<ProviderContainer> container;
    // A bare QObject is enough to count as the mounted root scaffold.
    QObject scaffold;

    explicit Fixture(bool scaffoldMounted = true, bool trayHost = true)
    {
        // A local copy for the lambda below, which then shares ownership of the counts instead of
        // holding on to the fixture.
        auto c = counts;
        // Set before the container exists, so whatever reads the tray later already finds the
        // right answer.
        tray->host = trayHost;
        // The fakes go in as pointers to their base interfaces, hence the casts. The connection is
        // overridden by a factory instead, because the container creates and owns its notifiers.
        container = std::make_unique<ProviderContainer>(std::vector<Override>{
            trayServiceProvider.overrideWithValue(std::static_pointer_cast<platform::TrayService>(tray)),
            overrideWith(sharedPreferencesProvider, store),
            windowControlProvider.overrideWithValue(static_cast<platform::WindowControl*>(&window)),
            connectionNotifierProvider.overrideWith([c] { return std::make_unique<FakeConnection>(c); }),
            systemProxyBackendProvider.overrideWithValue(
                std::static_pointer_cast<platform::SystemProxyBackend>(std::make_shared<FakeProxy>(c))),
        });
        if (scaffoldMounted)
            RootScaffold::stateKey().attachScaffold(&scaffold);
    }
    ~Fixture()
    {
        // The scaffold key is shared by all fixtures, so this one must be taken off before its
        // QObject dies. The container goes next, and the flush comes last so that pending writes
        // are finished while the folder still exists.
        RootScaffold::stateKey().detachScaffold(&scaffold);
        container.reset();
        test::await(store->flush());
    }
    WindowNotifier& notifier() { return container->notifier(windowNotifierProvider); }
    // Goes through the preference's notifier and waits for it, so the new choice is in force when
    // the next line presses close.
    void store_(ActionsAtClosing action)
    {
        test::await(container->notifier(Preferences::actionAtClose).update(action));
    }
    ActionsAtClosing stored() { return container->read(Preferences::actionAtClose); }
};

} // namespace

// Makes the two enums usable as data columns in addColumn and QFETCH.
Q_DECLARE_METATYPE(Behaviour)
Q_DECLARE_METATYPE(zindle::ActionsAtClosing)
#include "fixtures/shared_meta_types.h"

class WindowTest : public QObject
{
    Q_OBJECT

private slots:
    // Runs once, before all tests. Without the handlers it installs, the signals raised further
    // down would end the test process.
    void initTestCase() { platform::AppLifecycle::instance().watchTerminationSignals(); }

    void setUpSetsTheSizesOnce()
    {
        Fixture f;
        // The first read builds the provider, and building it is what sets up the window. The
        // second read must find the built state and add no calls.
        QVERIFY(f.container->read(windowNotifierProvider).hasValue());
        (void)f.container->read(windowNotifierProvider);
        // The order counts as well: the window is initialised before either size is set.
        QCOMPARE(f.window.calls, QStringList({"initialise", "minimumSize 368x568", "size 868x668"}));
    }

    void setUpFailureIsTheState()
    {
        Fixture f;
        // Set before the first read, because that read already runs the set-up.
        f.window.failInitialise = true;
        const AsyncValue<bool> state = f.container->read(windowNotifierProvider);
        QVERIFY(state.hasError());
        // The set-up stops at the failed initialise, so no size is applied to the window.
        QVERIFY(f.window.calls.isEmpty());
    }

    void openAndClose_data()
    {
        QTest::addColumn<int>("operation");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("open with focus") << 0 << QStringList{"show", "focus", "skipTaskbar off"};
        QTest::newRow("open without focus") << 1 << QStringList{"show", "skipTaskbar off"};
        QTest::newRow("close") << 2 << QStringList{"hide", "skipTaskbar on"};
    }
    void openAndClose()
    {
        QFETCH(int, operation);
        QFETCH(QStringList, calls);
        Fixture f;
        WindowNotifier& n = f.notifier();
        // Fetching the notifier has already built it and recorded the three set-up calls, which
        // are dropped here.
        f.window.calls.clear();
        // Operation 2 closes, 0 opens with focus and 1 opens without. The fixture has a tray host
        // by default, so close hides the window.
        test::await(operation == 2 ? n.close() : n.open(operation == 0));
        QCOMPARE(f.window.calls, calls);
    }

    // The real window never shrinks below 368 x 568 and starts at 868 x 668.
    void minimumSizeHoldsOnTheRealWindow()
    {
        QQuickView view;
        platform::WindowControl control(&view);
        Fixture f;
        // Replaces the fixture's container with one that drives the real window. The fixture is
        // declared last, so this container goes before the control and the view it points to.
        f.container = std::make_unique<ProviderContainer>(std::vector<Override>{
            overrideWith(sharedPreferencesProvider, f.store),
            windowControlProvider.overrideWithValue(&control),
        });
        QVERIFY(f.container->read(windowNotifierProvider).hasValue());
        QCOMPARE(view.minimumSize(), QSize(368, 568));
        QCOMPARE(view.size(), QSize(868, 668));
        // The window must be visible before the resize, for the limit to be tested on a shown
        // window.
        test::await(f.notifier().open(false));
        view.resize(200, 200);
        // The window system may apply the resize later, so the check is retried. It asks for at
        // least the minimum, not for an exact size.
        QTRY_COMPARE(view.width() >= 368 && view.height() >= 568, true);
    }

    // The close button raises a close request instead of closing once prevent-close is on.
    void preventCloseTurnsTheCloseButtonIntoARequest()
    {
        QQuickView view;
        QTemporaryDir dir;
        // QQuickView loads its content from a URL, so a tiny root item is written to disk first
        // and closed, which flushes it, before it is loaded.
        QFile qml(dir.filePath(QStringLiteral("Root.qml")));
        QVERIFY(qml.open(QIODevice::WriteOnly));
        qml.write("import QtQuick\nItem {}\n");
        qml.close();
        view.setSource(QUrl::fromLocalFile(qml.fileName()));
        platform::WindowControl control(&view);
        struct Listener : platform::WindowListener
        {
            int closes = 0;
            void onWindowClose() override { ++closes; }
        } listener;
        control.addListener(&listener);
        control.setPreventClose(true);
        control.show(false);
        // close() returns false when the window refuses the close event; the listener hears of the
        // attempt and the window stays visible.
        QVERIFY(!view.close());
        QCOMPARE(listener.closes, 1);
        QVERIFY(view.isVisible());
        // The listener is declared after the control and dies before it, so it has to be removed
        // or the control would keep a dangling pointer.
        control.removeListener(&listener);
    }

    void teardownLimits_data()
    {
        QTest::addColumn<Behaviour>("abort");
        QTest::addColumn<Behaviour>("clear");
        // Virtual milliseconds from the start of the teardown: when the clear must begin, and when
        // the whole teardown must be over.
        QTest::addColumn<int>("clearAtMs");
        QTest::addColumn<int>("doneAtMs");
        QTest::addColumn<QStringList>("warnings");
        const QString abortWarning = "WindowNotifier Warning: error aborting connection on quit";
        const QString clearWarning = "WindowNotifier Warning: error clearing system proxy on quit";
        QTest::newRow("both answer") << Behaviour::answers << Behaviour::answers << 0 << 0 << QStringList{};
        // The clear begins only when the abort's limit runs out, and as it answers at once the
        // teardown ends at that same moment.
        QTest::newRow("hanging abort still clears at 15 s")
            << Behaviour::hangs << Behaviour::answers << 15000 << 15000 << QStringList{abortWarning};
        QTest::newRow("failing abort clears at once")
            << Behaviour::fails << Behaviour::answers << 0 << 0 << QStringList{abortWarning};
        QTest::newRow("hanging clear ends at 5 s")
            << Behaviour::answers << Behaviour::hangs << 0 << 5000 << QStringList{clearWarning};
        QTest::newRow("failing clear")
            << Behaviour::answers << Behaviour::fails << 0 << 0 << QStringList{clearWarning};
        // The limits add up: the clear starts at 15000 ms and is given up 5000 ms later, at 20000.
        QTest::newRow("both hang: over by 20 s") << Behaviour::hangs << Behaviour::hangs << 15000 << 20000
                                                 << QStringList{abortWarning, clearWarning};
    }
    void teardownLimits()
    {
        QFETCH(Behaviour, abort);
        QFETCH(Behaviour, clear);
        QFETCH(int, clearAtMs);
        QFETCH(int, doneAtMs);
        QFETCH(QStringList, warnings);
        // Comes before the fixture, so that the teardown's timers run on virtual time and the
        // clock outlives everything waiting on it.
        ScopedVirtualTime time;
        Fixture f;
        f.counts->abort = abort;
        f.counts->clear = clear;
        test::LogCapture capture;
        bool done = false;
        // Takes its pointers as parameters because the coroutine frame keeps those; captures would
        // stay in the lambda object.
        auto run = [](WindowNotifier* n, bool* done) -> QCoro::Task<> {
            co_await n->teardown();
            *done = true;
        };
        // Started without waiting. It runs up to its first suspension, so the abort has been
        // called by the next line.
        detached(run(&f.notifier(), &done));
        QCOMPARE(f.counts->aborts, 1);
        // Stops one millisecond short and then steps over the limit: for 15000 it advances 14999,
        // finds no clear, and advances 1 more. This catches a limit that is too short as well as
        // one that is too long.
        if (clearAtMs > 0) {
            time.timers.advance(milliseconds(clearAtMs - 1));
            QVERIFY(f.counts->clears.isEmpty());
            time.timers.advance(1ms);
        }
        // With no mixed-port in the store the clear goes to 12334; the next test covers a stored
        // port.
        QCOMPARE(f.counts->clears, QList<int>{12334});
        // Measured from where the clock already stands: with both hanging, 20000 - 15000 - 1 gives
        // 4999 ms, then 1 more. Equal times skip this, and the teardown must be done already.
        if (doneAtMs > clearAtMs) {
            time.timers.advance(milliseconds(doneAtMs - clearAtMs - 1));
            QVERIFY(!done);
            time.timers.advance(1ms);
        }
        QVERIFY(done);
        // Compares all warnings in order, so an extra or repeated one fails too.
        QCOMPARE(capture.lines().filter(" Warning: "), warnings);
        QVERIFY(capture.contains("WindowNotifier Debug: teardown: aborting connection"));
        QVERIFY(capture.contains("WindowNotifier Debug: teardown: clearing system proxy on port 12334"));
        // The cause travels in the record's error field, so the records are searched for the
        // exception's text. A hang has no such text, which is why only the failing abort is
        // checked.
        if (abort == Behaviour::fails) {
            const auto records = capture.records();
            QVERIFY(std::any_of(records.begin(), records.end(), [](const LogRecord& r) {
                return r.error.value_or(QString()).contains("core did not stop");
            }));
        }
    }

    void teardownClearsTheSavedPort()
    {
        Fixture f;
        // Saved before the teardown begins, so the clear has to use the stored port and not the
        // default one.
        test::await(f.store->set("mixed-port", qint64(2080)));
        test::await(f.notifier().teardown());
        QCOMPARE(f.counts->clears, QList<int>{2080});
    }

    // Each way out, alone or together with another: one abort, one clear, one destroyed window.
    void everyQuitPathTearsDownOnce_data()
    {
        // Each row names the ways out in the order they are started, the later ones while the
        // first teardown is still waiting.
        QTest::addColumn<QStringList>("paths");
        QTest::newRow("tray quit") << QStringList{"quit"};
        QTest::newRow("quit intent twice") << QStringList{"quit", "quit"};
        QTest::newRow("update dialog quit") << QStringList{"appQuit"};
        QTest::newRow("update dialog quit during a tray quit") << QStringList{"quit", "appQuit"};
        QTest::newRow("dialog exit") << QStringList{"dialogExit"};
        QTest::newRow("stored exit") << QStringList{"storedExit"};
        QTest::newRow("SIGTERM") << QStringList{"SIGTERM"};
        QTest::newRow("SIGINT") << QStringList{"SIGINT"};
        QTest::newRow("SIGHUP") << QStringList{"SIGHUP"};
        QTest::newRow("session end, then its SIGTERM") << QStringList{"session", "SIGTERM"};
        QTest::newRow("SIGTERM during a tray quit") << QStringList{"quit", "SIGTERM"};
        QTest::newRow("tray quit during a SIGTERM") << QStringList{"SIGTERM", "quit"};
        QTest::newRow("two SIGTERMs") << QStringList{"SIGTERM", "SIGTERM"};
    }
    void everyQuitPathTearsDownOnce()
    {
        QFETCH(QStringList, paths);
        ScopedVirtualTime time;
        Fixture f;
        f.counts->abort = Behaviour::hangs; // every path starts while the first teardown still runs
        // Needed for the close button, the dialog and the signals, which all reach the teardown
        // through this model.
        WindowWrapperModel model(*f.container);
        test::LogCapture capture;
        for (const QString& path : paths) {
            if (path == "quit") {
                // Not awaited, because quit cannot finish before the virtual clock moves and the
                // other paths have to start in the meantime.
                detached(f.notifier().quit());
            } else if (path == "appQuit") {
                // The provider holds a function; reading it and calling it is what the update
                // dialog's quit amounts to here.
                f.container->read(appQuitProvider)();
            } else if (path == "dialogExit") {
                // Nothing is stored, so the press asks with the dialog, and the choice then
                // answers it without being remembered.
                f.window.pressClose();
                model.chooseExit(false);
            } else if (path == "storedExit") {
                // With exit stored the press quits directly, without a dialog.
                f.store_(ActionsAtClosing::exit);
                f.window.pressClose();
            } else if (path == "session") {
                platform::AppLifecycle::instance().requestSessionEnd();
            } else {
                // The remaining paths are signal names; whatever is neither SIGTERM nor SIGINT is
                // raised as SIGHUP.
                const int signo = path == "SIGTERM" ? SIGTERM : path == "SIGINT" ? SIGINT : SIGHUP;
                const QString line = "WindowWrapperModel Debug: exit request [" + path + "]";
                // Taken before the signal is raised, so a second SIGTERM waits for its own line,
                // the count going from 1 to 2, and is not satisfied by the first one's.
                const int before = capture.count(line);
                ::raise(signo);
                // The request may reach the model only through the event loop, so this waits for
                // it. Otherwise the next path could start before this one has arrived.
                QTRY_COMPARE(capture.count(line), before + 1);
            }
        }
        QCOMPARE(f.counts->aborts, 1);
        // All paths are under way, yet the window has to stay until the teardown is over.
        QVERIFY(!f.window.calls.contains("destroy"));
        // Ends the hanging abort at its limit. The clear answers at once, so the rest of the quit
        // completes within this advance.
        time.timers.advance(15s);
        QCOMPARE(f.counts->clears, QList<int>{12334});
        QCOMPARE(f.counts->aborts, 1);
        QCOMPARE(f.window.calls.count("destroy"), 1);
        QVERIFY(f.tray->destroyed);
        // An exit request from a signal is held back until the teardown is done, and this line
        // marks its release.
        if (paths.contains("SIGTERM"))
            QVERIFY(capture.contains("WindowWrapperModel Debug: teardown finished, allowing exit"));
    }

    void closePolicy_data()
    {
        QTest::addColumn<bool>("scaffold");
        QTest::addColumn<ActionsAtClosing>("stored");
        QTest::addColumn<int>("dialogs");
        QTest::addColumn<QStringList>("calls");
        // What a close that hides records: the window disappears and leaves the taskbar too.
        const QStringList hidden{"hide", "skipTaskbar on"};
        QTest::newRow("ask shows the dialog") << true << ActionsAtClosing::ask << 1 << QStringList{};
        QTest::newRow("hide hides") << true << ActionsAtClosing::hide << 0 << hidden;
        QTest::newRow("exit quits") << true << ActionsAtClosing::exit << 0 << QStringList{"destroy"};
        // Without a scaffold the stored choice makes no difference: exit and ask both end in
        // hiding.
        QTest::newRow("no scaffold hides even with exit") << false << ActionsAtClosing::exit << 0 << hidden;
        QTest::newRow("no scaffold hides without asking") << false << ActionsAtClosing::ask << 0 << hidden;
    }
    void closePolicy()
    {
        QFETCH(bool, scaffold);
        QFETCH(ActionsAtClosing, stored);
        QFETCH(int, dialogs);
        QFETCH(QStringList, calls);
        Fixture f(scaffold);
        // Stored before the model is made, so the choice is in force for its first close.
        f.store_(stored);
        WindowWrapperModel model(*f.container);
        QSignalSpy asked(&model, &WindowWrapperModel::closingDialogRequested);
        f.window.calls.clear();
        f.window.pressClose();
        QCOMPARE(asked.count(), dialogs);
        // Compared straight after the press, without waiting: both fakes answer at once, so even
        // the exit case has gone through its teardown by now.
        QCOMPARE(f.window.calls, calls);
        // Hiding must leave the connection alone; only the close that destroys the window aborts
        // it.
        QCOMPARE(f.counts->aborts, calls.contains("destroy") ? 1 : 0);
        // Following the policy must not rewrite the stored choice.
        QCOMPARE(f.stored(), stored);
    }

    // Without a tray host a hidden window could not be brought back: every close minimises instead.
    void closeHidesOnlyWithATrayHost_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("host");
        QTest::addColumn<QStringList>("calls");
        const QStringList hidden{"hide", "skipTaskbar on"};
        const QStringList minimized{"minimize"};
        // Three ways to close, each with and without a tray host, give six rows.
        for (const char* path : {"close button, stored hide", "dialog's Hide", "close action"}) {
            QTest::addRow("%s, tray host", path) << QString::fromLatin1(path) << true << hidden;
            QTest::addRow("%s, no tray host", path) << QString::fromLatin1(path) << false << minimized;
        }
    }
    void closeHidesOnlyWithATrayHost()
    {
        QFETCH(QString, path);
        QFETCH(bool, host);
        QFETCH(QStringList, calls);
        Fixture f(true, host);
        QCOMPARE(f.container->read(trayHostAvailableProvider), host);
        WindowWrapperModel model(*f.container);
        // Only the close button's rows store a choice. The dialog's rows need the default, ask, or
        // the press would not bring up the dialog.
        if (path.startsWith("close button"))
            f.store_(ActionsAtClosing::hide);
        f.window.calls.clear();
        // Calls the notifier directly, which shows that the choice between hiding and minimising
        // does not depend on the wrapper model.
        if (path == "close action") {
            test::await(f.notifier().close());
        } else {
            f.window.pressClose();
            if (path == "dialog's Hide")
                model.chooseHide(false);
        }
        // In the minimise case no skipTaskbar call may appear, as the taskbar is then the way back
        // to the window.
        QCOMPARE(f.window.calls, calls);
    }

    void twoQuickClosesShowOneDialogAndADismissalChangesNothing()
    {
        Fixture f;
        WindowWrapperModel model(*f.container);
        QSignalSpy asked(&model, &WindowWrapperModel::closingDialogRequested);
        f.window.calls.clear();
        f.window.pressClose();
        // While the first request is open a second press must not ask again.
        f.window.pressClose();
        QCOMPARE(asked.count(), 1);
        QVERIFY(model.closingDialogShown());
        // Tells the model that the dialog went away without a choice: the window gets no call, the
        // preference stays ask, and the next press may ask again.
        model.closingDialogGone();
        QVERIFY(!model.closingDialogShown());
        QVERIFY(f.window.calls.isEmpty());
        QCOMPARE(f.stored(), ActionsAtClosing::ask);
        f.window.pressClose();
        QCOMPARE(asked.count(), 2);
    }

    void dialogChoices_data()
    {
        QTest::addColumn<bool>("exit");
        QTest::addColumn<bool>("remember");
        QTest::addColumn<ActionsAtClosing>("stored");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("hide, remembered")
            << false << true << ActionsAtClosing::hide << QStringList{"hide", "skipTaskbar on"};
        QTest::newRow("hide, not remembered")
            << false << false << ActionsAtClosing::ask << QStringList{"hide", "skipTaskbar on"};
        QTest::newRow("exit, remembered") << true << true << ActionsAtClosing::exit << QStringList{"destroy"};
        QTest::newRow("exit, not remembered")
            << true << false << ActionsAtClosing::ask << QStringList{"destroy"};
    }
    void dialogChoices()
    {
        QFETCH(bool, exit);
        QFETCH(bool, remember);
        QFETCH(ActionsAtClosing, stored);
        QFETCH(QStringList, calls);
        Fixture f;
        WindowWrapperModel model(*f.container);
        QSignalSpy dismiss(&model, &WindowWrapperModel::closingDialogDismissRequested);
        // Puts the model in the state where a choice is expected; clearing the calls afterwards
        // leaves only what the choice itself does.
        f.window.pressClose();
        f.window.calls.clear();
        if (exit)
            model.chooseExit(remember);
        else
            model.chooseHide(remember);
        QCOMPARE(f.window.calls, calls);
        // Exit leaves the dialog up: the window goes with the app.
        QCOMPARE(dismiss.count(), exit ? 0 : 1);
        // The choice is saved without the test waiting for it, so the flush lets the write finish
        // before the store is read.
        test::await(f.store->flush());
        QCOMPARE(f.stored(), stored);
        // Looks at the raw key, because a stored ask and the default ask read the same through the
        // preference: without remember nothing may be written.
        QCOMPARE(f.store->get("action_at_close").has_value(), remember);
        if (!exit && remember) {
            // Remembered: the next close hides without asking.
            model.closingDialogGone();
            QSignalSpy asked(&model, &WindowWrapperModel::closingDialogRequested);
            f.window.calls.clear();
            f.window.pressClose();
            QCOMPARE(asked.count(), 0);
            QCOMPARE(f.window.calls, QStringList({"hide", "skipTaskbar on"}));
        }
    }

    // The wrapper makes its dialog on the first close that asks, and the dialog's choices reach the policy.
    void wrapperMakesTheDialogOnTheFirstAskingClose()
    {
        Fixture f;
        ProviderScope::setContainer(f.container.get());
        // Runs even when a check returns early. It is declared before the QML helper and after the
        // fixture, so the scope is emptied once the QML objects are gone and while the container
        // still exists.
        const auto unset = qScopeGuard([] { ProviderScope::setContainer(nullptr); });
        test::QmlTestHelper qml;
        QObject* root = qml.loadData("import QtQuick\nimport Zindle\n"
                                     "Item { width: 600; height: 500\n"
                                     "WindowWrapper { anchors.fill: parent } }");
        QVERIFY2(root, qPrintable(qml.warnings().join('\n')));
        QVERIFY(QTest::qWaitForWindowExposed(qml.window()));
        // Searches anew on every call, since the dialog does not exist at first; the result is
        // null until then.
        const auto dialog = [&] { return root->findChild<QObject*>("windowClosingDialog"); };
        QVERIFY(!dialog());

        // The second round shows that a dialog that has been closed can ask again.
        for (int round = 0; round < 2; ++round) {
            f.window.calls.clear();
            f.window.pressClose();
            QVERIFY(dialog());
            // The dialog is created within the press, but it counts as opened only after its
            // opening has finished, so this part is retried.
            QTRY_VERIFY(dialog()->property("opened").toBool());
            QVERIFY(f.window.calls.isEmpty());
            // Hide, not remembered: the window hides, the dialog goes, and the next close asks again.
            QMetaObject::invokeMethod(dialog(), "hideChosen", Q_ARG(bool, false));
            QCOMPARE(f.window.calls, QStringList({"hide", "skipTaskbar on"}));
            // Waits until the dialog is really gone, as the next press belongs to a new request.
            QTRY_VERIFY(!dialog()->property("visible").toBool());
        }
        QCOMPARE(f.stored(), ActionsAtClosing::ask);
        QVERIFY2(qml.warnings().isEmpty(), qPrintable(qml.warnings().join('\n')));
    }

    void closingDialogLoadsAndFlipsRememberOnItsRow_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<AppLocale>("locale");
        // Title, check box label, exit and hide buttons.
        QTest::addColumn<QStringList>("texts");
        const QStringList english{"Hide or Exit the application?", "Remember my choice", "Exit", "Hide"};
        QTest::newRow("light") << "light" << QSize(868, 668) << AppLocale::en << english;
        // The minimum size of the real window, so the dialog is also tried where it has the least
        // room.
        QTest::newRow("dark, smallest window") << "dark" << QSize(368, 568) << AppLocale::en << english;
        // Only the Russian tree has texts of its own for the dialog; the other further trees speak English.
        QTest::newRow("Russian, smallest window")
            << "light" << QSize(368, 568) << AppLocale::ru
            << QStringList{QString::fromUtf8("Скрыть приложение или выйти?"),
                           QString::fromUtf8("Запомнить выбор"), QString::fromUtf8("Закрыть"),
                           QString::fromUtf8("Скрыть")};
        QTest::newRow("Turkish") << "dark" << QSize(868, 668) << AppLocale::tr << english;
    }
    void closingDialogLoadsAndFlipsRememberOnItsRow()
    {
        QFETCH(QString, mode);
        QFETCH(QSize, size);
        QFETCH(AppLocale, locale);
        QFETCH(QStringList, texts);
        Fixture f;
        // Set before the QML loads, so the dialog's texts are in this language from the start.
        test::await(f.container->notifier(localePreferencesProvider).changeLocale(locale));
        ProviderScope::setContainer(f.container.get());
        const auto unset = qScopeGuard([] { ProviderScope::setContainer(nullptr); });
        test::QmlTestHelper qml;
        // The alias makes the dialog reachable as a property of the root, so the test needs no
        // search for it.
        QObject* root
            = qml.loadData(QStringLiteral("import QtQuick\nimport Zindle\n"
                                          "Rectangle { width: %1; height: %2; color: Theme.background\n"
                                          "property alias dialog: d\n"
                                          "Component.onCompleted: Theme.mode = '%3'\n"
                                          "WindowClosingDialog { id: d } }")
                               .arg(size.width())
                               .arg(size.height())
                               .arg(mode)
                               .toUtf8());
        QVERIFY2(root, qPrintable(qml.warnings().join('\n')));
        qml.window()->resize(size);
        // The root item has its own width and height from the QML text, so it is set along with
        // the window to keep the two equal.
        root->setProperty("width", size.width());
        root->setProperty("height", size.height());
        QVERIFY(QTest::qWaitForWindowExposed(qml.window()));
        QTRY_COMPARE(qml.window()->size(), size);
        auto* dialog = root->property("dialog").value<QObject*>();
        QVERIFY(dialog);
        QMetaObject::invokeMethod(dialog, "open");
        QTRY_VERIFY(dialog->property("opened").toBool());
        QCOMPARE(dialog->property("title").toString(), texts[0]);
        // An item that cannot be found gives an empty text, so the comparison fails with a
        // readable message instead of a null access.
        const auto textOf = [&](const char* name) {
            auto* item = dialog->findChild<QQuickItem*>(name);
            return item ? item->property("text").toString() : QString();
        };
        QCOMPARE(textOf("rememberLabel"), texts[1]);
        QCOMPARE(textOf("exitButton"), texts[2]);
        QCOMPARE(textOf("hideButton"), texts[3]);
        // The signal is declared in QML and has no C++ member to point to, hence the SIGNAL text
        // form.
        QSignalSpy hide(dialog, SIGNAL(hideChosen(bool)));
        auto* row = dialog->findChild<QQuickItem*>("rememberRow");
        QVERIFY(row);
        // A point 20 px from the row's right end at half its height: for a row of 300 by 40 that
        // is (280, 20). It is mapped to the scene because mouseClick takes window coordinates.
        const QPointF centre = row->mapToScene(QPointF(row->width() - 20, row->height() / 2));
        QTest::mouseClick(qml.window(), Qt::LeftButton, {}, centre.toPoint());
        QTRY_VERIFY(dialog->property("remember").toBool());
        auto* hideButton = dialog->findChild<QQuickItem*>("hideButton");
        QVERIFY(hideButton);
        // Emits the button's signal directly, so this part does not depend on where the button
        // lies.
        QMetaObject::invokeMethod(hideButton, "clicked");
        QCOMPARE(hide.count(), 1);
        // The choice has to carry the state of the box, which the click on the row has just turned
        // on.
        QCOMPARE(hide.first().first().toBool(), true);
        QVERIFY2(qml.warnings().isEmpty(), qPrintable(qml.warnings().join('\n')));
        // Off unless the variable names a folder. That folder must exist, since a failed save
        // fails the test; locale and mode in the file name keep the four rows apart.
        if (const QString dir = qEnvironmentVariable("ZINDLE_SCREENSHOT_DIR"); !dir.isEmpty()) {
            // Real time, during which events are handled, so that pending repaints can reach the
            // window before it is grabbed.
            QTest::qWait(300);
            QVERIFY(qml.window()->grabWindow().save(
                QStringLiteral("%1/window-closing-dialog-%2-%3.png").arg(dir, appLocaleName(locale), mode)));
        }
    }
};

QTEST_MAIN(WindowTest)
#include "window_test.moc"
