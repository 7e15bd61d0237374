#pragma once

#include "features/panel/data/http_service.h"

#include <QCoroTask>
#include <nlohmann/json.hpp>

namespace zindle {

// Sign-in, registration, password reset, e-mail codes and the guest configuration.
class AuthService
{
public:
    static inline const QString guestConfigPath = QStringLiteral("/api/v1/guest/comm/config");

    // The whole answer; its "data" is the guest configuration.
    QCoro::Task<nlohmann::ordered_json> getGuestConfig();

private:
    HttpService m_http;
};

} // namespace zindle
