#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace zindle {

// The height of a draggable bottom sheet as a fraction of the space it may take: it opens at half, and drags
// keep it between a quarter and the whole.
class SheetExtent : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double extent READ extent NOTIFY extentChanged)
    Q_PROPERTY(double minExtent READ minExtent CONSTANT)
    Q_PROPERTY(double maxExtent READ maxExtent CONSTANT)
public:
    using QObject::QObject;

    static constexpr double initial = 0.5;
    [[nodiscard]] double extent() const { return m_extent; }
    [[nodiscard]] static double minExtent() { return 0.25; }
    [[nodiscard]] static double maxExtent() { return 1.0; }

    // A drag by dy pixels (positive: down) over a space of height pixels. Answers the part of dy the sheet
    // took (what it could not take, at either end, is left to the content).
    Q_INVOKABLE double dragBy(double dy, double height);

signals:
    void extentChanged();

private:
    double m_extent = initial;
};

} // namespace zindle
