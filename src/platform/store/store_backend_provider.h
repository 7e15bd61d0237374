#pragma once

#include "core/providers/provider_container.h"
#include "platform/store/store_backend.h"

#include <memory>

namespace zindle::platform {

// The store the app talks to: the registered "store_purchases" service when it is available and is a store,
// otherwise NullStoreBackend. Tests override it with a fake.
extern const Provider<std::shared_ptr<StoreBackend>> storeBackendProvider;

} // namespace zindle::platform
