/*
 * Turns a text into a QR code and paints it. setText encodes once into a one-pixel-per-module
 * image, and paint scales that cached image to the item's size.
 */
#include "features/common/qr_code_item.h"

#include <QPainter>
#include <memory>
#include <qrencode.h>

namespace zindle {

QrCodeItem::QrCodeItem(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{ }

QImage QrCodeItem::encode(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    // Version 0 lets the library pick the smallest version that fits. The deleter frees the code
    // on each return path.
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(int(bytes.size()), reinterpret_cast<const unsigned char*>(bytes.constData()), 0,
                          QR_ECLEVEL_L),
        &QRcode_free);
    if (!code)
        return {};
    const int n = code->width;
    QImage image(n, n, QImage::Format_Mono);
    image.setColor(0, qRgb(255, 255, 255));
    image.setColor(1, qRgb(0, 0, 0));
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            image.setPixel(x, y, code->data[y * n + x] & 1 ? 1 : 0);
    return image;
}

void QrCodeItem::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    // Encoded before the signal, since textChanged also announces moduleCount.
    m_modules = encode(text);
    emit textChanged();
    update();
}

void QrCodeItem::setBackgroundColor(const QColor& color)
{
    if (color == m_background)
        return;
    m_background = color;
    emit backgroundColorChanged();
    update();
}

void QrCodeItem::paint(QPainter* painter)
{
    painter->fillRect(boundingRect(), m_background);
    const int n = m_modules.width();
    const qreal side = qMin(width(), height()) - 2 * quietMargin;
    // A null image has width 0, so an unencodable text leaves just the background and the division
    // below never sees zero.
    if (n == 0 || side <= 0)
        return;
    // A 200 by 200 item with 25 modules has 180 pixels inside the margins, so each module is 7.2
    // wide.
    const qreal module = side / n;
    painter->setPen(Qt::NoPen);
    painter->setBrush(Qt::black);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            if (m_modules.pixelIndex(x, y) == 1)
                painter->drawRect(QRectF(quietMargin + x * module, quietMargin + y * module, module, module));
}

} // namespace zindle
