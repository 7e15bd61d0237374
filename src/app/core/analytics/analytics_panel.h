#pragma once

#include <QCoroTask>
#include <QString>
#include <functional>

namespace zindle {

// How analytics reaches the panel; the panel client supplies these. An empty function counts as "no panel".
struct AnalyticsPanel
{
    // Finds a panel address when none is known; throws when none can be found.
    std::function<QCoro::Task<>()> ensureBaseUrl;
    // The panel's base URL; "" while none is known.
    std::function<QString()> baseUrl;
    // "zh-CN", "zh-TW" or "en", by the UI locale of the moment.
    std::function<QString()> acceptLanguage;
};

} // namespace zindle
