#pragma once

#include <QString>
#include <memory>

namespace zindle::platform {

// The label on the app's icon in the dock ("128ms"). Requests are not waited for and do not fail.
class BadgeService
{
public:
    virtual ~BadgeService() = default;
    virtual void setBadgeLabel(const QString& label) = 0;
};

// Linux desktops have no dock badge of their own: the label goes nowhere.
class NoBadgeService final : public BadgeService
{
public:
    void setBadgeLabel(const QString&) override { }
};

// The badge of this platform.
std::shared_ptr<BadgeService> makePlatformBadge();

} // namespace zindle::platform
