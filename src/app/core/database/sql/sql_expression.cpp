/*
 * Builds the SQL text of conditions and select clauses while keeping values apart as bound
 * arguments. Conditions combine as text plus an argument list, and both must stay in the same
 * left-to-right order because placeholders are matched by position. The clause functions append to
 * the caller's list, so values already in it must belong to earlier placeholders.
 */
#include "core/database/sql/sql_expression.h"

#include <QStringList>

namespace zindle {

QString quoteIdentifier(const QString& name)
{
    QString escaped = name;
    // Doubling an inner quote keeps it part of the name: a"b becomes "a""b".
    escaped.replace(u'"', QStringLiteral("\"\""));
    return u'"' + escaped + u'"';
}

namespace {

Where compare(const QString& column, const char* op, QVariant value)
{
    return {QStringLiteral("%1 %2 ?").arg(quoteIdentifier(column), QLatin1String(op)), {std::move(value)}};
}

} // namespace

Where Where::equals(const QString& column, QVariant value)
{
    return compare(column, "=", std::move(value));
}
Where Where::notEquals(const QString& column, QVariant value)
{
    // SQL comparison with NULL is never true, so rows holding NULL in this column don't match;
    // combine with isNull to include them.
    return compare(column, "<>", std::move(value));
}
Where Where::lessThan(const QString& column, QVariant value)
{
    return compare(column, "<", std::move(value));
}
Where Where::greaterThan(const QString& column, QVariant value)
{
    return compare(column, ">", std::move(value));
}
Where Where::isNull(const QString& column)
{
    return {quoteIdentifier(column) + QStringLiteral(" IS NULL"), {}};
}
Where Where::isNotNull(const QString& column)
{
    return {quoteIdentifier(column) + QStringLiteral(" IS NOT NULL"), {}};
}

Where Where::isIn(const QString& column, const QVariantList& values)
{
    // The constant 0 is false for every row, and its negation, NOT (0), matches every row.
    if (values.isEmpty())
        return {QStringLiteral("0"), {}};
    QStringList marks;
    marks.reserve(values.size());
    for (qsizetype i = 0; i < values.size(); ++i)
        marks << QStringLiteral("?");
    return {QStringLiteral("%1 IN (%2)").arg(quoteIdentifier(column), marks.join(QStringLiteral(", "))),
            values};
}

Where Where::operator&&(const Where& other) const
{
    // The parentheses keep each side's own AND and OR grouped. Both texts go into one arg call, so
    // a "%2" inside the left condition is not replaced.
    return {QStringLiteral("(%1) AND (%2)").arg(sql, other.sql), args + other.args};
}

Where Where::operator||(const Where& other) const
{
    return {QStringLiteral("(%1) OR (%2)").arg(sql, other.sql), args + other.args};
}

Where Where::operator!() const
{
    return {QStringLiteral("NOT (%1)").arg(sql), args};
}

QString Where::clause(const std::optional<Where>& where, QVariantList& args)
{
    if (!where)
        return {};
    args += where->args;
    return QStringLiteral(" WHERE ") + where->sql;
}

QString SelectQuery::clauses(QVariantList& args) const
{
    QString sql = Where::clause(where, args);
    if (!orderBy.isEmpty()) {
        QStringList terms;
        for (const OrderTerm& t : orderBy)
            terms << t.expression + (t.descending ? QStringLiteral(" DESC") : QStringLiteral(" ASC"));
        sql += QStringLiteral(" ORDER BY ") + terms.join(QStringLiteral(", "));
    }
    if (limit || offset) {
        sql += QStringLiteral(" LIMIT ?");
        // SQLite accepts OFFSET only after LIMIT, and a negative limit means no limit: an offset
        // of 20 alone binds -1, then 20.
        args << QVariant::fromValue(limit.value_or(-1));
        if (offset) {
            sql += QStringLiteral(" OFFSET ?");
            args << QVariant::fromValue(*offset);
        }
    }
    return sql;
}

} // namespace zindle
