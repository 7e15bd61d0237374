#pragma once

#include <QDateTime>
#include <QString>

namespace zindle {

// How date-times are kept in the app's SQLite files: ISO-8601 text, never numbers.
//
// Writing: a UTC value becomes "2026-03-01T08:05:09.123Z" (three more digits only for non-zero microseconds,
// which QDateTime never holds); any other value becomes its own wall time followed by a blank and its offset,
// "2026-03-01T10:05:09.123 +02:00". Code that stores date-times passes UTC values, so that text order is time
// order; the offset form exists for files written by earlier builds.
//
// Reading: a text ending in an offset (" +02:00", "+0200", "-05") is that instant, returned in local time;
// anything else is UTC (a missing "Z" is implied), so SQLite's CURRENT_TIMESTAMP text reads as UTC.
// A "T" or a blank may separate date and time; the fraction is optional.
class DateTimeConverter
{
public:
    [[nodiscard]] static QString toSql(const QDateTime& value);
    // Throws std::invalid_argument when the text is no date-time of the forms above.
    [[nodiscard]] static QDateTime fromSql(const QString& text);
    // The text of value in UTC: what the app writes.
    [[nodiscard]] static QString toSqlUtc(const QDateTime& value) { return toSql(value.toUTC()); }
};

} // namespace zindle
