#pragma once

#include <QString>

namespace zindle {

// An http, https or ftp URL with a dotted host name or a four-group address; spaces around and case ignored.
[[nodiscard]] bool isUrl(const QString& text);
// A decimal port from 1 to 65535, without sign, spaces or leading zeros.
[[nodiscard]] bool isPort(const QString& text);

} // namespace zindle
