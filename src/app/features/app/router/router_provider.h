#pragma once

#include "core/providers/provider_container.h"
#include "core/router/router.h"

#include <memory>

namespace zindle {

// The app's router over the route table, with routerRedirect, the analytics observer on the root navigator
// and the RouterListenable as its refresh signal (which leaves the sign-in page alone while its own sign-in
// runs). Made once per RouterListenable; initial location "/".
extern const Provider<std::shared_ptr<Router>> routerProvider;

} // namespace zindle
