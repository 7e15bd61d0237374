/*
 * Turns table descriptions into the SQL that creates them, with columns in list order. Type,
 * constraint and table constraint texts are inserted as written; only names are quoted.
 */
#include "core/database/sql/table_shape.h"

#include "core/database/sql/sql_expression.h"

namespace zindle {

QString TableShape::createStatement() const
{
    QStringList parts;
    for (const ColumnDef& c : columns)
        parts << columnDefinition(c);
    // Table constraints must follow all column definitions in SQL.
    parts += tableConstraints;
    return QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (%2)")
        .arg(quoteIdentifier(name), parts.join(QStringLiteral(", ")));
}

QStringList TableShape::columnNames() const
{
    QStringList names;
    for (const ColumnDef& c : columns)
        names << c.name;
    return names;
}

QString columnDefinition(const ColumnDef& c)
{
    QString def = QStringLiteral("%1 %2 %3")
                      .arg(quoteIdentifier(c.name), c.sqlType,
                           c.nullable ? QStringLiteral("NULL") : QStringLiteral("NOT NULL"));
    if (!c.constraints.isEmpty())
        def += u' ' + c.constraints;
    return def;
}

ColumnDef boolColumn(const QString& name, bool nullable)
{
    // A CHECK that evaluates to NULL passes, so a nullable column still accepts NULL besides 0 and
    // 1.
    return {name, QStringLiteral("INTEGER"), nullable,
            QStringLiteral("CHECK (%1 IN (0, 1))").arg(quoteIdentifier(name))};
}

} // namespace zindle
