/*
 * Supplies the user-facing and log texts of the update check's failure, the log text being empty
 * when no underlying error is stored.
 */
#include "features/app_update/model/app_update_state.h"

#include "core/localization/text_lookup.h"

namespace zindle {

PresentedError AppUpdateFailure::present() const
{
    return PresentedError{textByKey(QStringLiteral("failure.unexpected")), std::nullopt};
}

QString AppUpdateFailure::errorText() const
{
    const std::optional<ErrorInfo>& e = unexpectedError();
    return e ? e->text() : QString();
}

} // namespace zindle
