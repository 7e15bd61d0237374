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
    zindle::platform::SingleInstance instance;
    if (instance.forwardOrListen(launchLink))
        return 0;
    const auto urlSchemes = zindle::platform::processUrlSchemeService();
    urlSchemes->setInitialLink(launchLink);

    app.createMainWindow();
    zindle::platform::AppLifecycle::instance().watchTerminationSignals();
    zindle::platform::AppLifecycle::instance().watchSession();
    QObject::connect(&instance, &zindle::platform::SingleInstance::messageReceived, &app,
                     [urlSchemes](const QString& message) {
                         zindle::openWindowWithFocus();
                         if (zindle::platform::isClaimedLink(message))
                             urlSchemes->deliver(message);
                     });
    zindle::platform::requestNotificationAuthorization();
    zindle::runMain();
    return app.exec();
}
