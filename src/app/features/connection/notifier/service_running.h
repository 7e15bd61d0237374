#pragma once

#include "core/providers/provider_container.h"

namespace zindle {

// True exactly while the connection is Connected; false in the error state; pending until the core's first
// status. Changes only when being connected changes.
extern const FutureProvider<bool> serviceRunningProvider;

} // namespace zindle
