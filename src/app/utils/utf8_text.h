#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <optional>

namespace zindle {

// Strict UTF-8, as text crosses to the native core or arrives from outside: nothing malformed is ever
// replaced. The bytes decoded, or nothing when they are not valid UTF-8 (a leading byte order mark is kept).
std::optional<QString> decodeUtf8Strict(QByteArrayView bytes);
// The text encoded, or nothing when it holds an unpaired surrogate.
std::optional<QByteArray> encodeUtf8Strict(QStringView text);

} // namespace zindle
