/*
 * Supplies a badge that accepts label requests and drops them.
 */
#include "platform/badge/badge_service.h"

namespace zindle::platform {

std::shared_ptr<BadgeService> makePlatformBadge()
{
    return std::make_shared<NoBadgeService>();
}

} // namespace zindle::platform
