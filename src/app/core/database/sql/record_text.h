#pragma once

#include "core/database/converters/duration_converter.h"

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <optional>

namespace zindle {

// The text forms of row records and partial rows: "ClassName(field: value, field: value)".
QString recordText(const QString& className, const QList<QPair<QString, QString>>& fields);

inline QString fieldText(const QString& v)
{
    return v;
}
inline QString fieldText(qint64 v)
{
    return QString::number(v);
}
inline QString fieldText(bool v)
{
    return v ? QStringLiteral("true") : QStringLiteral("false");
}
// "2026-03-01 08:05:09.123Z" in UTC, without the Z otherwise.
QString fieldText(const QDateTime& v);
// "1:30:00.000000": hours, minutes, seconds and microseconds.
QString fieldText(Duration v);

template <typename T> QString fieldText(const std::optional<T>& v)
{
    return v ? fieldText(*v) : QStringLiteral("null");
}

} // namespace zindle
