#pragma once

#include "core/providers/provider_container.h"

#include <QString>
#include <optional>

namespace zindle {

class SecureStore;

// True while the user is signed in; false at start.
extern const StateProvider<bool> authProvider;

// The remembered sign-in: the name in the preferences, the password in the secure store.
inline const QString savedUsernameKey = QStringLiteral("saved_username");
inline const QString savedPasswordKey = QStringLiteral("saved_password");

// The stored panel token ("auth_token"), or none when signed out.
[[nodiscard]] std::optional<QString> getToken(const SecureStore& store);

} // namespace zindle
