#pragma once

#include "core/database/converters/date_time_converter.h"
#include "core/database/converters/duration_converter.h"
#include "core/database/sql/value.h"

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QSqlRecord>
#include <QString>
#include <QVariant>
#include <optional>

namespace zindle {

// Reads the columns of one result row by name (prefixed with "<alias>." when an alias is given), decoding
// them as the app stores them. A NULL in a required column or a value that does not decode throws
// RowReadError.
class ColumnReader
{
public:
    ColumnReader(const QSqlRecord& record, const QString& prefix)
        : m_record(record)
        , m_prefix(prefix)
    { }

    [[nodiscard]] QString text(const QString& column) const;
    [[nodiscard]] std::optional<QString> optText(const QString& column) const;
    [[nodiscard]] qint64 integer(const QString& column) const;
    [[nodiscard]] std::optional<qint64> optInteger(const QString& column) const;
    [[nodiscard]] bool boolean(const QString& column) const;
    [[nodiscard]] std::optional<bool> optBoolean(const QString& column) const;
    [[nodiscard]] QDateTime dateTime(const QString& column) const;
    [[nodiscard]] std::optional<QDateTime> optDateTime(const QString& column) const;
    [[nodiscard]] std::optional<Duration> optDuration(const QString& column) const;

    [[nodiscard]] QVariant raw(const QString& column) const;

private:
    [[nodiscard]] QVariant required(const QString& column) const;
    [[nodiscard]] qint64 toInteger(const QString& column, const QVariant& v) const;

    const QSqlRecord& m_record;
    QString m_prefix;
};

// The SQL values of the app's field types; date-times are written in UTC.
inline QVariant sqlValue(const QString& v)
{
    return v;
}
inline QVariant sqlValue(qint64 v)
{
    return QVariant::fromValue(v);
}
inline QVariant sqlValue(bool v)
{
    return QVariant::fromValue(qint64(v ? 1 : 0));
}
inline QVariant sqlValue(const QDateTime& v)
{
    return DateTimeConverter::toSqlUtc(v);
}
inline QVariant sqlValue(Duration v)
{
    return QVariant::fromValue(DurationTypeConverter::toSql(v));
}
template <typename T> QVariant sqlValue(const std::optional<T>& v)
{
    return v ? sqlValue(*v) : QVariant();
}

// Appends (column, SQL value) when the slot is present.
template <typename T, typename Encode>
void addSlot(QList<QPair<QString, QVariant>>& out, const QString& column, const Value<T>& slot, Encode encode)
{
    if (slot.present())
        out.append({column, encode(slot.value())});
}
template <typename T>
void addSlot(QList<QPair<QString, QVariant>>& out, const QString& column, const Value<T>& slot)
{
    addSlot(out, column, slot, [](const T& v) { return sqlValue(v); });
}

} // namespace zindle
