#pragma once

#include "features/proxy/model/proxy_entity.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace zindle {

// What a proxy tile shows of its outbound, and how the proxies page lays tiles out.
class ProxyTileRules : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    enum class DelayKind { untested, fast, slow, failed };
    struct DelayMark
    {
        DelayKind kind = DelayKind::untested;
        // Invalid for the marks drawn in a theme colour (on-surface-variant, error).
        QColor colour;
        bool operator==(const DelayMark&) const = default;
    };

    static ProxyTileRules* create(QQmlEngine*, QJSEngine*) { return new ProxyTileRules; }

    [[nodiscard]] static DelayMark delayMarkFor(qint64 delayMs, bool darkTheme);
    // "Auto Select" for the tag "auto" in any case, else the display name.
    [[nodiscard]] static QString tileText(const QString& tag);
    // Columns of tiles in a page this wide: below 2 the page shows a list.
    [[nodiscard]] static int columnsFor(qreal pageWidth);

    // For QML: "untested", "fast", "slow" or "failed".
    Q_INVOKABLE static QString delayKind(qint64 delayMs);
    // Transparent when the theme colour applies.
    Q_INVOKABLE static QColor delayColour(qint64 delayMs, bool darkTheme);
    Q_INVOKABLE static QString text(const QString& tag) { return tileText(tag); }
    Q_INVOKABLE static int columns(qreal pageWidth) { return columnsFor(pageWidth); }
};

} // namespace zindle
