#pragma once

#include "core/localization/app_locale.h"

#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

namespace zindle {

// A plan of the shop. The seven period prices are in currency units (the panel sends cents); every other
// amount is as sent.
struct Plan
{
    qint64 id = 0;
    std::optional<qint64> groupId;
    std::optional<double> transferEnable;
    std::optional<qint64> deviceLimit;
    QString name = QStringLiteral("未知");
    std::optional<QString> nameEn;
    std::optional<QString> nameTw;
    std::optional<qint64> speedLimit;
    bool show = false;
    std::optional<qint64> sort;
    bool renew = false;
    std::optional<QString> content;
    std::optional<QString> contentEn;
    std::optional<QString> contentTw;
    std::optional<double> onetimePrice;
    std::optional<double> monthPrice;
    std::optional<double> quarterPrice;
    std::optional<double> halfYearPrice;
    std::optional<double> yearPrice;
    std::optional<double> twoYearPrice;
    std::optional<double> threeYearPrice;
    std::optional<double> resetPrice;
    std::optional<qint64> resetTrafficMethod;
    std::optional<double> capacityLimit;
    std::optional<qint64> createdAt;
    std::optional<qint64> updatedAt;

    // Lenient where the panel is known to vary (ids, names, times); fails with PanelException::format on a
    // wrong type elsewhere.
    static Plan fromJson(const nlohmann::ordered_json& json);

    // en: name_en when present; zhTw: name_tw when present; otherwise name.
    [[nodiscard]] QString getLocalizedName(AppLocale locale) const;
    // The same rule over content, content_en and content_tw.
    [[nodiscard]] std::optional<QString> getLocalizedContent(AppLocale locale) const;

    bool operator==(const Plan&) const = default;
};

// The localized choice between a base text and its English and traditional-Chinese variants.
template <typename T>
[[nodiscard]] T localizedVariant(AppLocale locale, const T& base, const T& english, const T& traditional)
{
    if (locale == AppLocale::en && english)
        return english;
    if (locale == AppLocale::zhTw && traditional)
        return traditional;
    return base;
}

} // namespace zindle
