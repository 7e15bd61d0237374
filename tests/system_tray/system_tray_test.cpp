// The tray notifier against a recording tray and badge: tooltip, badge and menu for each connection state,
// the service-mode switch, a language change and icon clicks through the wrapper.
#include "core/localization/locale_preferences.h"
#include "core/preferences/preferences_provider.h"
#include "core/providers/provider_scope.h"
#include "features/config_option/data/config_options.h"
#include "features/connection/notifier/connection_notifier.h"
#include "features/proxy/active/active_proxy_notifier.h"
#include "features/system_proxy/data/system_proxy_provider.h"
#include "features/system_tray/notifier/system_tray_notifier.h"
#include "features/system_tray/widget/tray_wrapper.h"
#include "features/window/notifier/window_notifier.h"
#include "fixtures/await.h"
#include "fixtures/fake_analytics.h"
#include "fixtures/log_capture.h"
#include "fixtures/recording_badge.h"
#include "fixtures/recording_tray.h"
#include "fixtures/recording_window_control.h"

#include <QTemporaryDir>
#include <QTest>

using namespace zindle;
using platform::TrayMenuItem;

namespace {

using Status = AsyncValue<ConnectionStatus>;

// A connection whose state the test sets; the teardown's abort answers at once.
class ScriptedConnection final : public ConnectionNotifier
{
public:
    // The status is taken by value and moved into the member, so each row of the data table can
    // hand over its own temporary.
    explicit ScriptedConnection(Status initial)
        : m_initial(std::move(initial))
    { }
    // Returns the scripted value directly instead of starting anything, so the tray's first run
    // already sees the status a test asked for. Later changes come from setState on the notifier.
    Status build(Ref&) override { return m_initial; }
    QCoro::Task<> abortConnection() override
    {
        ++aborts;
        co_return;
    }
    // Public so that the Quit test can check for exactly one teardown.
    int aborts = 0;

private:
    Status m_initial;
};

// Holds one outbound state for the whole test. It may be an error state, which stands for having
// no active outbound.
class ScriptedActiveProxy final : public ActiveProxyNotifier
{
public:
    explicit ScriptedActiveProxy(State initial)
        : m_initial(std::move(initial))
    { }
    State build(Ref&) override { return m_initial; }

private:
    State m_initial;
};

// Answers false to both requests without doing anything, so a test run leaves the proxy settings
// of the host machine alone.
class NoProxy final : public platform::SystemProxyBackend
{
public:
    QCoro::Task<bool> clear(int) override { co_return false; }
    QCoro::Task<bool> clearDangling(QSet<int>) override { co_return false; }
};

// Wraps the text in a real exception, because ErrorInfo carries an exception_ptr. The second
// member stays empty.
ErrorInfo failure(const char* text)
{
    return ErrorInfo{std::make_exception_ptr(std::runtime_error(text)), std::nullopt};
}

// Only the tag and the delay are set; the other members keep their defaults.
ProxyItemEntity outbound(qint64 delay)
{
    ProxyItemEntity item;
    item.tag = QStringLiteral("Tokyo");
    item.urlTestDelay = delay;
    return item;
}

ActiveProxyNotifier::State outboundWithDelay(qint64 delay)
{
    return ActiveProxyNotifier::State::data(outbound(delay));
}

// An error rather than empty data. The tray must cope with it: the rows that use it expect a "0ms"
// badge and no delay in the tooltip.
ActiveProxyNotifier::State noOutbound()
{
    return ActiveProxyNotifier::State::error(failure("service not running"));
}

// Builds a container with the tray, badge, window, connection and proxy replaced by test doubles.
// Member order matters: members are destroyed in reverse, so the container, which holds a raw
// pointer to window, is declared after it.
struct Fixture
{
    QTemporaryDir dir;
    // Uses dir in its initializer, so dir has to be declared first. The file lives in the
    // temporary directory, which gives each fixture its own preferences.
    std::shared_ptr<PreferencesStore> store = PreferencesStore::open(dir.filePath("preferences.json"));
    std::shared_ptr<test::RecordingTray> tray = std::make_shared<test::RecordingTray>();
    std::shared_ptr<test::RecordingBadge> badge = std::make_shared<test::RecordingBadge>();
    test::RecordingWindowControl window;
    std::unique_ptr<ProviderContainer> container;
    Subscription running;

