#pragma once

#include "core/providers/provider_container.h"
#include "features/panel/notifier/screen_handle.h"

namespace zindle {

// The handle of a shown screen: messages go to the app's message area (messageAreaProvider), navigation
// through the app's router, both only while alive holds.
[[nodiscard]] ScreenHandle shownScreen(ProviderContainer& container, LifetimeToken alive);

} // namespace zindle
