/*
 * Runs the app's startup in order: a launch whose link went to a running instance ends with 0
 * before a window is made, and the first one keeps its link as the initial link, prepares window
 * and watchers, then starts the app and the event loop.
 */
#include "host_application.h"
#include "main_prod.h"
#include "platform/registry/platform_registry.h"
#include "platform/single_instance/single_instance.h"
#include "platform/url_scheme/url_scheme_service.h"
#include "platform/window/app_lifecycle.h"

int main(int argc, char** argv)
{
    zindle::host::HostApplication app(argc, argv);
    // Before any window: a second launch hands its link to the running instance and ends.
    const QString launchLink = zindle::platform::launchLinkFrom(app.arguments());
    // Lives on the stack until exec() returns, and is destroyed before app.
    zindle::platform::SingleInstance instance;
    if (instance.forwardOrListen(launchLink))
        return 0;
    zindle::platform::processUrlSchemeService()->setInitialLink(launchLink);

    app.createMainWindow();
    zindle::platform::AppLifecycle::instance().watchTerminationSignals();
    zindle::platform::AppLifecycle::instance().watchSession();
    app.takeLaterLaunches(instance);
    zindle::platform::requestNotificationAuthorization();
    zindle::runMain();
    return app.exec();
}