    // Does not start the tray notifier, so a test can still change the mode or make the menu fail
    // before the first run.
    explicit Fixture(Status status = Status::data(ConnectionStatus::disconnected()),
                     ActiveProxyNotifier::State active = noOutbound())
    {
        // The status and the active state are captured by copy, so a notifier that is created
        // again begins from the same scripted values.
        container = std::make_unique<ProviderContainer>(std::vector<Override>{
            overrideWith(sharedPreferencesProvider, store),
            trayServiceProvider.overrideWithValue(std::static_pointer_cast<platform::TrayService>(tray)),
            badgeServiceProvider.overrideWithValue(std::static_pointer_cast<platform::BadgeService>(badge)),
            windowControlProvider.overrideWithValue(static_cast<platform::WindowControl*>(&window)),
            connectionNotifierProvider.overrideWith(
                [status] { return std::make_unique<ScriptedConnection>(status); }),
            activeProxyNotifierProvider.overrideWith(
                [active] { return std::make_unique<ScriptedActiveProxy>(active); }),
            systemProxyBackendProvider.overrideWithValue(
                std::static_pointer_cast<platform::SystemProxyBackend>(std::make_shared<NoProxy>())),
        });
        // The texts of the tray come from the mounted container's language.
        ProviderScope::setContainer(container.get());
    }
    ~Fixture()
    {
        // The order counts: the listener goes first, then the global pointer is cleared before the
        // container it refers to is destroyed. The store is flushed last, while the temporary
        // directory still exists, since members are destroyed only after this body.
        running.cancel();
        ProviderScope::setContainer(nullptr);
        container.reset();
        test::await(store->flush());
    }

    // Starts the notifier (as the wrapper's listening does) and waits for its run.
    void start()
    {
        running = container->listen(systemTrayNotifierProvider, [](const AsyncValue<bool>&) {});
        QVERIFY(test::await(container->future(systemTrayNotifierProvider)));
    }
    // Lets the reruns a change started finish.
    void settle()
    {
        // Events are processed before the future is read, so that a rerun queued by the change can
        // begin; otherwise the wait could end on the previous run's result.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        (void)test::await(container->future(systemTrayNotifierProvider));
    }
    // Returns the first entry with this label, or nullptr if there is none. The pointer leads into
    // the tray's current menu, so look the entry up again after a rebuild instead of keeping it.
    const TrayMenuItem* item(const QString& label) const
    {
        for (const auto& i : tray->menu)
            if (i.label == label)
                return &i;
        return nullptr;
    }
    // Separators appear as "-", so one list comparison checks the texts, their order and the
    // grouping.
    QStringList labels() const
    {
        QStringList out;
        for (const auto& i : tray->menu)
            out << (i.kind == TrayMenuItem::Kind::separator ? QStringLiteral("-") : i.label);
        return out;
    }
    ScriptedConnection& connection()
    {
        // The unchecked cast holds because the override above creates nothing but
        // ScriptedConnection for this provider.
        return static_cast<ScriptedConnection&>(container->notifier(connectionNotifierProvider));
    }
};

} // namespace

// Lets QTest store these types as columns of the data table and fetch them back.
Q_DECLARE_METATYPE(Status)
Q_DECLARE_METATYPE(ActiveProxyNotifier::State)

