#pragma once

#include <QList>
#include <QString>
#include <QVariant>
#include <optional>

namespace zindle {

// Writes name as an SQL identifier in double quotes.
QString quoteIdentifier(const QString& name);

// A condition: SQL text with "?" placeholders and the values bound to them, in order. Column names come from
// code; values from anywhere, always bound.
struct Where
{
    QString sql;
    QVariantList args;

    static Where raw(QString sql, QVariantList args = {}) { return {std::move(sql), std::move(args)}; }
    static Where equals(const QString& column, QVariant value);
    static Where notEquals(const QString& column, QVariant value);
    static Where lessThan(const QString& column, QVariant value);
    static Where greaterThan(const QString& column, QVariant value);
    static Where isNull(const QString& column);
    static Where isNotNull(const QString& column);
    // An empty list matches nothing.
    static Where isIn(const QString& column, const QVariantList& values);

    Where operator&&(const Where& other) const;
    Where operator||(const Where& other) const;
    Where operator!() const;

    // " WHERE <condition>" with its values appended to args, or nothing without a condition.
    static QString clause(const std::optional<Where>& where, QVariantList& args);
};

struct OrderTerm
{
    QString expression; // SQL written by code, never by outside input
    bool descending = false;

    static OrderTerm asc(const QString& column) { return {quoteIdentifier(column), false}; }
    static OrderTerm desc(const QString& column) { return {quoteIdentifier(column), true}; }
};

struct SelectQuery
{
    std::optional<Where> where = std::nullopt;
    QList<OrderTerm> orderBy = {};
    std::optional<qint64> limit = std::nullopt;
    std::optional<qint64> offset = std::nullopt;

    // " WHERE … ORDER BY … LIMIT … OFFSET …", appending bound values to args.
    [[nodiscard]] QString clauses(QVariantList& args) const;
};

} // namespace zindle
