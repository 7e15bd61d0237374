/*
 * Reads the user's orders and the plan summary nested in them. Order fields are optional yet
 * strictly typed, so an empty object gives an order without values, while a mistyped field fails
 * it.
 */
#include "features/panel/model/order.h"

#include "features/panel/model/detail/json_fields.h"
#include "features/panel/model/plan.h"

namespace zindle {

OrderPlan OrderPlan::fromJson(const nlohmann::ordered_json& json)
{
    using namespace panel_json;
    const Json& o = requireObject(json, "OrderPlan");
    constexpr const char* r = "OrderPlan";
    OrderPlan p;
    p.id = requiredInteger(o, r, "id");
    p.name = requiredText(o, r, "name");
    p.nameEn = text(o, r, "name_en");
    p.nameTw = text(o, r, "name_tw");
    // Not divided by 100, unlike the prices of Plan: 1999 stays 1999.
    p.onetimePrice = real(o, r, "onetime_price");
    p.content = text(o, r, "content");
    p.contentEn = text(o, r, "content_en");
    p.contentTw = text(o, r, "content_tw");
    return p;
}

QString OrderPlan::getLocalizedName(AppLocale locale) const
{
    // Wrapping name gives all three arguments the same optional type. It also makes the result
    // always hold a value, since a variant is chosen only when present.
    return *localizedVariant(locale, std::optional(name), nameEn, nameTw);
}

Order Order::fromJson(const nlohmann::ordered_json& json)
{
    using namespace panel_json;
    const Json& o = requireObject(json, "Order");
    constexpr const char* r = "Order";
    Order order;
    order.planId = integer(o, r, "plan_id");
    order.tradeNo = text(o, r, "trade_no");
    order.totalAmount = real(o, r, "total_amount");
    order.period = text(o, r, "period");
    order.status = integer(o, r, "status");
    order.createdAt = integer(o, r, "created_at");
    // A plan that is present but malformed fails the whole order.
    if (const Json* plan = find(o, "plan"))
        order.plan = OrderPlan::fromJson(*plan);
    return order;
}

} // namespace zindle
