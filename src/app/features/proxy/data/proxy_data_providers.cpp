/*
 * Makes the one repository shared by its readers, and watches the core service so that a new
 * service brings a new repository.
 */
#include "features/proxy/data/proxy_data_providers.h"

#include "singbox/service/singbox_service_provider.h"

namespace zindle {

const Provider<std::shared_ptr<ProxyRepository>> proxyRepositoryProvider{
    "proxyRepositoryProvider", [](Ref& ref) -> std::shared_ptr<ProxyRepository> {
        return std::make_shared<ProxyRepositoryImpl>(ref.watch(singboxServiceProvider));
    }};

} // namespace zindle
