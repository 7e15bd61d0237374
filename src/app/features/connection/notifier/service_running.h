#pragma once

#include "core/providers/provider_container.h"

namespace zindle {

// True while the connection to the core is established. Nothing connects yet, so it stays false.
extern const FutureProvider<bool> serviceRunningProvider;

} // namespace zindle
