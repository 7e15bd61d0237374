#pragma once

#include <QHash>
#include <QString>

namespace zindle {

// The text at a dotted key path ("failure.unexpected") in the current locale, with ${name} parameters
// filled from params. A key that is not in the tree comes back as the key itself, with a warning.
QString textByKey(const QString& path, const QHash<QString, QString>& params = {});

} // namespace zindle
