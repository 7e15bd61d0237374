/*
 * Converts times to and from the text kept in the panel caches and tests the age of a stored time.
 * Parsed values come back in local time with millisecond precision.
 */
#include "features/panel/data/panel_timestamp.h"

#include <QRegularExpression>

namespace zindle {

QString panelTimestampText(const QDateTime& time)
{
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QStringLiteral("000");
}

std::optional<QDateTime> parsePanelTimestamp(const QString& text)
{
    static const QRegularExpression form(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})[T ](\d{2}):(\d{2})(?::(\d{2})(?:[.,](\d{1,9}))?)?(Z|[+-]\d{2}:?\d{2})?$)"));
    const QRegularExpressionMatch m = form.match(text.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    // Pads, then cuts to milliseconds: "5" becomes "5000" and then "500", "123456" becomes "123",
    // and a missing fraction gives 0.
    const QString fraction = (m.captured(7) + QStringLiteral("000")).left(3);
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), fraction.toInt());
    // The pattern only counts digits, so "2024-02-30" matches it and is rejected here.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    const QString zone = m.captured(8);
    if (zone.isEmpty())
        return QDateTime(date, time);
    int offsetSeconds = 0;
    if (zone != QLatin1String("Z")) {
        const QString digits = QString(zone.mid(1)).remove(u':');
        // "+05:30" leaves "0530", giving (5 * 60 + 30) * 60 = 19800 seconds.
        offsetSeconds = (digits.left(2).toInt() * 60 + digits.mid(2).toInt()) * 60;
        if (zone.startsWith(u'-'))
            offsetSeconds = -offsetSeconds;
    }
    return QDateTime(date, time, Qt::OffsetFromUTC, offsetSeconds).toLocalTime();
}

bool isYoungerThan(const QDateTime& stored, const QDateTime& now, std::chrono::milliseconds lifetime)
{
    // An age equal to the lifetime is no longer fresh.
    return stored.msecsTo(now) < lifetime.count();
}

} // namespace zindle
