#include "core/preferences/actions_at_closing.h"

#include "core/localization/text_lookup.h"

#include <stdexcept>

namespace zindle {

QString actionsAtClosingName(ActionsAtClosing value)
{
    switch (value) {
    case ActionsAtClosing::ask:
        return QStringLiteral("ask");
    case ActionsAtClosing::hide:
        return QStringLiteral("hide");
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

} // namespace zindle
