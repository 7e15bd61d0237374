/*
 * Small helpers that build the token header, locate "data" inside a parsed answer, and turn a
 * caught failure into an app failure.
 */
#include "features/panel/data/detail/service_helpers.h"

namespace zindle::panel_detail {

PanelHeaders authorization(const QString& token)
{
    return {{QStringLiteral("Authorization"), token}};
}

const Json* dataOf(const Json& answer)
{
    const auto it = answer.find("data");
    // Points into answer, so it is usable only while that document lives.
    return it == answer.end() ? nullptr : &*it;
}

PanelException rewrapped(const QString& prefix, const std::exception& inner)
{
    // Any other exception type yields status 0 and an empty body.
    const auto* panel = dynamic_cast<const PanelException*>(&inner);
    return {PanelException::Kind::app, prefix + QString::fromUtf8(inner.what()), panel ? panel->status() : 0,
            panel ? panel->body() : QString()};
}

} // namespace zindle::panel_detail
