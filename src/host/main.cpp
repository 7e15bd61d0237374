#include "host_application.h"
#include "main_prod.h"
#include "platform/registry/platform_registry.h"
#include "platform/window/app_lifecycle.h"

int main(int argc, char** argv)
{
    zindle::host::HostApplication app(argc, argv);
    app.createMainWindow();
    zindle::platform::AppLifecycle::instance().watchTerminationSignals();
    zindle::platform::AppLifecycle::instance().watchSession();
    zindle::platform::requestNotificationAuthorization();
    zindle::runMain();
    return app.exec();
}
