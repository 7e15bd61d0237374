// Zindle at rest and over time, in this process against the panel of ZINDLE_PANEL_URL, started in the home of
// a returning user (signed in with Remember Me, the demo subscription active): measures the share of a core
// the home page takes over 30 s with nothing changing (not connected, then connected), and resident memory
// after rounds of use: each round changes pages, opens and closes sheets and connects and disconnects. Prints
// one line per figure for the start-up benchmark.
#include "core/async/task_helpers.h"
#include "features/window/notifier/window_notifier.h"
#include "fixtures/app_screen_driver.h"
#include "host_application.h"
#include "main_prod.h"
#include "resident_memory.h"

#include <QEventLoop>
#include <QTimer>
#include <cstdio>
#include <sys/resource.h>

using namespace zindle;
using namespace zindle::test::screen;

namespace {

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double residentMb()
{
    return bench::residentMb(QStringLiteral("/proc/self/status"));
}

// The share of one core this process used over the period, in per cent, the event loop running. A plain event
// loop, not QTest::qWait: that one wakes every 10 ms, which alone cost several per cent of a core.
double idleLoad(int seconds)
{
    const double before = cpuSeconds();
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    return (cpuSeconds() - before) * 100.0 / seconds;
}

bool go(QQuickView* view, const QString& call, const QString& shownName)
{
    return evaluate(view, call) && waitShown(view, shownName) != nullptr;
}

// One round of use; the name of the step that failed, or nothing.
QString round(QQuickView* view)
{
    if (!go(view, QStringLiteral("AppRouter.go('/settings')"), QStringLiteral("localeTile")))
        return QStringLiteral("settings page");
    if (!go(view, QStringLiteral("AppRouter.go('/about')"), QStringLiteral("versionLine")))
        return QStringLiteral("about page");
    if (!go(view, QStringLiteral("AppRouter.go('/')"), QStringLiteral("powerButton")))
        return QStringLiteral("home page");
    if (!go(view, QStringLiteral("AppRouter.push('/proxies')"), QStringLiteral("sortButton")))
        return QStringLiteral("proxies page");
    if (!go(view, QStringLiteral("AppRouter.dismiss()"), QStringLiteral("powerButton")))
        return QStringLiteral("back from the proxies page");
    if (!go(view, QStringLiteral("AppRouter.push('/profiles')"), QStringLiteral("profilesBody")))
        return QStringLiteral("profiles sheet");
    if (!evaluate(view, QStringLiteral("AppRouter.dismiss()"))
        || !QTest::qWaitFor([&] { return !shown(view, QStringLiteral("profilesBody")); }, kShortWait))
        return QStringLiteral("closing the profiles sheet");
    if (!togglePower(view, QStringLiteral("Secure Connection")))
        return QStringLiteral("connect");
    if (!pickNode(view, QStringLiteral("Direct")))
        return QStringLiteral("node sheet");
    if (!togglePower(view, QStringLiteral("Not Connected")))
        return QStringLiteral("disconnect");
    return {};
}

// Ends the app as the user does; its exit code.
int quit(host::HostApplication& app)
{
    QTimer::singleShot(0, &app,
                       [] { detached(processContainer()->notifier(windowNotifierProvider).quit()); });
    return QCoreApplication::exec();
}

} // namespace

// Usage: startup_soak [rounds, default 100 | idle: the first row at rest alone, against a panel with one
// notice]
int main(int argc, char** argv)
{
    host::HostApplication app(argc, argv);
    const bool idleOnly = argc > 1 && QByteArray(argv[1]) == "idle";
    const int rounds = argc > 1 && !idleOnly ? std::max(20, QByteArray(argv[1]).toInt()) : 100;
    QQuickView* view = app.createMainWindow();
    runMain();
    if (!waitHome(view, kLongWait)) {
        std::fputs("startup_soak: the home page did not show\n", stderr);
        return 1;
    }
    // Settled: the notices, the subscription's figures and the server card have arrived.
    QTest::qWait(5000);
    std::printf("idle not connected%s: %.2f %% of a core\n", idleOnly ? ", one notice" : "", idleLoad(30));
    std::fflush(stdout);
    if (idleOnly)
        return quit(app);
    if (!togglePower(view, QStringLiteral("Secure Connection"))) {
        std::fputs("startup_soak: connect failed\n", stderr);
        return 1;
    }
    QTest::qWait(5000);
    std::printf("idle connected: %.2f %% of a core\n", idleLoad(30));
    std::fflush(stdout);
    if (!togglePower(view, QStringLiteral("Not Connected"))) {
        std::fputs("startup_soak: disconnect failed\n", stderr);
        return 1;
    }
    for (int i = 1; i <= rounds; ++i) {
        if (const QString failed = round(view); !failed.isEmpty()) {
            std::fprintf(stderr, "startup_soak: round %d: %s (status \"%s\", failure \"%s\")\n", i,
                         qPrintable(failed), qPrintable(textOf(view, QStringLiteral("statusText"))),
                         qPrintable(textOf(view, QStringLiteral("failureMessage"))));
            return 1;
        }
        if (i == 10 || i == rounds) {
            // What the rounds left for later (deferred deletes, released pages) is gone before the reading.
            QTest::qWait(2000);
            std::printf("resident after round %d: %.1f MiB\n", i, residentMb());
            std::fflush(stdout);
        }
    }
    return quit(app);
}
