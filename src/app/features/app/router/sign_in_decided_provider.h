#pragma once

#include "core/providers/provider_container.h"

namespace zindle {

// False while the start-up sign-in decision is under way. The root view shows a quiet placeholder and makes
// no navigation until it is true, so that the router's redirect sees the decided sign-in state.
extern const StateProvider<bool> signInDecidedProvider;

} // namespace zindle
