#include "features/panel/data/auth_service.h"

namespace zindle {

QCoro::Task<nlohmann::ordered_json> AuthService::getGuestConfig()
{
    return m_http.getRequest(guestConfigPath);
}

} // namespace zindle
