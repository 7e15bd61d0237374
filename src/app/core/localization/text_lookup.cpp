#include "core/localization/text_lookup.h"

namespace zindle {

// Placeholder until the text trees exist: every key reads as itself.
QString textByKey(const QString& path, const QHash<QString, QString>&)
{
    return path;
}

} // namespace zindle
