#include "utils/utf8_text.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace zindle {

std::optional<QString> decodeUtf8Strict(QByteArrayView bytes)
{
    // Stateless: a sequence cut off at the end is an error, not something kept for a next chunk.
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

std::optional<QByteArray> encodeUtf8Strict(QStringView text)
{
    QStringEncoder encoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QByteArray bytes = encoder.encode(text);
    if (encoder.hasError())
        return std::nullopt;
    return bytes;
}

} // namespace zindle
