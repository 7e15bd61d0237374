#include "singbox/service/singbox_service_provider.h"

#include "core/async/task_helpers.h"
#include "singbox/service/ffi_singbox_service.h"

namespace zindle {

const Provider<std::shared_ptr<SingboxService>> singboxServiceProvider{
    "singboxServiceProvider", [](Ref&) -> std::shared_ptr<SingboxService> {
        auto service = std::make_shared<FFISingboxService>();
        // The status port and stream exist before anyone sets the core up or watches it (done at once).
        detached(service->init());
        return service;
    }};

} // namespace zindle
