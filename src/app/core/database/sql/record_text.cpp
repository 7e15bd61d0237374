/*
 * Builds one-line text for records from fields already turned into text. Values go in unescaped,
 * so one containing ", " cannot be told from two fields.
 */
#include "core/database/sql/record_text.h"

#include <QStringList>

namespace zindle {

QString recordText(const QString& className, const QList<QPair<QString, QString>>& fields)
{
    QStringList parts;
    parts.reserve(fields.size());
    for (const auto& [name, value] : fields)
        parts << name + QStringLiteral(": ") + value;
    return className + u'(' + parts.join(QStringLiteral(", ")) + u')';
}

QString fieldText(const QDateTime& v)
{
    if (!v.isValid())
        return QStringLiteral("invalid");
    const QString text = v.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    return v.timeSpec() == Qt::UTC ? text + u'Z' : text;
}

QString fieldText(Duration v)
{
    const qint64 total = v.count();
    // Splitting the magnitude keeps the parts non-negative and the sign in front: -90 s has
    // magnitude 90000000, so 90 seconds, written "-0:01:30.000000". Hours are neither padded nor
    // wrapped at a day.
    const qint64 magnitude = total < 0 ? -total : total;
    const qint64 micros = magnitude % 1000000;
    const qint64 seconds = magnitude / 1000000;
    return QStringLiteral("%1%2:%3:%4.%5")
        .arg(total < 0 ? QStringLiteral("-") : QString())
        .arg(seconds / 3600)
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'))
        .arg(micros, 6, 10, QLatin1Char('0'));
}

} // namespace zindle
