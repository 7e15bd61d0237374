#pragma once

#include "core/providers/provider_container.h"

namespace zindle {

// True while the user counts as signed in to the panel; false at start. Kept for the life of the container.
extern const StateProvider<bool> authProvider;

// Raised by 1 whenever the signed-in account changes (sign-in, logout, device sign-in, credential wipe), so
// that account-bound views reload; 0 at start. Kept for the life of the container.
extern const StateProvider<int> accountStateRevisionProvider;

// Adds 1 to accountStateRevisionProvider.
void raiseAccountStateRevision(ProviderContainer& container);

} // namespace zindle
