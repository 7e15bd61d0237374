#pragma once

#include <QColor>
#include <QImage>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace zindle {

// Draws the QR code of a text: version chosen from the data, error correction L, black square modules on
// the background colour with a 10-pixel quiet margin.
class QrCodeItem : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(
        QColor backgroundColor READ backgroundColor WRITE setBackgroundColor NOTIFY backgroundColorChanged)
    Q_PROPERTY(int moduleCount READ moduleCount NOTIFY textChanged)
public:
    explicit QrCodeItem(QQuickItem* parent = nullptr);

    [[nodiscard]] QString text() const { return m_text; }
    void setText(const QString& text);
    [[nodiscard]] QColor backgroundColor() const { return m_background; }
    void setBackgroundColor(const QColor& color);
    // Modules per side; 0 when the text cannot be encoded.
    [[nodiscard]] int moduleCount() const { return m_modules.width(); }

    void paint(QPainter* painter) override;

    static constexpr int quietMargin = 10;
    // One pixel per module, black on white; null when the text does not fit a QR code.
    [[nodiscard]] static QImage encode(const QString& text);

signals:
    void textChanged();
    void backgroundColorChanged();

private:
    QString m_text;
    QColor m_background = Qt::white;
    QImage m_modules;
};

} // namespace zindle
