/*
 * Gives each proxy failure its user-facing text, looked up by key, and its log text. ProxyFailure
 * leaves presentation to the member it holds.
 */
#include "features/proxy/model/proxy_failure.h"

#include "core/localization/text_lookup.h"

namespace zindle {

PresentedError ProxyUnexpectedFailure::present() const
{
    return {textByKey(QStringLiteral("failure.unexpected")), std::nullopt};
}

PresentedError ServiceNotRunning::present() const
{
    return {textByKey(QStringLiteral("failure.singbox.serviceNotRunning")), std::nullopt};
}

const Failure& ProxyFailure::memberFailure() const
{
    // The explicit return type gives both alternatives one common type and avoids a copy; the
    // reference is valid as long as this ProxyFailure.
    return std::visit([](const auto& m) -> const Failure& { return m; }, m_member);
}

QString ProxyFailure::toString() const
{
    if (const auto* u = as<ProxyUnexpectedFailure>())
        return u->toString();
    return QStringLiteral("ProxyFailure.serviceNotRunning()");
}

} // namespace zindle
