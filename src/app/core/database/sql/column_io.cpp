/*
 * Every typed reader gets its value through raw(), which finds the column by its prefixed name;
 * they differ in how they treat NULL and decode. The required readers reject NULL, while the opt
 * ones turn it into nullopt but still throw for a missing column. The record is held by reference,
 * so it has to outlive the reader.
 */
#include "core/database/sql/column_io.h"

#include "core/database/sql/sql_errors.h"

namespace zindle {

QVariant ColumnReader::raw(const QString& column) const
{
    const QString name = m_prefix.isEmpty() ? column : m_prefix + u'.' + column;
    const int index = m_record.indexOf(name);
    // QSqlRecord::value() answers an unknown index with a null QVariant, which the opt readers
    // would take for a stored NULL.
    if (index < 0)
        throw RowReadError(QStringLiteral("the result has no column [%1]").arg(name));
    return m_record.value(index);
}

QVariant ColumnReader::required(const QString& column) const
{
    QVariant v = raw(column);
    if (v.isNull())
        throw RowReadError(QStringLiteral("column [%1] is NULL").arg(column));
    return v;
}

qint64 ColumnReader::toInteger(const QString& column, const QVariant& v) const
{
    bool ok = false;
    const qint64 n = v.toLongLong(&ok);
    if (!ok)
        throw RowReadError(QStringLiteral("column [%1] holds no integer: [%2]").arg(column, v.toString()));
    return n;
}

QString ColumnReader::text(const QString& column) const
{
    return required(column).toString();
}

std::optional<QString> ColumnReader::optText(const QString& column) const
{
    const QVariant v = raw(column);
    return v.isNull() ? std::nullopt : std::optional(v.toString());
}

qint64 ColumnReader::integer(const QString& column) const
{
    return toInteger(column, required(column));
}

std::optional<qint64> ColumnReader::optInteger(const QString& column) const
{
    const QVariant v = raw(column);
    return v.isNull() ? std::nullopt : std::optional(toInteger(column, v));
}

bool ColumnReader::boolean(const QString& column) const
{
    // Any non-zero integer counts as true, though sqlValue() writes only 0 and 1.
    return integer(column) != 0;
}

std::optional<bool> ColumnReader::optBoolean(const QString& column) const
{
    const auto n = optInteger(column);
    return n ? std::optional(*n != 0) : std::nullopt;
}

QDateTime ColumnReader::dateTime(const QString& column) const
{
    const QString t = text(column);
    // Only the decoding needs the try, as text() already throws RowReadError. fromSql() throws
    // std::invalid_argument, which is no DatabaseError, so it is translated to keep one error type
    // for unreadable rows.
    try {
        return DateTimeConverter::fromSql(t);
    } catch (const std::invalid_argument&) {
        throw RowReadError(QStringLiteral("column [%1] holds no date-time: [%2]").arg(column, t));
    }
}

std::optional<QDateTime> ColumnReader::optDateTime(const QString& column) const
{
    if (raw(column).isNull())
        return std::nullopt;
    return dateTime(column);
}

std::optional<Duration> ColumnReader::optDuration(const QString& column) const
{
    const auto n = optInteger(column);
    return n ? std::optional(DurationTypeConverter::fromSql(*n)) : std::nullopt;
}

} // namespace zindle
