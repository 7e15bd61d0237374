#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace zindle {

struct ColumnDef
{
    QString name;
    QString sqlType; // "TEXT", "INTEGER"
    bool nullable = false;
    QString constraints; // written after NULL / NOT NULL, e.g. CHECK ("active" IN (0, 1)) or DEFAULT 0
};

// A table as its CREATE statement makes it: columns in order, then the table constraints.
struct TableShape
{
    QString name;
    QList<ColumnDef> columns;
    QStringList tableConstraints; // e.g. "PRIMARY KEY(id)", "UNIQUE(name, provider_name)"

    [[nodiscard]] QString createStatement() const;
    [[nodiscard]] QStringList columnNames() const;
};

// "<name> <type> NULL|NOT NULL <constraints>", as in a CREATE or ADD COLUMN statement.
QString columnDefinition(const ColumnDef& column);

// A column of boolean values: INTEGER guarded to 0 or 1 by a check on its own name.
ColumnDef boolColumn(const QString& name, bool nullable);

} // namespace zindle
