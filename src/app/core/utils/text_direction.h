#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <optional>

namespace zindle {

class TextDirection
{
public:
    // Right-to-left when more than 40 % of the words that have a direction are right-to-left.
    [[nodiscard]] static Qt::LayoutDirection ofText(const QString& text);
    // None while the field is empty (the surrounding direction applies).
    [[nodiscard]] static std::optional<Qt::LayoutDirection> ofField(const QString& fieldText);
    // The app's current layout direction is right-to-left.
    [[nodiscard]] static bool isRtl();
};

// Text direction for QML text fields: TextDirections.rtlField(text) tells whether to align to the right.
class TextDirectionsQml : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(TextDirections)
    QML_SINGLETON
public:
    using QObject::QObject;
    Q_INVOKABLE bool isRtlText(const QString& text) const;
    // False while empty, so an empty field keeps the surrounding direction.
    Q_INVOKABLE bool rtlField(const QString& text) const;
};

} // namespace zindle
