/*
 * Maps a delay to a kind and colour, a tag to its label and a page width to a column count. The
 * QML helpers go through delayMarkFor(), so kind and colour share the same limits.
 */
#include "features/proxy/widget/proxy_tile_rules.h"

#include "core/localization/text_lookup.h"

#include <cmath>

namespace zindle {

ProxyTileRules::DelayMark ProxyTileRules::delayMarkFor(qint64 delayMs, bool darkTheme)
{
    // Examples: 0 is untested, 2999 fast, 3000 and 65000 slow, 65001 failed.
    if (delayMs <= 0)
        return {DelayKind::untested, {}};
    if (delayMs < 3000)
        return {DelayKind::fast, QColor(darkTheme ? 0xFF65D48E : 0xFF138448)};
    if (delayMs <= 65000)
        return {DelayKind::slow, QColor(darkTheme ? 0xFFF5B351 : 0xFFA85C00)};
    return {DelayKind::failed, {}};
}

QString ProxyTileRules::tileText(const QString& tag)
{
    if (tag.toLower() == u"auto")
        return textByKey(QStringLiteral("connection.autoSelect"));
    return ProxyItemEntity::_sanitizedTag(tag);
}

int ProxyTileRules::columnsFor(qreal pageWidth)
{
    // A width of 679 gives 1 column and 680 gives 2; below 40 the floor is negative, so it is
    // raised to 0.
    return std::max(0, static_cast<int>(std::floor((pageWidth - 40) / 320)));
}

QString ProxyTileRules::delayKind(qint64 delayMs)
{
    // The theme affects only the colour, so either value works here.
    switch (delayMarkFor(delayMs, false).kind) {
    case DelayKind::untested:
        return QStringLiteral("untested");
    case DelayKind::fast:
        return QStringLiteral("fast");
    case DelayKind::slow:
        return QStringLiteral("slow");
    case DelayKind::failed:
        break;
    }
    return QStringLiteral("failed");
}

QColor ProxyTileRules::delayColour(qint64 delayMs, bool darkTheme)
{
    const QColor colour = delayMarkFor(delayMs, darkTheme).colour;
    return colour.isValid() ? colour : QColor(Qt::transparent);
}

} // namespace zindle
