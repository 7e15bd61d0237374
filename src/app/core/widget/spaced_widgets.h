#pragma once

#include <QList>
#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <functional>

class QQuickItem;

namespace zindle {

class SpacedWidgets
{
public:
    static constexpr qreal gap = 2;

    // views with makeGap() between each pair of neighbours, none before the first or after the last.
    template <typename T>
    [[nodiscard]] static QList<T> spaceBy(const QList<T>& views, std::function<T()> makeGap)
    {
        QList<T> out;
        out.reserve(views.isEmpty() ? 0 : views.size() * 2 - 1);
        for (qsizetype i = 0; i < views.size(); ++i) {
            if (i > 0)
                out.append(makeGap());
            out.append(views[i]);
        }
        return out;
    }

    // Items: the gaps are new items 2 px high, owned by the caller's JavaScript (or parent).
    [[nodiscard]] static QList<QQuickItem*> spaceBy(const QList<QQuickItem*>& views);
};

// For QML: `column.data = SpacedWidgets.spaceBy([a, b, c])`.
class SpacedWidgetsQml : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(SpacedWidgets)
    QML_SINGLETON
public:
    using QObject::QObject;
    Q_INVOKABLE QList<QQuickItem*> spaceBy(const QList<QQuickItem*>& views) const;
};

} // namespace zindle
