/*
 * Runs schema changes as SQL on a given executor and drives a chain of versioned steps.
 * stepByStep() wraps that chain for MigrationStrategy::onUpgrade; each step gets a Migrator over
 * its own transaction, and the new version is written through the same one, so schema and
 * user_version change together. Arguments are taken by value and the executor is copied before the
 * first co_await, because a coroutine can outlive the object that started it.
 */
#include "core/database/sql/migrator.h"

namespace zindle {

QCoro::Task<> Migrator::createTable(TableShape shape) const
{
    SqlExecutor ex = m_executor;
    co_await ex.customStatement(shape.createStatement());
}

QCoro::Task<> Migrator::addColumn(QString table, ColumnDef column) const
{
    SqlExecutor ex = m_executor;
    co_await ex.customStatement(
        QStringLiteral("ALTER TABLE %1 ADD COLUMN %2").arg(quoteIdentifier(table), columnDefinition(column)));
}

QCoro::Task<> Migrator::alterTable(TableShape shape, QHash<QString, Fill> fills) const
{
    SqlExecutor ex = m_executor;
    const QString table = shape.name;
    const QString temporary = QStringLiteral("zindle_rebuild_") + table;

    // Dropping the table also drops its indexes and triggers, so their SQL is read first. Entries
    // without SQL are indexes SQLite makes itself for UNIQUE or PRIMARY KEY, which the new table
    // brings again.
    const QList<QSqlRecord> noted = co_await ex.customSelect(
        QStringLiteral(
            "SELECT sql FROM sqlite_master WHERE tbl_name = ? AND type IN ('index', 'trigger', 'view') "
            "AND sql IS NOT NULL"),
        QVariantList() << table);

    TableShape rebuilt = shape;
    rebuilt.name = temporary;
    co_await ex.customStatement(QStringLiteral("DROP TABLE IF EXISTS ") + quoteIdentifier(temporary));
    co_await ex.customStatement(rebuilt.createStatement());

    QStringList targets, sources;
    QVariantList args;
    // Bound values are collected in the order their fills appear in the SELECT, which matches them
    // to the ? marks. With columns id and label and a fill of ? for label, the copy selects id, ?
    // from the old table.
    for (const ColumnDef& c : shape.columns) {
        targets << quoteIdentifier(c.name);
        if (auto it = fills.constFind(c.name); it != fills.constEnd()) {
            sources << it->sql;
            args += it->args;
        } else {
            sources << quoteIdentifier(c.name);
        }
    }
    co_await ex.customStatement(QStringLiteral("INSERT INTO %1 (%2) SELECT %3 FROM %4")
                                    .arg(quoteIdentifier(temporary), targets.join(QStringLiteral(", ")),
                                         sources.join(QStringLiteral(", ")), quoteIdentifier(table)),
                                args);
    co_await ex.customStatement(QStringLiteral("DROP TABLE ") + quoteIdentifier(table));
    // The legacy rename leaves other schema objects' text alone; the noted ones are recreated below.
    co_await ex.customStatement(QStringLiteral("PRAGMA legacy_alter_table = ON"));
    std::exception_ptr renameFailure;
    try {
        co_await ex.customStatement(QStringLiteral("ALTER TABLE %1 RENAME TO %2")
                                        .arg(quoteIdentifier(temporary), quoteIdentifier(table)));
    } catch (...) {
        renameFailure = std::current_exception();
    }
    co_await ex.customStatement(QStringLiteral("PRAGMA legacy_alter_table = OFF"));
    if (renameFailure)
        std::rethrow_exception(renameFailure);
    // The noted SQL names the table by its final name, so this has to follow the rename.
    for (const QSqlRecord& r : noted)
        co_await ex.customStatement(r.value(0).toString());
}

QCoro::Task<int> readUserVersion(SqlExecutor executor)
{
    const QList<QSqlRecord> rows = co_await executor.customSelect(QStringLiteral("PRAGMA user_version"));
    co_return rows.isEmpty() ? 0 : rows.front().value(0).toInt();
}

QCoro::Task<> writeUserVersion(SqlExecutor executor, int version)
{
    // PRAGMA takes no bound values; version is a number from code.
    co_await executor.customStatement(QStringLiteral("PRAGMA user_version = %1").arg(version));
}

namespace {

QCoro::Task<> runStep(SqlExecutor tx, MigrationStep step)
{
    const Migrator migrator(tx);
    co_await step.run(migrator);
    co_await writeUserVersion(tx, step.to);
}

QCoro::Task<> upgradeStepByStep(std::map<int, MigrationStep> steps, Migrator migrator, int from, int to)
{
    SqlExecutor ex = migrator.executor();
    int version = from;
    while (version < to) {
        // Keys are stored versions: with steps 2 -> 3 and 3 -> 4, going from 2 to 4 looks up 2,
        // then 3. A step's to must lie above its key, or the loop does not advance.
        const auto it = steps.find(version);
        if (it == steps.end())
            throw DatabaseOpenError(QStringLiteral("No migration from schema version %1").arg(version));
        const MigrationStep step = it->second;

        const QList<QSqlRecord> fk = co_await ex.customSelect(QStringLiteral("PRAGMA foreign_keys"));
        const bool foreignKeys = !fk.isEmpty() && fk.front().value(0).toInt() != 0;
        if (foreignKeys)
            co_await ex.customStatement(QStringLiteral("PRAGMA foreign_keys = OFF"));
        // Kept so that enforcement is restored after a failed step too; steps before it stay
        // committed.
        std::exception_ptr failure;
        try {
            std::function<QCoro::Task<>(SqlExecutor)> body
                = [step](SqlExecutor tx) { return runStep(tx, step); };
            co_await ex.transaction<void>(std::move(body));
        } catch (...) {
            failure = std::current_exception();
        }
        if (foreignKeys)
            co_await ex.customStatement(QStringLiteral("PRAGMA foreign_keys = ON"));
        if (failure)
            std::rethrow_exception(failure);
        version = step.to;
    }
}

} // namespace

std::function<QCoro::Task<>(Migrator, int, int)> stepByStep(std::map<int, MigrationStep> steps)
{
    return [steps](Migrator m, int from, int to) { return upgradeStepByStep(steps, std::move(m), from, to); };
}

} // namespace zindle
