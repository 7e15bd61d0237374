/*
 * Makes the signed-in user's requests as coroutines that send the token as authorization and judge
 * the answer by its "data" part. Loading the record lets every failure reach the awaiting caller.
 * The password change and the token check instead log a failure and answer false.
 */
#include "features/panel/data/user_service.h"

#include "core/logger/logger.h"
#include "features/panel/data/detail/service_helpers.h"

namespace zindle {

using namespace panel_detail;

namespace {

Logger& userServiceLog()
{
    return Logger::get(QStringLiteral("UserService"));
}

} // namespace

QCoro::Task<UserInfo> UserService::fetchUserInfo(QString token)
{
    const Json answer = co_await m_http.getRequest(infoPath, authorization(token));
    const Json* data = dataOf(answer);
    if (!data)
        throw PanelException::app(noUserInfoMessage);
    co_return UserInfo::fromJson(*data);
}

QCoro::Task<bool> UserService::changePassword(QString token, QString oldPassword, QString newPassword)
{
    Json body = Json::object();
    body["old_password"] = oldPassword.toStdString();
    body["new_password"] = newPassword.toStdString();
    try {
        const Json answer
            = co_await m_http.postRequest(changePasswordPath, std::move(body), authorization(token));
        const Json* data = dataOf(answer);
        // The type test comes first because get<bool>() throws on any other type; {"data": 1}
        // therefore gives false without a log entry.
        co_return data && data->is_boolean() && data->get<bool>();
    } catch (const std::exception& e) {
        userServiceLog().warning(QStringLiteral("password change failed"), QString::fromUtf8(e.what()));
        co_return false;
    }
}

QCoro::Task<bool> UserService::validateToken(QString token)
{
    try {
        const Json answer = co_await m_http.getRequest(getSubscribePath, authorization(token));
        co_return dataOf(answer) != nullptr;
    } catch (const std::exception& e) {
        // Network trouble ends here as well, so false does not prove that the panel refused the
        // token.
        userServiceLog().debug(QStringLiteral("authorization not accepted"), QString::fromUtf8(e.what()));
        co_return false;
    }
}

} // namespace zindle
