#pragma once

#include "core/database/sql/generated_database.h"

#include <map>

namespace zindle {

// The descriptors of the app's tables belong to the features that keep rows there. The accessors take them as
// a defaulted template parameter, so that this file needs only their names; callers include
// features/profile/data/profile_entries_table.h or features/geo_asset/data/geo_asset_entries_table.h.
class ProfileEntriesTable;
class GeoAssetEntriesTable;

// The app's relational store, "db.sqlite": the profiles in profile_entries and the (unused) geo asset table,
// at schema version 4. Files at versions 1 to 3 are upgraded step by step when opened.
class AppDatabase : public GeneratedDatabase
{
public:
    explicit AppDatabase(std::shared_ptr<DatabaseConnection> connection);

    [[nodiscard]] int schemaVersion() const override { return 4; }
    [[nodiscard]] QList<TableShape> allTables() const override;
    [[nodiscard]] MigrationStrategy migration() override;

    template <typename Table = ProfileEntriesTable> [[nodiscard]] Table profileEntries() const
    {
        return Table{};
    }
    template <typename Table = GeoAssetEntriesTable> [[nodiscard]] Table geoAssetEntries() const
    {
        return Table{};
    }

    // The upgrade steps, by the version each one starts from.
    [[nodiscard]] std::map<int, MigrationStep> migrationSteps();

private:
    QCoro::Task<> onCreate(Migrator m);
    QCoro::Task<> from1To2(Migrator m);
    QCoro::Task<> from2To3(Migrator m);
    QCoro::Task<> from3To4(Migrator m);
    void _prePopulateGeoAssets();
};

} // namespace zindle
