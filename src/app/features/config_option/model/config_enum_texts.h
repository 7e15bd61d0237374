#pragma once

#include "singbox/model/singbox_config_option.h"

#include <QString>

namespace zindle::config_enums {

// Display texts in the current locale.
QString present(IPv6Mode value);
QString present(WarpDetourMode value);

} // namespace zindle::config_enums
