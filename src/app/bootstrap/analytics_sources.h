#pragma once

#include "core/analytics/analytics_service.h"
#include "core/providers/provider_container.h"

namespace zindle {

// What the app's analytics service learns from the rest of the app: the device identifier, this machine,
// the platform's hosted service, the panel client (address and locale), the secrets of the container's
// secure store, the panel's currency, and the database folder for its offline cache.
AnalyticsService::Sources appAnalyticsSources(ProviderContainer& container);

} // namespace zindle
