/*
 * Loads the account's user record with the stored token and publishes it, together with the plan,
 * as notifier state. Account events and outside callers both end in fetch(), which marks the state
 * as loading, awaits the token and then the user, and writes the outcome in one step. A generation
 * number shared by accountChanged() and fetch() decides whether an answer may still be written. A
 * second notifier reshapes that state into a single asynchronous value.
 */
#include "features/panel/views/user_info/user_info_view_model.h"

#include "core/analytics/analytics_service.h"
#include "core/async/task_helpers.h"
#include "core/logger/logger.h"
#include "features/panel/data/panel_credentials.h"
#include "features/panel/data/user_service.h"
#include "features/panel/notifier/auth_provider.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace zindle {

namespace {

Logger& userInfoLog()
{
    return Logger::get(QStringLiteral("UserInfoViewModel"));
}

} // namespace

UserInfoState UserInfoViewModel::build(Ref& ref)
{
    ref.listen(authProvider, [this](bool signedIn) { accountChanged(signedIn); });
    ref.listen(accountStateRevisionProvider, [this](int) { accountChanged(this->ref().read(authProvider)); });
    // The first fetch starts once the state exists; until it answers the view model counts as loading.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [this, alive = lifetime()] {
            if (alive)
                detached(fetch());
        },
        Qt::QueuedConnection);
    return UserInfoState{.isLoading = true};
}

QCoro::Task<std::optional<UserInfo>> UserInfoViewModel::fetchUserInfo()
{
    return fetch();
}

void UserInfoViewModel::accountChanged(bool signedIn)
{
    // Raised before the new fetch copies it: after 0 becomes 1, a fetch holding 0 is dropped and
    // one holding 1 may write.
    ++m_generation;
    // Also lowers isLoading, which a dropped fetch leaves untouched.
    setState(UserInfoState{});
    if (signedIn)
        detached(fetchUserInfo());
}

QCoro::Task<std::optional<UserInfo>> UserInfoViewModel::fetch()
{
    const LifetimeToken alive = lifetime();
    const quint64 generation = m_generation;
    UserInfoState loading = state();
    loading.isLoading = true;
    setState(std::move(loading));

    bool hadToken = false;
    bool failed = false;
    std::optional<UserInfo> loaded;
    try {
        const std::optional<QString> token = co_await getToken();
        if (token) {
            hadToken = true;
            UserService users;
            UserInfo user = co_await users.fetchUserInfo(*token);
            loaded = std::move(user);
        }
    } catch (...) {
        // Only noted here; the user is cleared after the generation check, so a late failure
        // cannot wipe a newer account's record.
        failed = true;
        userInfoLog().warning(QStringLiteral("loading the user failed"), ErrorInfo::current());
    }
    // Gone, or the account changed meanwhile: this answer belongs to nobody now.
    if (!alive.alive() || m_generation != generation)
        co_return std::nullopt;

    UserInfoState next = state();
    if (failed) {
        next.userInfo.reset();
    } else if (hadToken) {
        // loaded is set here, since a token without a failure means the assignment ran. Its uuid
        // and plan are read before the move below.
        AnalyticsService::instance().setUserId(loaded->uuid);
        next.plan = loaded->plan;
        next.userInfo = std::move(loaded);
    }
    next.isLoading = false;
    std::optional<UserInfo> result = next.userInfo;
    setState(std::move(next));
    co_return result;
}

const NotifierProvider<UserInfoViewModel> userInfoViewModelProvider{"userInfoViewModelProvider"};

AsyncValue<UserInfoPair> UserInfoPairNotifier::build(Ref& ref)
{
    const UserInfoState& state = ref.watch(userInfoViewModelProvider);
    if (state.isLoading)
        return AsyncValue<UserInfoPair>::loading();
    // After a failed fetch the state can still hold a plan; the empty pair keeps it from showing
    // without a user.
    if (!state.userInfo)
        return AsyncValue<UserInfoPair>::data(UserInfoPair{});
    return AsyncValue<UserInfoPair>::data(UserInfoPair{state.userInfo, state.plan});
}

const NotifierProvider<UserInfoPairNotifier> userInfoProvider{"userInfoProvider"};

} // namespace zindle
