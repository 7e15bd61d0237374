/*
 * Flattens rich text to plain text or styled markup, and makes builders for links with a fixed
 * target.
 */
#include "core/localization/text_value.h"

namespace zindle {

QString RichText::plainText() const
{
    QString out;
    for (const auto& span : children)
        out += span.text;
    return out;
}

QString RichText::toHtml() const
{
    QString out;
    for (const auto& span : children) {
        QString text = span.text.toHtmlEscaped();
        // Done after escaping, or the tag itself would be escaped.
        text.replace(QLatin1Char('\n'), QLatin1String("<br>"));
        if (span.link.isEmpty())
            out += text;
        else
            out += QStringLiteral("<a href=\"%1\">%2</a>").arg(span.link.toHtmlEscaped(), text);
    }
    return out;
}

LinkBuilder LinkBuilder::link(QString target)
{
    return LinkBuilder([target = std::move(target)](const QString& label) {
        return TextSpan{label, target};
    });
}

} // namespace zindle
