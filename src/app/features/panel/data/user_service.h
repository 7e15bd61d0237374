#pragma once

#include "features/panel/data/http_service.h"
#include "features/panel/model/user_info.h"

#include <QCoroTask>

namespace zindle {

// The signed-in user: the record, the password and whether an authorization value is still accepted.
class UserService
{
public:
    static inline const QString infoPath = QStringLiteral("/api/v1/user/info");
    static inline const QString changePasswordPath = QStringLiteral("/api/v1/user/changePassword");
    static inline const QString getSubscribePath = QStringLiteral("/api/v1/user/getSubscribe");
    static inline const QString noUserInfoMessage = QStringLiteral("Failed to retrieve user info");

    // Fails with "Failed to retrieve user info" when the answer has no "data", with a conversion failure when
    // it is not a user object, and with any request failure.
    QCoro::Task<UserInfo> fetchUserInfo(QString token);
    // True exactly when the answer's "data" is true; every failure gives false.
    QCoro::Task<bool> changePassword(QString token, QString oldPassword, QString newPassword);
    // True exactly when the answer has the key "data" (null included); every failure gives false.
    QCoro::Task<bool> validateToken(QString token);

private:
    HttpService m_http;
};

} // namespace zindle
