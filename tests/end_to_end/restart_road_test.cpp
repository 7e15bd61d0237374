// Restarts of the real app under CPU load, the way a user meets them at every start: the screen a start ends
// on follows what is stored (a remembered sign-in, a valid token, nothing), never the timing. Each start is
// the whole app in a child process of this program (app_child.h), against the demo panel, which lives in this
// process, while a busy loop runs on every core. Refuses to run outside scripts/run-in-private-desktop.sh (it
// empties the app's folders and secrets in the home it runs in).
#include "app_child.h"
#include "core/preferences/keychain_secret_backend.h"
#include "core/preferences/preferences_store.h"
#include "core/preferences/secure_store.h"
#include "demo_panel.h"
#include "features/panel/data/panel_credentials.h"
#include "fixtures/app_screen_driver.h"
#include "fixtures/await.h"
#include "fixtures/test_places.h"
#include "platform/package_info/package_info.h"

#include <QDir>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QTest>
#include <algorithm>
#include <memory>
#include <sched.h>
#include <thread>
#include <vector>

using namespace zindle;
using namespace zindle::test;
using namespace zindle::test::screen;

namespace {

// The cores this process may run on (fewer than the machine's under taskset or a container's cpuset).
unsigned usableCores()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return unsigned(CPU_COUNT(&set));
    return std::thread::hardware_concurrency();
}

// A busy loop on every core the app may use, for as long as it lives.
class CpuLoad
{
public:
    CpuLoad()
    {
        const unsigned cores = std::max(2u, usableCores());
        for (unsigned i = 0; i < cores; ++i)
            m_threads.emplace_back([](std::stop_token stop) {
                volatile double sink = 1.0;
                while (!stop.stop_requested())
                    for (int n = 0; n < 100'000; ++n)
                        sink = sink * 1.000001 + 1e-9;
            });
    }

private:
    std::vector<std::jthread> m_threads;
};

} // namespace

class RestartRoadTest : public QObject
{
    Q_OBJECT

    static constexpr int freshStarts = 3;
    static constexpr int unrememberedRestarts = 3;
    static constexpr int rememberedRestarts = 20;

    std::unique_ptr<demo::DemoPanel> m_demo;
    std::unique_ptr<CpuLoad> m_load;
    Ports m_ports;
    QList<qint64> m_times;

    // A new installation: no preferences, data or secrets of the app in this home. The ports of this run
    // stay, so that the core meets no port of another test, and the service mode is "proxy": the desktop's
    // proxy setting is the main road's.
    void forgetEverything()
    {
        for (const auto location : {QStandardPaths::AppConfigLocation, QStandardPaths::AppDataLocation})
            QDir(QStandardPaths::writableLocation(location)).removeRecursively();
        SecureStore secrets(std::make_shared<KeychainSecretBackend>(platform::PackageInfo::appName()));
        await(secrets.load());
        QVERIFY(!secrets.isMemoryOnly());
        QVERIFY(await(secrets.clear()));
        QVERIFY(writePreferences(m_ports, false));
    }

    // A start watched from its first frame, ended with SIGTERM once its page has settled (and, on home, the
    // app connected and disconnected). True when it showed page and nothing else on the way, ended with
    // status 0 and its QML reported nothing; otherwise the end of its log goes to the test's output.
    bool startAndEnd(int run, const QString& page)
    {
        QElapsedTimer clock;
        clock.start();
        AppChild app(QStringLiteral("watch"));
        const QString settled = app.nextLine(kLongWait * 3);
        const qint64 ms = clock.elapsed();
        const QString frames = app.nextLine(kShortWait);
        const QString road = settled == u"page home" ? app.nextLine(kLongWait * 2) : QString();
        const int exit = app.terminate(kLongWait);
        m_times << ms;
        qInfo("start %d: %s after %lld ms, %s%s exit %d after %lld ms", run, qPrintable(settled), ms,
              qPrintable(frames), qPrintable(road.isEmpty() ? QString() : QStringLiteral(", ") + road), exit,
              clock.elapsed());
        const QStringList qmlProblems = app.qmlProblems();
        const bool expected = settled == QStringLiteral("page ") + page
            && frames == QStringLiteral("frames splash ") + page && exit == 0
            && (page != u"home" || road == u"connected and disconnected") && qmlProblems.isEmpty();
        if (!qmlProblems.isEmpty())
            qInfo().noquote() << "its QML problems:\n" << qmlProblems.join(u'\n');
        if (!expected)
            qInfo().noquote() << "the end of its log:\n" << app.outputTail();
        return expected;
    }

