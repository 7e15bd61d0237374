#include "features/app/router/sign_in_decided_provider.h"

namespace zindle {

// True without a start-up run (the start-up work lowers it while it decides).
const StateProvider<bool> signInDecidedProvider{"signInDecidedProvider", [](Ref&) { return true; }};

} // namespace zindle
