#pragma once

#include <QString>
#include <nlohmann/json.hpp>

namespace zindle {

// The core's answer to a WARP account generation. accessToken, accountId and wireguardConfig are the
// user's credentials: never log them.
struct WarpAccount
{
    QString accessToken;
    QString accountId;
    QString log; // the core's log of the generation
    QString wireguardConfig; // compact JSON text

    bool operator==(const WarpAccount&) const = default;
};

// Reads the decoded reply; throws SingboxModelError("invalid response") unless it is an object with the
// texts "account-id", "access-token" and "log" and the object "config".
WarpAccount warpFromJson(const nlohmann::ordered_json& json);

} // namespace zindle
