/*
 * Turns the panel's plan JSON into a Plan and picks its name and content by locale. Some fields
 * are read leniently and fall back to none or a default, while the others fail the whole plan on a
 * wrong type. Period prices are converted from cents on the way in.
 */
#include "features/panel/model/plan.h"

#include "features/panel/model/detail/json_fields.h"

namespace zindle {

namespace {

// Strict like real: 1999 gives 19.99 and a text fails. A missing price stays none, which keeps it
// apart from a price of 0.
std::optional<double> cents(const panel_json::Json& o, const char* key)
{
    const std::optional<double> v = panel_json::real(o, "Plan", key);
    if (!v)
        return std::nullopt;
    return *v / 100.0;
}

} // namespace

Plan Plan::fromJson(const nlohmann::ordered_json& json)
{
    using namespace panel_json;
    const Json& o = requireObject(json, "Plan");
    constexpr const char* r = "Plan";
    Plan p;
    p.id = lenientInteger(o, "id").value_or(0);
    p.groupId = lenientInteger(o, "group_id");
    p.transferEnable = lenientReal(o, "transfer_enable");
    p.deviceLimit = integer(o, r, "device_limit");
    p.name = lenientText(o, "name").value_or(QStringLiteral("未知"));
    p.nameEn = lenientText(o, "name_en");
    p.nameTw = lenientText(o, "name_tw");
    p.speedLimit = integer(o, r, "speed_limit");
    // Only the number 1 turns this on; a missing key, 0 or JSON true gives false.
    p.show = isOne(o, "show");
    p.sort = integer(o, r, "sort");
    p.renew = isOne(o, "renew");
    p.content = text(o, r, "content");
    p.contentEn = text(o, r, "content_en");
    p.contentTw = text(o, r, "content_tw");
    p.onetimePrice = cents(o, "onetime_price");
    p.monthPrice = cents(o, "month_price");
    p.quarterPrice = cents(o, "quarter_price");
    p.halfYearPrice = cents(o, "half_year_price");
    p.yearPrice = cents(o, "year_price");
    p.twoYearPrice = cents(o, "two_year_price");
    p.threeYearPrice = cents(o, "three_year_price");
    // Read without cents, so it keeps the panel's own unit.
    p.resetPrice = real(o, r, "reset_price");
    p.resetTrafficMethod = integer(o, r, "reset_traffic_method");
    p.capacityLimit = real(o, r, "capacity_limit");
    p.createdAt = lenientInteger(o, "created_at");
    p.updatedAt = lenientInteger(o, "updated_at");
    return p;
}

QString Plan::getLocalizedName(AppLocale locale) const
{
    // Presence decides, not content: an empty name_en is still returned.
    if (locale == AppLocale::en && nameEn)
        return *nameEn;
    if (locale == AppLocale::zhTw && nameTw)
        return *nameTw;
    return name;
}

std::optional<QString> Plan::getLocalizedContent(AppLocale locale) const
{
    // The base content may itself be none, and then so is the result when no variant fits.
    return localizedVariant(locale, content, contentEn, contentTw);
}

} // namespace zindle
