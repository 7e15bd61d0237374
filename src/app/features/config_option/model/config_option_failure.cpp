#include "features/config_option/model/config_option_failure.h"

#include "core/localization/text_lookup.h"
#include "core/model/error_equality.h"

namespace zindle {

PresentedError ConfigOptionUnexpectedFailure::present() const
{
    return {textByKey(QStringLiteral("failure.unexpected")), std::nullopt};
}

QString ConfigOptionUnexpectedFailure::toString() const
{
    const std::exception_ptr e = error();
    return QStringLiteral("ConfigOptionFailure.unexpected(error: %1, stackTrace: %2)")
        .arg(e ? errorText(e) : QStringLiteral("null"), stackTrace().value_or(QStringLiteral("null")));
}

bool operator==(const ConfigOptionUnexpectedFailure& a, const ConfigOptionUnexpectedFailure& b)
{
    return sameThrownError(a.error(), b.error()) && a.stackTrace() == b.stackTrace();
}

PresentedError MissingWarpConfigFailure::present() const
{
    return {textByKey(QStringLiteral("config.missingWarpConfig")), std::nullopt};
}

const Failure& ConfigOptionFailure::memberFailure() const
{
    return std::visit([](const auto& m) -> const Failure& { return m; }, m_member);
}

QString ConfigOptionFailure::toString() const
{
    return std::visit([](const auto& m) { return m.toString(); }, m_member);
}

} // namespace zindle