class SystemTrayTest : public QObject
{
    Q_OBJECT

private slots:
    void toolTipBadgeAndToggle_data()
    {
        QTest::addColumn<Status>("status");
        QTest::addColumn<ActiveProxyNotifier::State>("active");
        QTest::addColumn<QString>("toolTip");
        QTest::addColumn<QString>("badge");
        QTest::addColumn<QString>("toggle");
        QTest::addColumn<bool>("toggleEnabled");

        const auto connected = Status::data(ConnectionStatus::connected());
        QTest::newRow("disconnected")
            << Status::data(ConnectionStatus::disconnected()) << noOutbound() << "Zindle"
            << "0ms"
            << "Connect" << true;
        QTest::newRow("connected at 128 ms")
            << connected << outboundWithDelay(128) << "Zindle - Connected : 128ms"
            << "128ms"
            << "Disconnect" << true;
        // A delay of 0 counts as no measurement: the tooltip drops the suffix, while the badge
        // still shows the plain number.
        QTest::newRow("connected, not measured") << connected << outboundWithDelay(0) << "Zindle - Connected"
                                                 << "0ms"
                                                 << "Disconnect" << true;
        // Together with the next row this pins the limit: 65000 loses its tooltip suffix and 64999
        // keeps it. The badge shows the number in both cases.
        QTest::newRow("connected, 65000 is a time-out")
            << connected << outboundWithDelay(65000) << "Zindle - Connected"
            << "65000ms"
            << "Disconnect" << true;
        QTest::newRow("connected at 64999 ms")
            << connected << outboundWithDelay(64999) << "Zindle - Connected : 64999ms"
            << "64999ms"
            << "Disconnect" << true;
        QTest::newRow("connecting") << Status::data(ConnectionStatus::connecting()) << noOutbound()
                                    << "Zindle - Connecting"
                                    << "0ms"
                                    << "Connecting" << false;
        // The delay suffix does not depend on being connected: 90 ms is still shown while
        // disconnecting. The toggle names the transition and is disabled until it ends.
        QTest::newRow("disconnecting") << Status::data(ConnectionStatus::disconnecting())
                                       << outboundWithDelay(90) << "Zindle - Disconnecting : 90ms"
                                       << "90ms"
                                       << "Disconnecting" << false;
        // This is a data state that carries a failure, not an error state. Only the tooltip
        // differs from a plain disconnect.
        QTest::newRow("after a failure")
            << Status::data(ConnectionStatus::disconnected(ConnectionFailure::unexpected())) << noOutbound()
            << "Zindle - Tap To Connect"
            << "0ms"
            << "Connect" << true;
        // Here the status itself is an error. The tray falls back to the look of a plain
        // disconnect, and this is the one row that expects the warning in the log.
        QTest::newRow("status read fails") << Status::error(failure("core gone")) << noOutbound() << "Zindle"
                                           << "0ms"
                                           << "Connect" << true;
    }
    void toolTipBadgeAndToggle()
    {
        QFETCH(Status, status);
        QFETCH(ActiveProxyNotifier::State, active);
        QFETCH(QString, toolTip);
        QFETCH(QString, badge);
        QFETCH(QString, toggle);
        QFETCH(bool, toggleEnabled);
        // Created before the fixture, so that it also catches what the first run logs.
        test::LogCapture log;
        Fixture f(status, active);
        f.start();
        QCOMPARE(f.tray->toolTip, toolTip);
        QCOMPARE(f.badge->labels.last(), badge);
        QCOMPARE(f.tray->icon, QStringLiteral(":/Zindle/assets/images/tray_icon.png"));
        QCOMPARE(f.labels(),
                 (QStringList{"Dashboard", "-", toggle, "-", "Service Mode", "Proxy Service Only",
                              "Set System Proxy", "-", "Quit"}));
        // The toggle is a checkbox entry that stays unticked even when connected; its label alone
        // tells the state.
        const TrayMenuItem* item = f.item(toggle);
        QCOMPARE(item->kind, TrayMenuItem::Kind::checkBox);
        QVERIFY(!item->checked);
        QCOMPARE(!item->disabled, toggleEnabled);
        // Compares both ways: the warning must be there for an error status and absent for every
        // other row.
        QCOMPARE(log.contains(QStringLiteral("SystemTrayNotifier Warning: error getting connection status")),
                 status.hasError());
    }

    void aStatusChangeRebuildsTheTray()
    {
        Fixture f;
        f.start();
        QCOMPARE(f.tray->toolTip, QStringLiteral("Zindle"));
        // The active outbound is still the default error, so the expected tooltip has no delay
        // after "Connected".
        f.connection().setState(Status::data(ConnectionStatus::connected()));
        f.settle();
        QCOMPARE(f.tray->toolTip, QStringLiteral("Zindle - Connected"));
        QVERIFY(f.item(QStringLiteral("Disconnect")));
    }

