/*
 * Loads the account and plan name from the user service with the stored token, or gives an empty
 * pair when nobody is signed in.
 */
#include "features/shell/account/user_info_provider.h"

#include "features/panel/data/panel_credentials.h"
#include "features/panel/data/user_service.h"
#include "features/panel/notifier/auth_provider.h"

namespace zindle {

namespace {

QCoro::Task<UserInfoPair> loadSignedInUser()
{
    const std::optional<QString> token = co_await getToken();
    // Without a token no request is sent, and the result equals the signed-out one.
    if (!token)
        co_return UserInfoPair{};
    UserService users;
    const UserInfo user = co_await users.fetchUserInfo(*token);
    co_return UserInfoPair{AccountInfo{.email = user.email, .expiredAt = user.expiredAt},
                           user.plan ? std::optional(user.plan->name) : std::nullopt};
}

} // namespace

// Reloads on every sign-in, sign-out and account change; signed out, there is no user.
const FutureProvider<UserInfoPair> userInfoProvider{
    "userInfoProvider", [](Ref ref) -> QCoro::Task<UserInfoPair> {
        const bool signedIn = ref.watch(authProvider);
        // Watched only for its changes; the value is not used. It stands before the branch so that
        // both outcomes depend on it.
        ref.watch(accountStateRevisionProvider);
        if (!signedIn)
            return []() -> QCoro::Task<UserInfoPair> { co_return UserInfoPair{}; }();
        return loadSignedInUser();
    }};

} // namespace zindle
