/*
 * Decides from the path and two sign-in facts whether a navigation is sent elsewhere. The two
 * redirects have opposite conditions, so with unchanged state neither target is redirected again:
 * "/login" leads to "/" only when signed in or remembered, and "/" then stays.
 */
#include "features/app/router/router_redirect.h"

#include "core/logger/logger.h"
#include "core/preferences/preferences_provider.h"
#include "features/panel/data/panel_credentials.h"
#include "features/panel/notifier/auth_provider.h"

namespace zindle {

namespace {

Logger& routerRedirectLog()
{
    return Logger::get(QStringLiteral("routerRedirect"));
}

bool hasRememberedCredentials(ProviderContainer& container)
{
    try {
        return hasSavedCredentials(*container.read(sharedPreferencesProvider),
                                   *container.read(secureStoreProvider));
    } catch (...) {
        routerRedirectLog().warning(QStringLiteral("remembered credentials unreadable, counted as absent"),
                                    ErrorInfo::current());
        return false;
    }
}

bool isSignInPath(const QString& path)
{
    return path == u"/login" || path == u"/register" || path == u"/forget-password";
}

} // namespace

std::optional<QString> routerRedirect(ProviderContainer& container, const RouteMatch& state)
{
    const bool remembered = hasRememberedCredentials(container);
    bool signedIn = false;
    // If the read throws, signedIn stays false and the remembered credentials alone decide.
    try {
        signedIn = container.read(authProvider);
    } catch (...) {
        routerRedirectLog().warning(QStringLiteral("sign-in state unreadable, counted as signed out"),
                                    ErrorInfo::current());
    }
    const QString& path = state.path;
    if (isSignInPath(path))
        return signedIn || remembered ? std::optional(QStringLiteral("/")) : std::nullopt;
    // A path such as "/login/x" is no sign-in page to isSignInPath(), yet it stays open when
    // signed out, and being signed in does not send it to "/".
    const bool belowSignIn
        = path.startsWith(u"/login") || path.startsWith(u"/register") || path.startsWith(u"/forget-password");
    if (!signedIn && !remembered && !belowSignIn)
        return QStringLiteral("/login");
    return std::nullopt;
}

} // namespace zindle
