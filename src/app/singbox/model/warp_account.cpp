/*
 * Checks the whole decoded reply before copying anything from it, so a malformed one raises
 * SingboxModelError and never yields a half-filled account.
 */
#include "singbox/model/warp_account.h"

#include "singbox/model/singbox_model_error.h"

namespace zindle {

using Json = nlohmann::ordered_json;

namespace {

bool hasText(const Json& json, const char* key)
{
    const auto it = json.find(key);
    return it != json.end() && it->is_string();
}

// Needs hasText to have passed: for a missing key, at throws the JSON library's own exception.
QString text(const Json& json, const char* key)
{
    return QString::fromStdString(json.at(key).get<std::string>());
}

} // namespace

WarpAccount warpFromJson(const Json& json)
{
    const bool valid = json.is_object() && hasText(json, "account-id") && hasText(json, "access-token")
        && hasText(json, "log") && json.contains("config") && json.at("config").is_object();
    if (!valid)
        throw SingboxModelError(QStringLiteral("invalid response"));
    // ordered_json keeps keys in parsed order, so the dumped config does too.
    return WarpAccount{
        .accessToken = text(json, "access-token"),
        .accountId = text(json, "account-id"),
        .log = text(json, "log"),
        .wireguardConfig = QString::fromStdString(json.at("config").dump()),
    };
}

} // namespace zindle
