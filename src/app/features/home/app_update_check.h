#pragma once

#include "core/providers/provider_container.h"

#include <QCoroTask>
#include <memory>

namespace zindle {

// The home page's way to the app-update check, so that the page does not depend on how the check is made.
class AppUpdateCheck
{
public:
    virtual ~AppUpdateCheck() = default;
    // Asks for the newest version; force skips the check's own throttle.
    virtual QCoro::Task<> check(bool force) = 0;
};

// The app's update notifier (appUpdateNotifierProvider); its outcome reaches the page through the state.
extern const Provider<std::shared_ptr<AppUpdateCheck>> appUpdateCheckProvider;

} // namespace zindle
