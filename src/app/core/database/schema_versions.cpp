/*
 * Derives earlier shapes from today's, so a change to profileEntriesShape() or
 * geoAssetEntriesShape() reaches these versions too.
 */
#include "core/database/schema_versions.h"

#include "core/database/app_schema.h"

namespace zindle {

const TableShape& Shape0()
{
    static const TableShape s = [] {
        TableShape shape = profileEntriesShape();
        // Removes by position, which is right only while test_url is the last column of today's
        // shape.
        shape.columns.removeLast(); // test_url came with version 4
        return shape;
    }();
    return s;
}

const TableShape& Shape1()
{
    return geoAssetEntriesShape();
}

const SchemaVersion& Schema2()
{
    static const SchemaVersion s{2, Shape0(), std::nullopt};
    return s;
}

const SchemaVersion& Schema3()
{
    static const SchemaVersion s{3, Shape0(), Shape1()};
    return s;
}

} // namespace zindle
