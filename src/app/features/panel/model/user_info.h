#pragma once

#include "features/panel/model/plan.h"

#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

namespace zindle {

// The signed-in user, from the "data" of GET "/api/v1/user/info". Amounts in cents, times in Unix seconds.
struct UserInfo
{
    QString email;
    std::optional<double> transferEnable;
    std::optional<qint64> deviceLimit;
    std::optional<qint64> lastLoginAt;
    std::optional<qint64> createdAt;
    std::optional<qint64> banned;
    std::optional<qint64> autoRenewal;
    std::optional<qint64> remindExpire;
    std::optional<qint64> remindTraffic;
    std::optional<qint64> expiredAt; // none: the account does not expire
    double balance = 0;
    double commissionBalance = 0;
    std::optional<qint64> planId;
    std::optional<double> discount;
    std::optional<double> commissionRate;
    std::optional<QString> telegramId;
    QString uuid;
    QString avatarUrl;
    std::optional<Plan> plan;

    // Fails with PanelException::format on a value of the wrong type.
    static UserInfo fromJson(const nlohmann::ordered_json& json);
    // Escaped slashes as some panels send them ("\\/" or "\/") become plain slashes.
    static QString cleanAvatarUrl(QString url);

    bool operator==(const UserInfo&) const = default;
};

} // namespace zindle
