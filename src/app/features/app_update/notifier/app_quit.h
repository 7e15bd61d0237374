#pragma once

#include "core/providers/provider_container.h"

#include <functional>

namespace zindle {

// Ends the app through its normal quit path (the application's quit, which runs every about-to-quit step).
// Tests override it with a recorder.
extern const Provider<std::function<void()>> appQuitProvider;

} // namespace zindle
