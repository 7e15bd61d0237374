/*
 * Builds the JSON bodies for the panel's account requests and returns the answers unexamined, so
 * callers must read success or refusal from them. Sign-in and registration first await the device
 * id and are coroutines; the other operations hand on the HTTP task itself.
 */
#include "features/panel/data/auth_service.h"

#include "utils/device_id_manager.h"

namespace zindle {

using Json = nlohmann::ordered_json;

QCoro::Task<Json> AuthService::login(QString email, QString password)
{
    Json body = Json::object();
    body["email"] = email.toStdString();
    body["password"] = password.toStdString();
    // The function suspends here and uses m_http afterwards, so the service must outlive the
    // returned task.
    const QString deviceId = co_await DeviceIdManager::getConsistentDeviceId();
    body["device_id"] = deviceId.toStdString();
    Json answer = co_await m_http.postRequest(loginPath, std::move(body), std::nullopt, false);
    co_return answer;
}

QCoro::Task<Json> AuthService::registerAccount(QString email, QString password, QString inviteCode,
                                               QString emailCode)
{
    Json body = Json::object();
    body["email"] = email.toStdString();
    body["password"] = password.toStdString();
    body["invite_code"] = inviteCode.toStdString();
    body["email_code"] = emailCode.toStdString();
    // As in login, the service must stay alive across this wait.
    const QString deviceId = co_await DeviceIdManager::getConsistentDeviceId();
    body["device_id"] = deviceId.toStdString();
    Json answer = co_await m_http.postRequest(registerPath, std::move(body));
    co_return answer;
}

QCoro::Task<Json> AuthService::resetPassword(QString email, QString password, QString emailCode)
{
    Json body = Json::object();
    body["email"] = email.toStdString();
    body["password"] = password.toStdString();
    body["email_code"] = emailCode.toStdString();
    // The task is returned without being awaited here, so a request failure surfaces where the
    // caller awaits it.
    return m_http.postRequest(forgetPath, std::move(body));
}

QCoro::Task<Json> AuthService::sendVerificationCode(QString email)
{
    Json body = Json::object();
    body["email"] = email.toStdString();
    return m_http.postRequest(sendEmailVerifyPath, std::move(body));
}

QCoro::Task<Json> AuthService::getGuestConfig()
{
    return m_http.getRequest(guestConfigPath);
}

} // namespace zindle
