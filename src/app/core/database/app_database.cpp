/*
 * Defines the app database's tables and how a file gets to the current version. A new file goes
 * through onCreate, which creates the tables at their current shape; an older one goes through the
 * from..To steps in sequence. The coroutines take a lifetime token before their first await and
 * test it before touching the object again.
 */
#include "core/database/app_database.h"

#include "core/database/app_schema.h"
#include "core/database/schema_versions.h"

namespace zindle {

AppDatabase::AppDatabase(std::shared_ptr<DatabaseConnection> connection)
    : GeneratedDatabase(std::move(connection))
{ }

QList<TableShape> AppDatabase::allTables() const
{
    return {profileEntriesShape(), geoAssetEntriesShape()};
}

MigrationStrategy AppDatabase::migration()
{
    // The lambdas capture this, so the strategy must not be used after the database is gone.
    return {
        .onCreate = [this](Migrator m) { return onCreate(std::move(m)); },
        .onUpgrade = stepByStep(migrationSteps()),
        .beforeOpen = {},
    };
}

std::map<int, MigrationStep> AppDatabase::migrationSteps()
{
    // Each key is the starting version and the paired number the one reached: a file at version 2
    // runs 2 to 3, then 3 to 4.
    return {
        {1, {Schema2().version, [this](Migrator m) { return from1To2(std::move(m)); }}},
        {2, {Schema3().version, [this](Migrator m) { return from2To3(std::move(m)); }}},
        {3, {4, [this](Migrator m) { return from3To4(std::move(m)); }}},
    };
}

QCoro::Task<> AppDatabase::onCreate(Migrator m)
{
    const LifetimeToken alive = lifetime();
    co_await createAll(m);
    if (alive)
        _prePopulateGeoAssets();
}

QCoro::Task<> AppDatabase::from1To2(Migrator m)
{
    // Version 1 knew no profile kinds: every stored profile was a remote one ("remote", the stored name of
    // ProfileType::remote).
    QHash<QString, Migrator::Fill> fills;
    fills.insert(QStringLiteral("type"),
                 Migrator::Fill{QStringLiteral("?"), QVariantList() << QStringLiteral("remote")});
    // Uses the version 2 shape, not the current one, so that later columns are left to later
    // steps.
    co_await m.alterTable(Schema2().profileEntries, fills);
}

QCoro::Task<> AppDatabase::from2To3(Migrator m)
{
    const LifetimeToken alive = lifetime();
    const std::optional<TableShape> geoAssets = Schema3().geoAssetEntries;
    co_await m.createTable(*geoAssets);
    if (alive)
        _prePopulateGeoAssets();
}

QCoro::Task<> AppDatabase::from3To4(Migrator m)
{
    const LifetimeToken alive = lifetime();
    // Relies on test_url being the last column of the current shape. Appending another column
    // there would make this step add the wrong one.
    const ColumnDef testUrl = profileEntriesShape().columns.last();
    // Some version-3 files already have the column; the step then has nothing to do.
    try {
        co_await m.addColumn(profileEntriesShape().name, testUrl);
    } catch (const DatabaseError& e) {
        if (alive)
            logger().debug(QStringLiteral("adding column [test_url] failed"), QString::fromUtf8(e.what()));
    }
}

void AppDatabase::_prePopulateGeoAssets()
{
    logger().debug(QStringLiteral("populating default geo assets"));
}

} // namespace zindle
