#pragma once

#include "core/preferences/actions_at_closing.h"
#include "core/preferences/region.h"

#include <QString>

namespace zindle {

// The display texts of the preferences' enumerations in the current locale.
QString present(ActionsAtClosing value);
QString present(Region value);

} // namespace zindle
