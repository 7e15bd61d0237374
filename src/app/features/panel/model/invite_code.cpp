/*
 * Reads an invitation code from JSON; a missing or null code becomes an empty text, a non-text one
 * fails.
 */
#include "features/panel/model/invite_code.h"

#include "features/panel/model/detail/json_fields.h"

namespace zindle {

InviteCode InviteCode::fromJson(const nlohmann::ordered_json& json)
{
    using namespace panel_json;
    const Json& o = requireObject(json, "InviteCode");
    return InviteCode{text(o, "InviteCode", "code").value_or(QString())};
}

} // namespace zindle
