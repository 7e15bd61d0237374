/*
 * Builds the blank fixed-height items used as gaps, through a factory handed to the spaceBy
 * template.
 */
#include "core/widget/spaced_widgets.h"

#include <QQmlEngine>
#include <QQuickItem>

namespace zindle {

QList<QQuickItem*> SpacedWidgets::spaceBy(const QList<QQuickItem*>& views)
{
    return spaceBy<QQuickItem*>(views, [] {
        auto* item = new QQuickItem;
        item->setObjectName(QStringLiteral("spaceByGap"));
        item->setImplicitHeight(gap);
        item->setHeight(gap);
        // The item has no parent, so JavaScript ownership lets the QML engine collect it.
        QQmlEngine::setObjectOwnership(item, QQmlEngine::JavaScriptOwnership);
        return item;
    });
}

QList<QQuickItem*> SpacedWidgetsQml::spaceBy(const QList<QQuickItem*>& views) const
{
    return SpacedWidgets::spaceBy(views);
}

} // namespace zindle
