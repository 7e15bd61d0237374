/*
 * Turns preference values into display texts by mapping each one to a key path for textByKey().
 */
#include "core/localization/preference_texts.h"

#include "core/localization/text_lookup.h"

namespace zindle {

QString present(ActionsAtClosing value)
{
    switch (value) {
    case ActionsAtClosing::ask:
        return textByKey(QStringLiteral("settings.general.actionsAtClosing.askEachTime"));
    case ActionsAtClosing::hide:
        return textByKey(QStringLiteral("settings.general.actionsAtClosing.hide"));
    case ActionsAtClosing::exit:
        break;
    }
    return textByKey(QStringLiteral("settings.general.actionsAtClosing.exit"));
}

QString present(Region value)
{
    // The region's name is the last path segment; without a matching key, the path itself is
    // shown.
    return textByKey(QStringLiteral("settings.general.regions.") + regionName(value));
}

} // namespace zindle
