#pragma once

#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

namespace zindle {

// An announcement, from GET "/api/v1/user/notice/fetch".
struct Notice
{
    qint64 id = 0;
    QString title;
    QString content; // plain text
    std::optional<QString> imgUrl;
    qint64 createdAt = 0;
    qint64 updatedAt = 0;

    // Every field but img_url is required; fails with PanelException::format.
    static Notice fromJson(const nlohmann::ordered_json& json);

    bool operator==(const Notice&) const = default;
};

} // namespace zindle
