/*
 * Turns the registry's raw service pointer into the shared_ptr that consumers hold, with a null
 * object as fallback so the result is never null.
 */
#include "platform/store/store_backend_provider.h"

#include "platform/registry/platform_registry.h"

namespace zindle::platform {

const Provider<std::shared_ptr<StoreBackend>> storeBackendProvider{
    "storeBackendProvider", [](Ref&) -> std::shared_ptr<StoreBackend> {
        PlatformService* service = PlatformRegistry::instance().find(QStringLiteral("store_purchases"));
        if (service && service->available())
            if (auto* store = dynamic_cast<StoreBackend*>(service))
                // The registry owns its services for the whole process.
                return std::shared_ptr<StoreBackend>(store, [](StoreBackend*) {});
        // Reached without a service, with an unavailable one, or when the cast fails.
        return std::make_shared<NullStoreBackend>();
    }};

} // namespace zindle::platform
