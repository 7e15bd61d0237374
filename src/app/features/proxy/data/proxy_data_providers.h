#pragma once

#include "core/providers/provider_container.h"
#include "features/proxy/data/proxy_repository.h"

#include <memory>

namespace zindle {

// Built from the core service; rebuilt when that provider is.
extern const Provider<std::shared_ptr<ProxyRepository>> proxyRepositoryProvider;

} // namespace zindle
