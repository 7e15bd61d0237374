#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <limits>

namespace zindle {

// The size and inset rules of BrandSheet.
class BrandSheetLayout : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;

    static constexpr qreal unlimited = std::numeric_limits<qreal>::infinity();

    // At most maxHeight and maxHeightFactor of the window's height less the keyboard (not below 0).
    Q_INVOKABLE static qreal maxSheetHeight(qreal windowHeight, qreal keyboardHeight, qreal maxHeightFactor,
                                            qreal maxHeight);
    // 12 with a drag handle asked for (also side by side, where none is drawn); else 16 side by side, 24
    // stacked.
    Q_INVOKABLE static qreal headerTopInset(bool showDragHandle, bool sideBySide);
    Q_INVOKABLE static bool drawsDragHandle(bool showDragHandle, bool sideBySide);
};

} // namespace zindle
