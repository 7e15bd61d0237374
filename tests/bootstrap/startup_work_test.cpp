#include "bootstrap/bootstrap.h"
#include "bootstrap/fatal_error_window.h"
#include "bootstrap/sign_in_decision.h"
#include "bootstrap/sign_in_test_bed.h"
#include "bootstrap/startup_work.h"
#include "core/async/task_helpers.h"
#include "core/directories/app_directories.h"
#include "core/logger/logger_controller.h"
#include "core/preferences/preferences_provider.h"
#include "features/panel/data/panel_credentials.h"
#include "features/panel/notifier/auth_provider.h"
#include "features/system_proxy/data/system_proxy_provider.h"
#include "features/system_tray/notifier/system_tray_notifier.h"
#include "features/window/notifier/window_notifier.h"
#include "fixtures/fake_secret_backend.h"
#include "fixtures/fake_singbox_service.h"
#include "fixtures/recording_window_control.h"
#include "main_prod.h"
#include "panel/panel_test_support.h"
#include "singbox/service/singbox_service_provider.h"
#include "utils/device_id_manager.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

using namespace zindle;
using namespace zindle::test;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

const QString guestPath = QStringLiteral("/api/v1/guest/device/auth");

// A desktop whose proxy settings are never touched; with hang set, every call waits for ever.
// A core that reports itself stopped, as the real one does at once: the tray step reads the connection state.
class StoppedCoreService : public FakeSingboxService
{
public:
    Broadcast<SingboxStatus> watchStatus() override
    {
        return Broadcast<SingboxStatus>(Replay::Latest, SingboxStatus::stopped());
    }
};

class QuietProxyBackend : public platform::SystemProxyBackend
{
public:
    explicit QuietProxyBackend(bool hang)
        : m_hang(hang)
    { }
    QCoro::Task<bool> clear(int) override { co_return false; }
    QCoro::Task<bool> clearDangling(QSet<int>) override
    {
        if (m_hang)
            co_await sleep(std::chrono::hours(24));
        co_return false;
    }

private:
    bool m_hang;
};

QCoro::Task<> runAndMark(BootstrapFrame frame, bool* done)
{
    co_await runEntry(std::move(frame));
    *done = true;
}

// What the app writes to the console while alive (the log's console printer among it), one record a line as
// "<logger> <L>: <message>" (L the level's first letter); continuation lines as written. The log file is
// no witness: the log repository starts it afresh halfway through start-up.
class ConsoleCapture
{
public:
    ConsoleCapture()
    {
        std::fflush(stdout);
        m_saved = ::dup(STDOUT_FILENO);
        const int fd = ::open(QFile::encodeName(m_dir.filePath(QStringLiteral("console"))).constData(),
                              O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, STDOUT_FILENO);
        ::close(fd);
    }
    ~ConsoleCapture()
    {
        std::fflush(stdout);
        ::dup2(m_saved, STDOUT_FILENO);
        ::close(m_saved);
        // The test's own failure report went to the file too.
        if (QTest::currentTestFailed()) {
            QFile file(m_dir.filePath(QStringLiteral("console")));
            if (file.open(QIODevice::ReadOnly)) {
                const QByteArray text = file.readAll();
                std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
                std::fflush(stdout);
            }
        }
    }
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;

    [[nodiscard]] QStringList lines() const
    {
        std::fflush(stdout);
        QFile file(m_dir.filePath(QStringLiteral("console")));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        static const QRegularExpression record(
            QStringLiteral("^\\S+ \\[([A-Z])[A-Z]*\\] +\\[([^\\]]+)\\] (.*)$"));
        QStringList out;
        for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts)) {
            const auto m = record.match(line);
            out << (m.hasMatch() ? m.captured(2) + u' ' + m.captured(1) + QStringLiteral(": ") + m.captured(3)
                                 : line);
        }
        return out;
    }

private:
    QTemporaryDir m_dir;
    int m_saved = -1;
};

// The step names in the order their "initializing" lines were logged.
QStringList startedSteps(const QStringList& lines)
{
    static const QString prefix = QStringLiteral("bootstrap I: initializing [");
    QStringList steps;
    for (const QString& line : lines)
        if (line.startsWith(prefix) && line.endsWith(u']'))
            steps << line.mid(prefix.size(), line.size() - prefix.size() - 1);
    return steps;
}

const QStringList allSteps{
    "directories",        "app info",           "preferences",     "preferences migration",
    "window controller",  "auto start service", "logs repository", "logger controller",
    "stale system proxy", "profile repository", "active profile",  "deep link service",
    "sing-box",           "system tray"};

} // namespace