    // Signs in on a new installation, connects and disconnects, and ends the app with SIGTERM.
    void signInOnce(bool rememberMe)
    {
        forgetEverything();
        AppChild app(rememberMe ? QStringLiteral("sign-in") : QStringLiteral("sign-in-unremembered"));
        QCOMPARE(app.nextLine(kLongWait * 4), QStringLiteral("signed in"));
        QCOMPARE(app.terminate(kLongWait), 0);
        QVERIFY2(app.qmlProblems().isEmpty(), qPrintable(app.qmlProblems().join(u'\n')));
        // What the box showed is what was stored.
        const auto prefs
            = PreferencesStore::open(QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation))
                                         .filePath(QStringLiteral("preferences.json")));
        QCOMPARE(prefs->getBool(isRememberMeKey), std::optional(rememberMe));
        QCOMPARE(prefs->containsKey(savedUsernameKey), rememberMe);
    }

private slots:
    void initTestCase()
    {
        const QByteArray home = qgetenv("ZINDLE_PRIVATE_DESKTOP_SESSION");
        if (home.isEmpty() || qgetenv("HOME") != home || qgetenv("DBUS_SESSION_BUS_ADDRESS").isEmpty())
            qFatal("run this test through scripts/run-in-private-desktop.sh");
        m_demo = std::make_unique<demo::DemoPanel>();
        QString error;
        QVERIFY2(m_demo->start(0, &error), qPrintable(error));
        qputenv("ZINDLE_PANEL_URL", m_demo->baseUrl().toUtf8());
        qputenv("ZINDLE_TEST_EMAIL", m_demo->email().toUtf8());
        qputenv("ZINDLE_TEST_PASSWORD", m_demo->password().toUtf8());
        m_ports = {freeLoopbackPort(), freeLoopbackPort()};
        m_load = std::make_unique<CpuLoad>();
    }

    void cleanupTestCase()
    {
        m_load.reset();
        std::sort(m_times.begin(), m_times.end());
        if (!m_times.isEmpty())
            qInfo("%lld starts under load: %lld ms to the settled page at the median, %lld ms at most",
                  qint64(m_times.size()), m_times[m_times.size() / 2], m_times.last());
    }

    // The demo panel gives no guest session: every new installation opens on the sign-in page, and nothing
    // else is drawn on the way.
    void newInstallationsOpenOnTheSignInPage()
    {
        m_demo->panel().clearLog();
        for (int run = 1; run <= freshStarts; ++run) {
            forgetEverything();
            QVERIFY(startAndEnd(run, QStringLiteral("login")));
        }
        QCOMPARE(m_demo->panel().countOf("POST", QStringLiteral("/api/v1/guest/device/auth")), freshStarts);
    }

    // Remember Me off keeps no password, but the panel's token stays valid: every restart is signed in by
    // it and opens on home.
    void validTokenWithoutRememberMeOpensOnHome()
    {
        signInOnce(false);
        m_demo->panel().clearLog();
        for (int run = 1; run <= unrememberedRestarts; ++run)
            QVERIFY(startAndEnd(run, QStringLiteral("home")));
        QCOMPARE(m_demo->panel().countOf("POST", QStringLiteral("/api/v1/passport/auth/login")), 0);
    }

    // The everyday road: signed in with Remember Me, connect, disconnect, SIGTERM, start again. Home every
    // time, and never the sign-in page on the way.
    void rememberedSignInOpensOnHomeEveryTime()
    {
        signInOnce(true);
        m_demo->panel().clearLog();
        for (int run = 1; run <= rememberedRestarts; ++run)
            QVERIFY(startAndEnd(run, QStringLiteral("home")));
        // The stored token signed every start in: no password was sent again.
        QCOMPARE(m_demo->panel().countOf("POST", QStringLiteral("/api/v1/passport/auth/login")), 0);
    }
};

namespace zindle::test {

int runRestartRoad(int argc, char** argv)
{
    RestartRoadTest test;
    return QTest::qExec(&test, argc, argv);
}

} // namespace zindle::test

#include "restart_road_test.moc"
