/*
 * Chooses the system proxy backend at compile time and offers it through a provider.
 */
#include "features/system_proxy/data/system_proxy_provider.h"

#include "platform/system_proxy/linux_system_proxy.h"
#include "platform/system_proxy/macos_system_proxy.h"

namespace zindle {

std::shared_ptr<platform::SystemProxyBackend> makePlatformSystemProxy()
{
#ifdef Q_OS_MACOS
    return std::make_shared<platform::MacOsSystemProxy>();
#else
    // Any platform other than macOS gets this one.
    return std::make_shared<platform::LinuxSystemProxy>();
#endif
}

// The lambda watches nothing, so no other provider's change replaces the backend.
const Provider<std::shared_ptr<platform::SystemProxyBackend>> systemProxyBackendProvider{
    "systemProxyBackendProvider",
    [](Ref&) -> std::shared_ptr<platform::SystemProxyBackend> { return makePlatformSystemProxy(); }};

} // namespace zindle
