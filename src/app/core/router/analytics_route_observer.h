#pragma once

#include "core/router/router.h"

namespace zindle {

// Reports a page view for each named page pushed onto the root navigator or uncovered by a pop there.
// Removals report nothing; the shell page has no name, so tab switches and uncovering the shell report
// nothing either. Failures of the analytics service are swallowed.
class AnalyticsRouteObserver : public RouteObserver
{
public:
    void didPush(const PageEntry& route, const PageEntry* previous) override;
    void didPop(const PageEntry& route, const PageEntry* previous) override;
};

} // namespace zindle
