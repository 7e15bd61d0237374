/*
 * Converts date-times to the stored text and back, with std::invalid_argument for input that
 * either direction refuses. Writing keeps the value's own wall time and only labels it, with Z or
 * an offset. Reading checks in two stages: the pattern settles the form, then QDate, QTime and the
 * offset limits settle the ranges.
 */
#include "core/database/converters/date_time_converter.h"

#include <QRegularExpression>
#include <stdexcept>

namespace zindle {

namespace {

QString wallTime(const QDateTime& value)
{
    return value.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

} // namespace

QString DateTimeConverter::toSql(const QDateTime& value)
{
    if (!value.isValid())
        throw std::invalid_argument("an invalid date-time cannot be stored");
    if (value.timeSpec() == Qt::UTC)
        return wallTime(value) + u'Z';
    const int offset = value.offsetFromUtc();
    // The absolute value is split so that the sign is written just once: -12600 s gives 210
    // minutes, hence "-03:30".
    const int minutes = std::abs(offset) / 60;
    return QStringLiteral("%1 %2%3:%4")
        .arg(wallTime(value), offset < 0 ? QStringLiteral("-") : QStringLiteral("+"))
        .arg(minutes / 60, 2, 10, QLatin1Char('0'))
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QDateTime DateTimeConverter::fromSql(const QString& text)
{
    // Date, optional time with optional seconds and fraction, then "Z", an offset or nothing. The offset is
    // only taken after a time, so that the day of a bare date is never read as one.
    static const QRegularExpression pattern(QStringLiteral(
        R"(^(\d{4})-(\d\d)-(\d\d)(?:[T ](\d\d):(\d\d)(?::(\d\d)(?:[.,](\d{1,9}))?)?(?:(Z)|\s?([-+])(\d\d)(?::?(\d\d))?)?)?$)"));
    const auto m = pattern.match(text.trimmed());
    if (!m.hasMatch())
        throw std::invalid_argument(QStringLiteral("not a date-time: [%1]").arg(text).toStdString());

    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    int msec = 0;
    // The fraction counts from the left, so it is padded or cut to three digits: "5" becomes 500
    // ms, "123456" becomes 123 without rounding.
    if (const QString fraction = m.captured(7); !fraction.isEmpty())
        msec = (fraction + QStringLiteral("00")).left(3).toInt();
    // Groups that took no part in the match are empty and convert to 0, so a bare date means
    // midnight.
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), msec);
    // The pattern alone lets 2026-02-30 or hour 24 through.
    if (!date.isValid() || !time.isValid())
        throw std::invalid_argument(QStringLiteral("not a date-time: [%1]").arg(text).toStdString());

    if (!m.captured(9).isEmpty()) {
        const int hours = m.captured(10).toInt();
        const int minutes = m.captured(11).toInt();
        if (hours > 23 || minutes > 59)
            throw std::invalid_argument(QStringLiteral("not a date-time: [%1]").arg(text).toStdString());
        // "-05" gives -(5 * 3600) = -18000 s, the missing minutes counting as 0.
        const int offset = (m.captured(9) == u"-" ? -1 : 1) * (hours * 3600 + minutes * 60);
        return QDateTime(date, time, Qt::OffsetFromUTC, offset).toLocalTime();
    }
    return QDateTime(date, time, Qt::UTC);
}

} // namespace zindle
