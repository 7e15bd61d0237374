/*
 * Defines the two sign-in states and the step that raises the counter.
 */
#include "features/panel/notifier/auth_provider.h"

namespace zindle {

const StateProvider<bool> authProvider{"authProvider", [](Ref&) { return false; }};

const StateProvider<int> accountStateRevisionProvider{"accountStateRevisionProvider", [](Ref&) { return 0; }};

void raiseAccountStateRevision(ProviderContainer& container)
{
    // Reads and then writes; the first call on a fresh container turns 0 into 1.
    container.setState(accountStateRevisionProvider, container.read(accountStateRevisionProvider) + 1);
}

} // namespace zindle
