#pragma once

#include "features/panel/data/http_service.h"

#include <QCoroTask>
#include <nlohmann/json.hpp>

namespace zindle {

// Sign-in, registration, password reset, e-mail codes and the guest configuration. Every operation answers
// the panel's whole answer object; request failures reach the caller.
class AuthService
{
public:
    static inline const QString loginPath = QStringLiteral("/api/v1/passport/auth/login");
    static inline const QString registerPath = QStringLiteral("/api/v1/passport/auth/register");
    static inline const QString forgetPath = QStringLiteral("/api/v1/passport/auth/forget");
    static inline const QString sendEmailVerifyPath = QStringLiteral("/api/v1/passport/comm/sendEmailVerify");
    static inline const QString guestConfigPath = QStringLiteral("/api/v1/guest/comm/config");

    // {email, password, device_id}, sent with the core's own headers only. The caller finds "auth_data" and
    // "token" in the answer's "data".
    QCoro::Task<nlohmann::ordered_json> login(QString email, QString password);
    // {email, password, invite_code, email_code, device_id}; the codes are passed on as given.
    QCoro::Task<nlohmann::ordered_json> registerAccount(QString email, QString password, QString inviteCode,
                                                        QString emailCode);
    // {email, password, email_code}.
    QCoro::Task<nlohmann::ordered_json> resetPassword(QString email, QString password, QString emailCode);
    // {email}; "data" true once the code was sent.
    QCoro::Task<nlohmann::ordered_json> sendVerificationCode(QString email);
    // The whole answer; its "data" is the guest configuration.
    QCoro::Task<nlohmann::ordered_json> getGuestConfig();

private:
    HttpService m_http;
};

} // namespace zindle
