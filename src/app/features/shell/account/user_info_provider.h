#pragma once

#include "core/providers/provider_container.h"

#include <QString>
#include <optional>
#include <utility>

namespace zindle {

// What the drawer's account card reads of the signed-in account.
struct AccountInfo
{
    QString email;
    // Unix seconds; none when the panel sets no expiry.
    std::optional<qint64> expiredAt;
    bool operator==(const AccountInfo&) const = default;
};

// The account and its plan's name: (none, none) while signed out.
using UserInfoPair = std::pair<std::optional<AccountInfo>, std::optional<QString>>;

// The signed-in account and its plan's name, loaded from the panel; (none, none) while signed out. A least
// form until the account centre's view model holds the record.
extern const FutureProvider<UserInfoPair> userInfoProvider;

} // namespace zindle
