/*
 * Converts the closing choice to its stored name and back; the way back compares with the names of
 * the way out, so the spellings exist only once.
 */
#include "core/preferences/actions_at_closing.h"

#include <stdexcept>

namespace zindle {

QString actionsAtClosingName(ActionsAtClosing value)
{
    switch (value) {
    case ActionsAtClosing::ask:
        return QStringLiteral("ask");
    case ActionsAtClosing::hide:
        return QStringLiteral("hide");
    // The final return serves exit as well as a value outside the enum.
    case ActionsAtClosing::exit:
        break;
    }
    return QStringLiteral("exit");
}

ActionsAtClosing actionsAtClosingFromName(const QString& name)
{
    for (auto value : allActionsAtClosing)
        if (actionsAtClosingName(value) == name)
            return value;
    throw std::invalid_argument(("no ActionsAtClosing named " + name).toStdString());
}

} // namespace zindle
