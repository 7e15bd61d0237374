#pragma once

#include <QString>
#include <nlohmann/json.hpp>

namespace zindle {

// An invitation code of the user.
struct InviteCode
{
    QString code;

    static InviteCode fromJson(const nlohmann::ordered_json& json);

    bool operator==(const InviteCode&) const = default;
};

} // namespace zindle
