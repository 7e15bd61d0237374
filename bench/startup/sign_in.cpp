// Prepares the home of a returning user for the start-up benchmark: runs Zindle in this process against the
// panel of ZINDLE_PANEL_URL, signs in on the sign-in page with Remember Me, waits for the home page with the
// imported subscription, then quits the way every exit does. Exit status 0 when all of that happened.
#include "bootstrap/bootstrap.h"
#include "core/async/task_helpers.h"
#include "features/window/notifier/window_notifier.h"
#include "fixtures/app_screen_driver.h"
#include "host_application.h"
#include "main_prod.h"

#include <QTimer>
#include <cstdio>

using namespace zindle;

// Usage: startup_sign_in <e-mail> <password>
int main(int argc, char** argv)
{
    host::HostApplication app(argc, argv);
    if (argc != 3) {
        std::fputs("usage: startup_sign_in <e-mail> <password>\n", stderr);
        return 2;
    }
    QQuickView* view = app.createMainWindow();
    runMain();
    if (const QString failed
        = test::screen::signIn(view, QString::fromUtf8(argv[1]), QString::fromUtf8(argv[2]));
        !failed.isEmpty()) {
        std::fprintf(stderr, "startup_sign_in: %s\n", qPrintable(failed));
        return 1;
    }
    QTimer::singleShot(0, &app,
                       [] { detached(processContainer()->notifier(windowNotifierProvider).quit()); });
    return QCoreApplication::exec();
}
