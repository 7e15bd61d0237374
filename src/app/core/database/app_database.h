#pragma once

#include "core/database/sql/generated_database.h"
#include "core/database/tables/database_tables.h"

#include <map>

namespace zindle {

// The app's relational store, "db.sqlite": the profiles in profile_entries and the (unused) geo asset table,
// at schema version 4. Files at versions 1 to 3 are upgraded step by step when opened.
class AppDatabase : public GeneratedDatabase
{
public:
    explicit AppDatabase(std::shared_ptr<DatabaseConnection> connection);

    [[nodiscard]] int schemaVersion() const override { return 4; }
    [[nodiscard]] QList<TableShape> allTables() const override;
    [[nodiscard]] MigrationStrategy migration() override;

    [[nodiscard]] const ProfileEntriesTable& profileEntries() const { return m_profileEntries; }
    [[nodiscard]] const GeoAssetEntriesTable& geoAssetEntries() const { return m_geoAssetEntries; }

    // The upgrade steps, by the version each one starts from.
    [[nodiscard]] std::map<int, MigrationStep> migrationSteps();

private:
    QCoro::Task<> onCreate(Migrator m);
    QCoro::Task<> from1To2(Migrator m);
    QCoro::Task<> from2To3(Migrator m);
    QCoro::Task<> from3To4(Migrator m);
    void _prePopulateGeoAssets();

    ProfileEntriesTable m_profileEntries;
    GeoAssetEntriesTable m_geoAssetEntries;
};

} // namespace zindle
