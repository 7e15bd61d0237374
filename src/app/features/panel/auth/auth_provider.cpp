/*
 * Holds the signed-in flag, which starts false, and reads the stored token, treating an empty one
 * as absent.
 */
#include "features/panel/auth/auth_provider.h"

#include "core/preferences/secure_store.h"

namespace zindle {

const StateProvider<bool> authProvider{"authProvider", [](Ref&) { return false; }};

std::optional<QString> getToken(const SecureStore& store)
{
    auto token = store.read(QStringLiteral("auth_token"));
    if (token && token->isEmpty())
        return std::nullopt;
    return token;
}

} // namespace zindle
