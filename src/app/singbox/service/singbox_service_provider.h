#pragma once

#include "core/providers/provider_container.h"
#include "singbox/service/singbox_service.h"

#include <memory>

namespace zindle {

// The one core service of the process, made on first read.
extern const Provider<std::shared_ptr<SingboxService>> singboxServiceProvider;

} // namespace zindle
