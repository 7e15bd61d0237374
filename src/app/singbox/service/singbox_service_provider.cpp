#include "singbox/service/singbox_service_provider.h"

#include "singbox/service/ffi_singbox_service.h"

namespace zindle {

const Provider<std::shared_ptr<SingboxService>> singboxServiceProvider{
    "singboxServiceProvider",
    [](Ref&) -> std::shared_ptr<SingboxService> { return std::make_shared<FFISingboxService>(); }};

} // namespace zindle
