#pragma once

#include "core/database/sql/table_shape.h"

#include <optional>

namespace zindle {

// The shapes of earlier schema versions, which the upgrade steps build.

// profile_entries in versions 2 and 3: every column of today's table but test_url.
const TableShape& Shape0();
// geo_asset_entries as version 3 introduced it.
const TableShape& Shape1();

struct SchemaVersion
{
    int version;
    TableShape profileEntries;
    std::optional<TableShape> geoAssetEntries;
};
// Version 2: profile_entries as Shape0.
const SchemaVersion& Schema2();
// Version 3: profile_entries as Shape0, geo_asset_entries as Shape1.
const SchemaVersion& Schema3();

} // namespace zindle
