#pragma once

#include "core/database/sql/table_shape.h"

namespace zindle {

// The tables of the app database at its current schema version, as they are created. Their rows and
// descriptors belong to the features that keep them: profile_entries to features/profile, geo_asset_entries
// to features/geo_asset.
const TableShape& profileEntriesShape();
const TableShape& geoAssetEntriesShape();

} // namespace zindle
