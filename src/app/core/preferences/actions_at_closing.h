#pragma once

#include <QString>
#include <array>

namespace zindle {

// What closing the main window does. Stored by name ("ask", "hide", "exit").
enum class ActionsAtClosing { ask, hide, exit };

inline constexpr std::array allActionsAtClosing{ActionsAtClosing::ask, ActionsAtClosing::hide,
                                                ActionsAtClosing::exit};

QString actionsAtClosingName(ActionsAtClosing value);
// The value with that name; std::invalid_argument for any other text. The display texts are in
// core/localization/preference_texts.h.
ActionsAtClosing actionsAtClosingFromName(const QString& name);

} // namespace zindle