// Whole start-ups of the app's own start-up work: the real services, with fakes only for what the machine
// lacks (window, desktop proxy settings, tray host, secret store, proxy core) and a fake panel.
class StartupWorkTest
    : public QObject
    , public SignInTestBed
{
    Q_OBJECT

    // Kept for the life of the process: the container of a start-up lives until the next one.
    std::vector<std::unique_ptr<RecordingWindowControl>> windows;
    RecordingWindowControl* window = nullptr;
    bool trayHost = true;
    bool hangingProxy = false;
    QStringList mounts;
    QStringList fatal;
    bool done = false;

    BootstrapFrame frame()
    {
        return BootstrapFrame{
            .initLogging = [] { LoggerController::preInit(); },
            .startupWork = [](ProviderContainer& c) { return runStartupWork(c); },
            .mountRoot =
                [this](ProviderContainer& c) {
                    mounts << (c.read(signInDecidedProvider) ? QStringLiteral("decided")
                                                             : QStringLiteral("deciding"));
                    noteRootViewShown(c);
                },
            .showFatalError =
                [this](const QString& text) {
                    fatal << text;
                    FatalErrorWindow::show(text);
                },
            .overrides = {
                overrideWith(sharedPreferencesProvider, env->prefs),
                overrideWith(secureStoreProvider, secure),
                windowControlProvider.overrideWithValue(static_cast<platform::WindowControl*>(window)),
                systemProxyBackendProvider.overrideWithValue(
                    std::shared_ptr<platform::SystemProxyBackend>(std::make_shared<QuietProxyBackend>(hangingProxy))),
                singboxServiceProvider.overrideWithValue(
                    std::shared_ptr<SingboxService>(std::make_shared<StoppedCoreService>())),
                trayHostAvailableProvider.overrideWithValue(trayHost),
            }};
    }

    void start() { detached(runAndMark(frame(), &done)); }

private Q_SLOTS:
    void init()
    {
        setUpSignIn();
        // Debug lines to the end of start-up.
        await(env->prefs->setBool(QStringLiteral("debug_mode"), true));
        windows.push_back(std::make_unique<RecordingWindowControl>());
        window = windows.back().get();
        trayHost = true;
        hangingProxy = false;
        mounts.clear();
        fatal.clear();
        done = false;
    }
    void cleanup()
    {
        // Nothing of this start-up's panel requests (with their retries) may wait on into the next test's
        // time: two minutes of virtual time end them all.
        for (int i = 0; i < 12; ++i) {
            env->time->advance(10s);
            QTest::qWait(5);
        }
        QVERIFY(!processContainer() || processContainer()->read(signInDecidedProvider));
        tearDownSignIn();
    }

    // Fourteen steps in order, the app summary after the proxy repair, then the total and the mount. The
    // panel never answers: the first window does not wait for it.
    void fullStartRunsEveryStepInOrder()
    {
        ConsoleCapture console;
        panel->script("POST", guestPath, PanelAnswer::silent());
        start();
        QTRY_VERIFY(done);
        const QStringList lines = console.lines();
        const QString all = lines.join('\n');
        QCOMPARE(startedSteps(lines), allSteps);
        // Each step ended once; the debug flag read after the preference steps keeps debug lines to the end.
        for (const QString& step : allSteps) {
            const QRegularExpression ended(u"^bootstrap D: \\["_s + QRegularExpression::escape(step)
                                           + u"\\] initialized in \\d+ms$"_s);
            QVERIFY2(lines.filter(ended).size() == 1, qPrintable(step + u'\n' + all));
        }
        QVERIFY2(lines.filter("error initializing").isEmpty(), qPrintable(all));
        const auto total = lines.indexOf(QRegularExpression("^bootstrap I: bootstrap took \\[\\d+ms\\]$"));
        QVERIFY2(total > lines.indexOf("bootstrap I: initializing [system tray]"), qPrintable(all));
        // The app summary right after the repair, before the profiles.
        const auto repaired = lines.indexOf("bootstrap I: initializing [stale system proxy]");
        const auto profiles = lines.indexOf("bootstrap I: initializing [profile repository]");
        const auto summary
            = lines.indexOf(QRegularExpression("^bootstrap I: \\S+ v\\S+ \\(.*\\) \\[prod\\]$"));
        QVERIFY2(summary > repaired && summary < profiles, qPrintable(all));
        // The silent-start line right after the window is set up, which opens without focus.
        const auto silent = lines.indexOf("bootstrap D: silent start [Disabled]");
        QVERIFY2(silent > lines.indexOf("bootstrap I: initializing [window controller]"), qPrintable(all));
        QVERIFY(silent < lines.indexOf("bootstrap I: initializing [auto start service]"));
        QVERIFY(window->calls.contains("show"));
        QVERIFY(!window->calls.contains("focus"));

        // Mounted once, while the decision still waits for the panel.
        QCOMPARE(mounts, QStringList{"deciding"});
        QVERIFY(fatal.isEmpty());
        env->time->advance(10s);
        QTRY_VERIFY(processContainer()->read(signInDecidedProvider));
        QCOMPARE(processContainer()->read(authProvider), false);
    }

    // A safe step whose service hangs ends at its time-out in virtual time; the next step starts at once.
    void hangingSafeStepEndsAtItsTimeOut()
    {
        ConsoleCapture console;
        hangingProxy = true;
        start();
        QTRY_VERIFY(startedSteps(console.lines()).contains("stale system proxy"));
        QTest::qWait(50);
        env->time->advance(4999ms);
        QTest::qWait(50);
        QVERIFY(!startedSteps(console.lines()).contains("profile repository"));
        env->time->advance(1ms);
        // No more time passes: the rest of start-up runs on.
        QTRY_VERIFY(done);
        const QStringList lines = console.lines();
        QCOMPARE(startedSteps(lines), allSteps);
        QVERIFY2(lines.contains("bootstrap E: [stale system proxy] error initializing")
                     || lines.contains("system-proxy-repair W: could not repair stale system proxy"),
                 qPrintable(lines.join('\n')));
        QCOMPARE(mounts.size(), 1);
        QVERIFY(fatal.isEmpty());
    }

    // A plain step that fails ends start-up: no later step, no mount, the fatal-error window with its text.
    void failingPlainStepShowsTheFatalErrorWindow()
    {
        ConsoleCapture console;
        window->failInitialise = true;
        start();
        QTRY_VERIFY(done);
        const QStringList lines = console.lines();
        QCOMPARE(startedSteps(lines), allSteps.mid(0, allSteps.indexOf("window controller") + 1));
        QVERIFY2(lines.contains("bootstrap E: [window controller] error initializing"),
                 qPrintable(lines.join('\n')));
        QVERIFY(lines.filter("bootstrap took").isEmpty());
        QVERIFY(mounts.isEmpty());
        QCOMPARE(fatal, QStringList{"window service failed"});
        QMessageBox* box = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "fatalErrorWindow" && w->isVisible())
                box = qobject_cast<QMessageBox*>(w);
        QVERIFY(box);
        QCOMPARE(box->informativeText(), QStringLiteral("window service failed"));
        delete box;
    }

    // A migration that fails clears the store and the secrets before the decision starts, so the guest
    // session the decision stores is still there at the end.
    void failedMigrationKeepsTheGuestSession()
    {
        ConsoleCapture console;
        await(env->prefs->setString(QStringLiteral("ipv6-mode"), QStringLiteral("enable")));
        await(env->prefs->setInt(QStringLiteral("service-mode"), 2));
        await(storeToken(QStringLiteral("from-before")));
        // The panel address is known already: the decision would reach the stored token at once.
        HttpService::baseUrl = panel->baseUrl();
        start();
        QTRY_VERIFY(done);
        runUntil([] { return processContainer()->read(signInDecidedProvider); });
        const QStringList lines = console.lines();
        QVERIFY2(lines.contains("bootstrap E: preferences migration failed"), qPrintable(lines.join('\n')));
        QVERIFY(lines.contains("bootstrap I: clearing preferences"));
        QVERIFY(!env->prefs->containsKey(QStringLiteral("ipv6-mode")));
        // The token from before was gone when the decision looked.
        QCOMPARE(panel->countOf("GET", QStringLiteral("/api/v1/user/getSubscribe")), 0);
        QCOMPARE(panel->countOf("POST", guestPath), 1);
        QCOMPARE(processContainer()->read(authProvider), true);
        // In the secret backend itself, not only in memory.
        QVERIFY(backend->values.values().contains(QStringLiteral("A-1")));
        QVERIFY(backend->values.values().contains(QStringLiteral("T-1")));
        QCOMPARE(await(getToken()), std::optional(QStringLiteral("A-1")));
        QCOMPARE(await(getSubscriptionToken()), std::optional(QStringLiteral("T-1")));
    }

    // Silent start hides the window only when a tray icon can bring it back.
    void silentStart_data()
    {
        QTest::addColumn<bool>("silent");
        QTest::addColumn<bool>("tray");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<bool>("warned");
        QTest::newRow("silent with a tray host") << true << true << false << false;
        QTest::newRow("silent without a tray host") << true << false << true << true;
        QTest::newRow("not silent, no tray host") << false << false << true << false;
    }
    void silentStart()
    {
        QFETCH(bool, silent);
        QFETCH(bool, tray);
        QFETCH(bool, shown);
        QFETCH(bool, warned);
        await(env->prefs->setBool(QStringLiteral("silent_start"), silent));
        trayHost = tray;
        ConsoleCapture console;
        start();
        QTRY_VERIFY(done);
        QCOMPARE(mounts.size(), 1);
        QCOMPARE(window->calls.contains("show"), shown);
        QVERIFY(!window->calls.contains("focus"));
        const QStringList lines = console.lines();
        QCOMPARE(
            lines.contains("bootstrap W: silent start, but the desktop has no tray host: showing the window"),
            warned);
        QCOMPARE(lines.contains("bootstrap D: silent start, remain hidden accessible via tray"),
                 silent && tray);
    }
};

int main(int argc, char** argv)
{
    // The app's folders, database and log file in a home of their own.
    QTemporaryDir home;
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        qputenv(name, home.path().toUtf8() + '/' + name);
    QApplication app(argc, argv);
    StartupWorkTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "startup_work_test.moc"
