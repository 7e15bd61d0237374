#include "features/shell/account/user_info_provider.h"

namespace zindle {

const FutureProvider<UserInfoPair> userInfoProvider{
    "userInfoProvider", [](Ref) -> QCoro::Task<UserInfoPair> { co_return UserInfoPair{}; }};

} // namespace zindle
