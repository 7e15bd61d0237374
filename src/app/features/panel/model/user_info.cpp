/*
 * Reads the user's account record, including the nested plan, from JSON. Types are checked
 * strictly, so one mistyped field fails the record. Missing values stay none, except for the texts
 * and balances that have a default.
 */
#include "features/panel/model/user_info.h"

#include "features/panel/model/detail/json_fields.h"

namespace zindle {

UserInfo UserInfo::fromJson(const nlohmann::ordered_json& json)
{
    using namespace panel_json;
    const Json& o = requireObject(json, "UserInfo");
    constexpr const char* r = "UserInfo";
    UserInfo u;
    u.email = text(o, r, "email").value_or(QString());
    u.transferEnable = real(o, r, "transfer_enable");
    u.deviceLimit = integer(o, r, "device_limit");
    u.lastLoginAt = integer(o, r, "last_login_at");
    u.createdAt = integer(o, r, "created_at");
    u.banned = integer(o, r, "banned");
    u.autoRenewal = integer(o, r, "auto_renewal");
    u.remindExpire = integer(o, r, "remind_expire");
    u.remindTraffic = integer(o, r, "remind_traffic");
    u.expiredAt = integer(o, r, "expired_at");
    // Missing balances count as 0, and neither is divided by 100 here.
    u.balance = real(o, r, "balance").value_or(0);
    u.commissionBalance = real(o, r, "commission_balance").value_or(0);
    u.planId = integer(o, r, "plan_id");
    u.discount = real(o, r, "discount");
    u.commissionRate = real(o, r, "commission_rate");
    u.telegramId = text(o, r, "telegram_id");
    u.uuid = text(o, r, "uuid").value_or(QString());
    u.avatarUrl = cleanAvatarUrl(text(o, r, "avatar_url").value_or(QString()));
    if (const Json* plan = find(o, "plan"))
        u.plan = Plan::fromJson(*plan);
    return u;
}

QString UserInfo::cleanAvatarUrl(QString url)
{
    // Works on backslashes left after JSON decoding. Two backslashes become one slash, then a
    // backslash and slash become one: img\/a.png gives img/a.png. A lone backslash elsewhere
    // stays.
    url.replace(QStringLiteral("\\\\"), QStringLiteral("/"));
    url.replace(QStringLiteral("\\/"), QStringLiteral("/"));
    return url;
}

} // namespace zindle
