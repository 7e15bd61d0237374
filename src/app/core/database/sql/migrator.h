#pragma once

#include "core/database/sql/sql_executor.h"
#include "core/database/sql/table_shape.h"

#include <QHash>
#include <functional>
#include <map>
#include <optional>

namespace zindle {

// Schema changes for opening and migration; statements run on the executor it was made with.
class Migrator
{
public:
    explicit Migrator(SqlExecutor executor)
        : m_executor(std::move(executor))
    { }

    [[nodiscard]] const SqlExecutor& executor() const { return m_executor; }

    QCoro::Task<> createTable(TableShape shape) const;
    // ALTER TABLE … ADD COLUMN.
    QCoro::Task<> addColumn(QString table, ColumnDef column) const;

    // An SQL expression over the old table's columns, with its bound values.
    struct Fill
    {
        QString sql;
        QVariantList args;
    };
    // Rebuilds a table into shape (whose name is the table's): notes the table's indexes, triggers and views,
    // creates the new shape under a temporary name, copies every row (each new column from fills, or else
    // from the old column of the same name), drops the old table, renames the new one and recreates what it
    // noted. Run it inside a transaction.
    QCoro::Task<> alterTable(TableShape shape, QHash<QString, Fill> fills = {}) const;

private:
    SqlExecutor m_executor;
};

// What opening found, for the before-open action.
struct OpeningDetails
{
    int versionBefore = 0; // 0: a new file
    int versionNow = 0;
    [[nodiscard]] bool wasCreated() const { return versionBefore == 0; }
    [[nodiscard]] bool hadUpgrade() const { return versionBefore != 0 && versionBefore != versionNow; }
};

struct MigrationStrategy
{
    // A new file (user_version 0); runs in one transaction with setting the version.
    std::function<QCoro::Task<>(Migrator)> onCreate;
    // A file at an older version; from and to are the stored and the current version.
    std::function<QCoro::Task<>(Migrator, int from, int to)> onUpgrade;
    std::function<QCoro::Task<>(OpeningDetails)> beforeOpen;
};

struct MigrationStep
{
    int to;
    std::function<QCoro::Task<>(Migrator)> run;
};

// An upgrade that runs the step for each stored version in turn, each in its own transaction together with
// raising user_version to that step's result, so that an interrupted upgrade resumes at the next step.
// Foreign-key enforcement, when on, is off while a step runs.
std::function<QCoro::Task<>(Migrator, int, int)> stepByStep(std::map<int, MigrationStep> steps);

QCoro::Task<int> readUserVersion(SqlExecutor executor);
QCoro::Task<> writeUserVersion(SqlExecutor executor, int version);

} // namespace zindle
