#pragma once

#include "utils/utf8_text.h"

#include <QString>
#include <QStringView>
#include <optional>

namespace zindle {

// Strict base64 (standard or URL-safe alphabet, padded to a multiple of four, no blanks or line breaks)
// followed by strict UTF-8. Nothing when either step fails.
std::optional<QString> decodeBase64Utf8(QStringView text);

// The text decoded as base64 into UTF-8 text, or the text unchanged when it is not both.
QString safeDecodeBase64(const QString& text);

} // namespace zindle
