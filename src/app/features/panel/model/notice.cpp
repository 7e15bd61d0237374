/*
 * Builds an announcement from JSON, strictly: the first missing or mistyped required field throws,
 * so no partly filled notice is returned.
 */
#include "features/panel/model/notice.h"

#include "features/panel/model/detail/json_fields.h"

namespace zindle {

Notice Notice::fromJson(const nlohmann::ordered_json& json)
{
    using namespace panel_json;
    const Json& o = requireObject(json, "Notice");
    constexpr const char* r = "Notice";
    Notice n;
    n.id = requiredInteger(o, r, "id");
    n.title = requiredText(o, r, "title");
    n.content = requiredText(o, r, "content");
    // May be missing or null, but a value that is not a text still fails.
    n.imgUrl = text(o, r, "img_url");
    n.createdAt = requiredInteger(o, r, "created_at");
    n.updatedAt = requiredInteger(o, r, "updated_at");
    return n;
}

} // namespace zindle
