#pragma once

#include "core/async/async_value.h"
#include "core/providers/provider_container.h"
#include "features/panel/model/user_info.h"

#include <QCoroTask>
#include <functional>
#include <optional>
#include <utility>

namespace zindle {

// What the account view model holds: the last loaded user, the plan of the last user that had one, and
// whether a fetch runs.
struct UserInfoState
{
    std::optional<UserInfo> userInfo{};
    std::optional<Plan> plan{};
    bool isLoading = false;

    bool operator==(const UserInfoState&) const = default;
};

// The signed-in user's record and plan, for the account centre, the rewards page and the drawer header. Made
// at its first read and kept for the process; it fetches once when made.
//
// No earlier account's data: whenever the app signs out or the account changes (authProvider turns false,
// accountStateRevisionProvider moves), the user and the plan go and a fetch still running is ignored when it
// answers; signed in, it fetches again.
class UserInfoViewModel : public Notifier<UserInfoState>
{
public:
    UserInfoState build(Ref& ref) override;

    // Loads the signed-in user with the stored token and completes with it (none without one). Without a
    // token the record stays as it was; any failure clears the user and keeps the plan. Never fails outward.
    QCoro::Task<std::optional<UserInfo>> fetchUserInfo();

    [[nodiscard]] const std::optional<UserInfo>& userInfo() const { return state().userInfo; }
    [[nodiscard]] const std::optional<Plan>& plan() const { return state().plan; }
    [[nodiscard]] bool isLoading() const { return state().isLoading; }

private:
    void accountChanged(bool signedIn);
    QCoro::Task<std::optional<UserInfo>> fetch();

    // Moves on every account change: a fetch of an earlier generation leaves nothing behind.
    quint64 m_generation = 0;
};

extern const NotifierProvider<UserInfoViewModel> userInfoViewModelProvider;

// The user record and its plan: (none, none) without a user.
using UserInfoPair = std::pair<std::optional<UserInfo>, std::optional<Plan>>;

// The view model's state as one asynchronous value: loading while a fetch runs (nothing earlier carried
// along), else the pair. Never an error.
class UserInfoPairNotifier : public Notifier<AsyncValue<UserInfoPair>>
{
public:
    using ResultType = UserInfoPair;
    AsyncValue<UserInfoPair> build(Ref& ref) override;
};

extern const NotifierProvider<UserInfoPairNotifier> userInfoProvider;

} // namespace zindle
