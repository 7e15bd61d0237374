/*
 * Parses the text with QUrl and rebuilds a short form from chosen parts, so credentials are left
 * out rather than searched for; text without a usable scheme becomes a bare "***".
 */
#include "core/logger/url_for_log.h"

#include <QUrl>

namespace zindle {

QString urlForLog(const QString& url)
{
    if (url.isEmpty())
        return url;
    const QUrl parsed(url.trimmed());
    if (!parsed.isValid() || parsed.scheme().isEmpty())
        return QStringLiteral("***");
    if (parsed.host().isEmpty())
        return parsed.scheme() + QStringLiteral(":***");
    QString text = parsed.scheme() + QStringLiteral("://") + parsed.host();
    if (parsed.port() != -1)
        text += u':' + QString::number(parsed.port());
    // A lone "/" does not count as more.
    const bool hasMore = (!parsed.path().isEmpty() && parsed.path() != u"/") || parsed.hasQuery()
        || parsed.hasFragment() || !parsed.userInfo().isEmpty();
    if (hasMore)
        text += QStringLiteral("/***");
    return text;
}

} // namespace zindle
