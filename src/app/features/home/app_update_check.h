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

// Checks nothing: stands until the update check is wired in.
class NoAppUpdateCheck final : public AppUpdateCheck
{
public:
    QCoro::Task<> check(bool) override { co_return; }
};

inline const Provider<std::shared_ptr<AppUpdateCheck>> appUpdateCheckProvider{
    "appUpdateCheckProvider",
    [](Ref&) -> std::shared_ptr<AppUpdateCheck> { return std::make_shared<NoAppUpdateCheck>(); }};

} // namespace zindle