    void switchingTheServiceModeMovesTheTickAndStoresIt()
    {
        test::LogCapture log;
        Fixture f;
        // Stored before start, so the very first menu must already tick the right mode.
        test::await(f.container->notifier(ConfigOptions::serviceMode).update(ServiceMode::proxy));
        f.start();
        QVERIFY(f.item(QStringLiteral("Proxy Service Only"))->checked);
        QVERIFY(!f.item(QStringLiteral("Set System Proxy"))->checked);
        QCOMPARE(f.item(QStringLiteral("Set System Proxy"))->key, QStringLiteral("systemProxy"));
        QVERIFY(f.item(QStringLiteral("Service Mode"))->disabled);

        QVERIFY(f.tray->click(QStringLiteral("Set System Proxy")));
        // The click handler may finish later, so the new mode is polled for before the menu and
        // the store are checked.
        QTRY_COMPARE(f.container->read(ConfigOptions::serviceMode), ServiceMode::systemProxy);
        f.settle();
        // The stored text is "system-proxy", while the menu key checked above is "systemProxy";
        // the two spellings are not interchangeable.
        QCOMPARE(f.store->getString(QStringLiteral("service-mode")),
                 std::optional(QStringLiteral("system-proxy")));
        QVERIFY(f.item(QStringLiteral("Set System Proxy"))->checked);
        QVERIFY(!f.item(QStringLiteral("Proxy Service Only"))->checked);
        QVERIFY2(log.contains(QStringLiteral(
                     "SystemTrayNotifier Debug: switching service mode: [ServiceMode.systemProxy]")),
                 qPrintable(log.lines().join(u'\n')));
    }

    void aLanguageChangeRebuildsTheMenu()
    {
        test::FakeAnalytics analytics;
        Fixture f(Status::data(ConnectionStatus::connected()), outboundWithDelay(128));
        f.start();
        test::await(f.container->notifier(localePreferencesProvider).changeLocale(AppLocale::zhCn));
        f.settle();
        // Entries 5 and 6 are filled in from the menu itself, so this comparison pins the other
        // seven. The check after it asks only that entry 5 is no longer the English text.
        QCOMPARE(f.labels(),
                 (QStringList{"仪表盘", "-", "断开连接", "-", "服务模式", f.labels()[5], f.labels()[6], "-",
                              "退出"}));
        QVERIFY(f.labels()[5] != QStringLiteral("Proxy Service Only"));
        QCOMPARE(f.tray->toolTip, QStringLiteral("Zindle - 已连接 : 128ms"));
    }

    void menuActionsReachTheWindow()
    {
        Fixture f(Status::data(ConnectionStatus::connected()));
        f.start();
        QVERIFY(f.tray->click(QStringLiteral("Dashboard")));
        // Looks at the last three calls only, so earlier window calls do not matter, but these
        // three must come in this order.
        QTRY_COMPARE(f.window.calls.mid(f.window.calls.size() - 3),
                     (QStringList{"show", "focus", "skipTaskbar off"}));

        // Quit goes through the one teardown, then takes the icon away and ends the app.
        QVERIFY(f.tray->click(QStringLiteral("Quit")));
        // Waits for the window's destroy call; by then the abort and the removal of the tray icon
        // must already have happened.
        QTRY_VERIFY(f.window.calls.contains("destroy"));
        QCOMPARE(f.connection().aborts, 1);
        QVERIFY(f.tray->destroyed);
    }

    void aRefusedMenuIsTheErrorUntilTheNextChange()
    {
        Fixture f;
        f.tray->failMenu = true;
        // Listens directly instead of calling start(), which demands a successful run.
        f.running = f.container->listen(systemTrayNotifierProvider, [](const AsyncValue<bool>&) {});
        QTRY_VERIFY(f.container->read(systemTrayNotifierProvider).hasError());
        // The tooltip is set even though the menu was refused.
        QCOMPARE(f.tray->toolTip, QStringLiteral("Zindle"));
        f.tray->failMenu = false;
        // Clearing the flag does not rerun the notifier by itself; the status change does, and
        // that run replaces the error with a value.
        f.connection().setState(Status::data(ConnectionStatus::connecting()));
        f.settle();
        QVERIFY(f.container->read(systemTrayNotifierProvider).hasValue());
        QVERIFY(f.item(QStringLiteral("Connecting")));
    }

    void leftAndRightClicksOpenTheMenuWhileTheWrapperIsMounted()
    {
        // No start() here: the wrapper's own listening has to bring the notifier up, which the
        // wait for a filled menu confirms.
        Fixture f;
        {
            TrayWrapper wrapper(*f.container);
            QTRY_VERIFY(!f.tray->menu.empty());
            f.tray->leftClick();
            f.tray->rightClick();
            QCOMPARE(f.tray->popUps, 2);
        }
        // The wrapper was destroyed at the closing brace, so this click must open nothing and the
        // count stays at 2.
        f.tray->leftClick();
        QCOMPARE(f.tray->popUps, 2);
    }
};

// Supplies main with the application object that event processing needs. The moc file is included
// after it because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(SystemTrayTest)
#include "system_tray_test.moc"
