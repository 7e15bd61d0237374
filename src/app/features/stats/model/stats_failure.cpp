/*
 * Presents an unexpected statistics failure as a title looked up by key, without a message.
 */
#include "features/stats/model/stats_failure.h"

#include "core/localization/text_lookup.h"

namespace zindle {

PresentedError StatsUnexpectedFailure::present() const
{
    return PresentedError{textByKey(QStringLiteral("failure.unexpected")), std::nullopt};
}

} // namespace zindle
