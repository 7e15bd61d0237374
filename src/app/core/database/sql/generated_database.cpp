/*
 * Brings a database file to the current schema when the connection runs the opener installed by
 * the constructor. openAndMigrate() reads user_version, then refuses, creates, upgrades or keeps
 * the file, and runs beforeOpen last. The database object can be destroyed while a coroutine is
 * suspended, so the strategy, target version and path are copied into locals before the first
 * co_await, and a lifetime token tells whether the object still exists.
 */
#include "core/database/sql/generated_database.h"

namespace zindle {

namespace {

QCoro::Task<> refuseUpgrade(int from, int to)
{
    throw DatabaseOpenError(
        QStringLiteral("Database schema version changed from %1 to %2 without a migration")
            .arg(from)
            .arg(to));
    // Never reached, but it makes this function a coroutine, so the exception travels in the task
    // and surfaces at the co_await.
    co_return;
}

QCoro::Task<> createTables(QList<TableShape> tables, Migrator m)
{
    for (const TableShape& t : tables)
        co_await m.createTable(t);
}

} // namespace

GeneratedDatabase::GeneratedDatabase(std::shared_ptr<DatabaseConnection> connection)
    : SqlExecutor(std::move(connection))
{
    this->connection()->setOpener([this] { return openAndMigrate(); });
}

GeneratedDatabase::~GeneratedDatabase()
{
    // The opener captures this, and the connection is shared, so it may outlive the database.
    connection()->setOpener({});
}

MigrationStrategy GeneratedDatabase::migration()
{
    return {
        .onCreate = [this](Migrator m) { return createAll(std::move(m)); },
        .onUpgrade = [](Migrator, int from, int to) { return refuseUpgrade(from, to); },
        .beforeOpen = {},
    };
}

QCoro::Task<> GeneratedDatabase::createAll(Migrator m) const
{
    // allTables() is called here, before any suspension; the coroutine then owns its list and does
    // not need this object.
    return createTables(allTables(), std::move(m));
}

QCoro::Task<> GeneratedDatabase::createAndStamp(std::function<QCoro::Task<>(Migrator)> onCreate,
                                                SqlExecutor tx, int version)
{
    // Creation and version share the caller's transaction, so a failure leaves user_version at 0
    // and the next opening creates the tables afresh.
    if (onCreate) {
        const Migrator migrator(tx);
        co_await onCreate(migrator);
    }
    co_await writeUserVersion(tx, version);
}

QCoro::Task<> GeneratedDatabase::openAndMigrate()
{
    if (!m_strategy)
        m_strategy = migration();
    const MigrationStrategy strategy = *m_strategy;
    const LifetimeToken alive = lifetime();
    const SqlExecutor held = heldExecutor();
    const int target = schemaVersion();
    const QString path = connection()->filePath();
    const int before = co_await readUserVersion(held);
    if (!alive)
        throw DatabaseOpenError(QStringLiteral("The database [%1] was closed while opening").arg(path));

    // A newer file was written by a newer build: relabelling it would hand its data to code that does not
    // know its shape, so it is refused and left exactly as it is.
    if (before < 0 || before > target)
        throw DatabaseOpenError(
            QStringLiteral("The database [%1] has schema version %2, newer than version %3 "
                           "that this build knows; it was left unchanged")
                .arg(path)
                .arg(before)
                .arg(target));

    if (before == 0) {
        auto onCreate = strategy.onCreate;
        std::function<QCoro::Task<>(SqlExecutor)> body = [onCreate, target, alive, path](SqlExecutor tx) {
            // The strategy's steps belong to the database.
            if (!alive)
                throw DatabaseOpenError(
                    QStringLiteral("The database [%1] was closed while opening").arg(path));
            return createAndStamp(onCreate, tx, target);
        };
        co_await held.transaction<void>(std::move(body));
    } else if (before < target) {
        if (strategy.onUpgrade) {
            const Migrator migrator(held);
            co_await strategy.onUpgrade(migrator, before, target);
        }
        // stepByStep() already writes the version within each step; this write serves an upgrade
        // that leaves it to the caller.
        if (co_await readUserVersion(held) != target)
            co_await writeUserVersion(held, target);
    }
    if (strategy.beforeOpen) {
        // before is the version found at the start, so for a new file it is still 0 and
        // wasCreated() holds.
        const OpeningDetails details{before, target};
        co_await strategy.beforeOpen(details);
    }
}

} // namespace zindle
