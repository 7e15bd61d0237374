#pragma once

#include "core/providers/provider_container.h"
#include "features/panel/model/invite_code.h"

#include <QList>

namespace zindle {

// The user's invitation codes with the stored token; fails with "No access token found." without one.
// Refresh it to reload.
extern const FutureProvider<QList<InviteCode>> inviteCodesProvider;

} // namespace zindle
