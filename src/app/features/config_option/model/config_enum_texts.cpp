/*
 * Builds a localization key from a fixed prefix and the enumerator's name(), then looks up the
 * text.
 */
#include "features/config_option/model/config_enum_texts.h"

#include "core/localization/text_lookup.h"

namespace zindle::config_enums {

QString present(IPv6Mode value)
{
    return textByKey(QStringLiteral("config.ipv6Modes.") + name(value));
}

QString present(WarpDetourMode value)
{
    return textByKey(QStringLiteral("config.warpDetourModes.") + name(value));
}

} // namespace zindle::config_enums
