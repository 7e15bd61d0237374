/*
 * Looks up the user-facing text of each failure and forwards calls on the wrapper to the variant
 * member it holds.
 */
#include "features/config_option/model/config_option_failure.h"

#include "core/localization/text_lookup.h"

namespace zindle {

PresentedError ConfigOptionUnexpectedFailure::present() const
{
    return {textByKey(QStringLiteral("failure.unexpected")), std::nullopt};
}

PresentedError MissingWarpConfigFailure::present() const
{
    return {textByKey(QStringLiteral("config.missingWarpConfig")), std::nullopt};
}

const Failure& ConfigOptionFailure::memberFailure() const
{
    // The explicit return type gives both alternatives the common base reference that std::visit
    // requires.
    return std::visit([](const auto& m) -> const Failure& { return m; }, m_member);
}

QString ConfigOptionFailure::toString() const
{
    return std::visit([](const auto& m) { return m.toString(); }, m_member);
}

} // namespace zindle
