/*
 * Converts between Region values and their stored names through one table.
 */
#include "core/preferences/region.h"

#include <stdexcept>

namespace zindle {

QString regionName(Region value)
{
    // Indexed by the enum's number, so the order must match Region's declaration: Region::ru is 2
    // and gives "ru".
    static const std::array<QString, allRegions.size()> names{
        QStringLiteral("ir"), QStringLiteral("cn"), QStringLiteral("ru"), QStringLiteral("af"),
        QStringLiteral("id"), QStringLiteral("tr"), QStringLiteral("br"), QStringLiteral("other"),
    };
    return names.at(std::size_t(value));
}

Region regionFromName(const QString& name)
{
    for (auto value : allRegions)
        if (regionName(value) == name)
            return value;
    throw std::invalid_argument(("no Region named " + name).toStdString());
}

} // namespace zindle
