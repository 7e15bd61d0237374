/*
 * Masks secrets and shortens URLs in a text, and walks nested JSON recursively to do the same to
 * its string values in place.
 */
#include "core/analytics/analytics_redaction.h"

#include "core/logger/url_for_log.h"

#include <QRegularExpression>
#include <algorithm>

namespace zindle {

namespace {

using Json = nlohmann::ordered_json;

const QString mask = QStringLiteral("***");

void redactInPlace(Json& value, const QStringList& secrets)
{
    if (value.is_string()) {
        value = redactText(QString::fromStdString(value.get<std::string>()), secrets).toStdString();
    } else if (value.is_structured()) {
        for (Json& child : value)
            redactInPlace(child, secrets);
    }
}

} // namespace

QString redactText(QString text, const QStringList& secrets)
{
    QStringList longestFirst = secrets;
    // An empty search text would match at every position and fill the text with masks.
    longestFirst.removeAll(QString());
    // With "abcd" and "abcdef" as secrets, the shorter one first would leave "***ef".
    std::sort(longestFirst.begin(), longestFirst.end(),
              [](const QString& a, const QString& b) { return a.size() > b.size(); });
    for (const QString& secret : longestFirst)
        text.replace(secret, mask);

    static const QRegularExpression url(QStringLiteral(R"([A-Za-z][A-Za-z0-9+.\-]*://[^\s"'<>]+)"));
    QString out;
    qsizetype from = 0;
    // Text between matches is copied unchanged; from marks where the last match ended, and the
    // rest follows after the loop.
    for (const QRegularExpressionMatch& m : url.globalMatch(text)) {
        out += QStringView(text).mid(from, m.capturedStart() - from);
        out += urlForLog(m.captured());
        from = m.capturedEnd();
    }
    out += QStringView(text).mid(from);
    return out;
}

Json redactParameters(Json parameters, const QStringList& secrets)
{
    redactInPlace(parameters, secrets);
    return parameters;
}

} // namespace zindle
