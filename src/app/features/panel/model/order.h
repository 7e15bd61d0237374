#pragma once

#include "core/localization/app_locale.h"

#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

namespace zindle {

// The plan summary inside an order. Its price is as sent (cents).
struct OrderPlan
{
    qint64 id = 0;
    QString name;
    std::optional<QString> nameEn;
    std::optional<QString> nameTw;
    std::optional<double> onetimePrice;
    std::optional<QString> content;
    std::optional<QString> contentEn;
    std::optional<QString> contentTw;

    // id and name are required; fails with PanelException::format.
    static OrderPlan fromJson(const nlohmann::ordered_json& json);
    // The rule of Plan::getLocalizedName.
    [[nodiscard]] QString getLocalizedName(AppLocale locale) const;

    bool operator==(const OrderPlan&) const = default;
};

// An order of the user, from GET "/api/v1/user/order/fetch".
struct Order
{
    // What status means; other values have no meaning of their own.
    static constexpr qint64 unpaid = 0;
    static constexpr qint64 cancelled = 2;
    static constexpr qint64 paid = 3;

    std::optional<qint64> planId;
    std::optional<QString> tradeNo;
    std::optional<double> totalAmount; // cents
    std::optional<QString> period; // a price key such as "month_price"
    std::optional<qint64> status;
    std::optional<qint64> createdAt;
    std::optional<OrderPlan> plan;

    static Order fromJson(const nlohmann::ordered_json& json);

    bool operator==(const Order&) const = default;
};

} // namespace zindle
