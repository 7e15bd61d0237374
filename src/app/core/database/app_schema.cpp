/*
 * Describes the two tables as data: name, columns in order, and table constraints. Each shape is
 * built at the first call and the same object is returned from then on, so callers may keep the
 * reference. The migrations read these shapes too, so an edit here affects upgrades as well as new
 * files.
 */
#include "core/database/app_schema.h"

namespace zindle {

// Keep test_url last, because AppDatabase::from3To4 picks it with columns.last(). A changed column
// also needs a new schema version and step, since existing files keep the table they were created
// with.
const TableShape& profileEntriesShape()
{
    static const TableShape s{
        QStringLiteral("profile_entries"),
        {
            {QStringLiteral("id"), QStringLiteral("TEXT"), false, {}},
            {QStringLiteral("type"), QStringLiteral("TEXT"), false, {}},
            boolColumn(QStringLiteral("active"), false),
            {QStringLiteral("name"), QStringLiteral("TEXT"), false, {}},
            {QStringLiteral("url"), QStringLiteral("TEXT"), true, {}},
            {QStringLiteral("last_update"), QStringLiteral("TEXT"), false, {}},
            {QStringLiteral("update_interval"), QStringLiteral("INTEGER"), true, {}},
            {QStringLiteral("upload"), QStringLiteral("INTEGER"), true, {}},
            {QStringLiteral("download"), QStringLiteral("INTEGER"), true, {}},
            {QStringLiteral("total"), QStringLiteral("INTEGER"), true, {}},
            {QStringLiteral("expire"), QStringLiteral("TEXT"), true, {}},
            {QStringLiteral("web_page_url"), QStringLiteral("TEXT"), true, {}},
            {QStringLiteral("support_url"), QStringLiteral("TEXT"), true, {}},
            {QStringLiteral("test_url"), QStringLiteral("TEXT"), true, {}},
        },
        {QStringLiteral("PRIMARY KEY(id)")},
    };
    return s;
}

// Besides the id, the pair of name and provider_name must be unique: ("a", "x") and ("a", "y") can
// both be stored, but a second ("a", "x") is refused even under another id.
const TableShape& geoAssetEntriesShape()
{
    static const TableShape s{
        QStringLiteral("geo_asset_entries"),
        {
            {QStringLiteral("id"), QStringLiteral("TEXT"), false, {}},
            {QStringLiteral("type"), QStringLiteral("TEXT"), false, {}},
            boolColumn(QStringLiteral("active"), false),
            {QStringLiteral("name"), QStringLiteral("TEXT"), false, {}},
            {QStringLiteral("provider_name"), QStringLiteral("TEXT"), false, {}},
            {QStringLiteral("version"), QStringLiteral("TEXT"), true, {}},
            {QStringLiteral("last_check"), QStringLiteral("TEXT"), true, {}},
        },
        {QStringLiteral("PRIMARY KEY(id)"), QStringLiteral("UNIQUE(name, provider_name)")},
    };
    return s;
}

} // namespace zindle
