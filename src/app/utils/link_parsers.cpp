#include "utils/link_parsers.h"

#include <QByteArray>
#include <QStringDecoder>

namespace zindle {

namespace {

bool isBase64Char(char16_t c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'+'
        || c == u'/' || c == u'-' || c == u'_';
}

} // namespace

std::optional<QString> decodeBase64Utf8(QStringView text)
{
    if (text.size() % 4 != 0)
        return std::nullopt;
    // Padding may only close the text, with at most two '='.
    qsizetype dataEnd = text.size();
    while (dataEnd > 0 && text[dataEnd - 1] == u'=')
        --dataEnd;
    if (text.size() - dataEnd > 2)
        return std::nullopt;

    QByteArray normalised;
    normalised.reserve(text.size());
    for (qsizetype i = 0; i < dataEnd; ++i) {
        const char16_t c = text[i].unicode();
        if (!isBase64Char(c))
            return std::nullopt;
        // Both alphabets are accepted; Qt decodes the standard one.
        normalised.append(c == u'-' ? '+' : c == u'_' ? '/' : char(c));
    }
    normalised.append(text.size() - dataEnd, '=');

    const auto decoded = QByteArray::fromBase64Encoding(
        normalised, QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (decoded.decodingStatus != QByteArray::Base64DecodingStatus::Ok)
        return std::nullopt;
    return decodeUtf8Strict(decoded.decoded);
}

QString safeDecodeBase64(const QString& text)
{
    if (auto decoded = decodeBase64Utf8(text))
        return *std::move(decoded);
    return text;
}

} // namespace zindle
