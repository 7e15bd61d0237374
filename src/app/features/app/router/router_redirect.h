#pragma once

#include "core/providers/provider_container.h"
#include "core/router/route_table.h"

#include <QString>
#include <optional>

namespace zindle {

// Keeps every page behind a sign-in or remembered credentials, by the location's path alone: the sign-in
// pages ("/login", "/register", "/forget-password") go to "/" when signed in or remembered; any other path
// goes to "/login" when neither. authProvider is read without subscribing. Stores that cannot be read count
// the remembered credentials as absent, with a warning; the navigation goes ahead.
[[nodiscard]] std::optional<QString> routerRedirect(ProviderContainer& container, const RouteMatch& state);

} // namespace zindle
