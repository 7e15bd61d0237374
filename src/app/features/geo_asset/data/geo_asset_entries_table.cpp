/*
 * Converts a GeoAssetEntry between its forms: database row, JSON, readable text and hash. Rows and
 * JSON both hold the type by name, and reading either back throws on an unknown name instead of
 * falling back to a default. The two differ in naming: JSON has providerName and lastCheck where
 * the columns are provider_name and last_check.
 */
#include "features/geo_asset/data/geo_asset_entries_table.h"

#include "core/database/app_schema.h"
#include "core/database/sql/column_io.h"
#include "core/database/sql/record_hash.h"
#include "core/database/sql/record_json.h"
#include "core/database/sql/record_text.h"
#include "core/database/sql/sql_errors.h"

#include <QHashFunctions>

namespace zindle {

// The type appears as "GeoAssetType.geoip" here, not as the bare "geoip" that rows and JSON hold,
// so geoAssetTypeFromName does not accept this form.
QString GeoAssetEntry::toString() const
{
    return recordText(QStringLiteral("GeoAssetEntry"),
                      {{QStringLiteral("id"), id},
                       {QStringLiteral("type"), geoAssetTypeText(type)},
                       {QStringLiteral("active"), fieldText(active)},
                       {QStringLiteral("name"), name},
                       {QStringLiteral("providerName"), providerName},
                       {QStringLiteral("version"), fieldText(version)},
                       {QStringLiteral("lastCheck"), fieldText(lastCheck)}});
}

// Covers the same seven fields as the defaulted operator==. A new field left out here would make
// rows that differ only in it collide.
size_t qHash(const GeoAssetEntry& r, size_t seed)
{
    size_t h = seed;
    h = combineHash(h, fieldHash(r.id, seed));
    h = combineHash(h, ::qHash(int(r.type), seed));
    h = combineHash(h, fieldHash(r.active, seed));
    h = combineHash(h, fieldHash(r.name, seed));
    h = combineHash(h, fieldHash(r.providerName, seed));
    h = combineHash(h, fieldHash(r.version, seed));
    h = combineHash(h, fieldHash(r.lastCheck, seed));
    return h;
}

nlohmann::ordered_json toJson(const GeoAssetEntry& r)
{
    nlohmann::ordered_json j;
    j["id"] = r.id.toStdString();
    j["type"] = geoAssetTypeName(r.type).toStdString();
    j["active"] = r.active;
    j["name"] = r.name.toStdString();
    j["providerName"] = r.providerName.toStdString();
    // The keys version and lastCheck are written even when the fields are unset.
    j["version"] = jsonText(r.version);
    j["lastCheck"] = jsonDate(r.lastCheck);
    return j;
}

GeoAssetEntry geoAssetEntryFromJson(const nlohmann::ordered_json& j)
{
    GeoAssetEntry r;
    r.id = textOf(j, "id");
    // The name is checked before it is dereferenced; the struct's default of geoip must not stand
    // in for a name that was not recognised.
    const auto type = geoAssetTypeFromName(textOf(j, "type"));
    if (!type)
        throw std::invalid_argument("unknown geo asset type");
    r.type = *type;
    // at() throws when the key is missing and get<bool>() when the value is no boolean, so a
    // damaged entry does not quietly become inactive.
    r.active = j.at("active").get<bool>();
    r.name = textOf(j, "name");
    r.providerName = textOf(j, "providerName");
    r.version = optTextOf(j, "version");
    r.lastCheck = optDateOf(j, "lastCheck");
    return r;
}

const TableShape& GeoAssetEntriesTable::shape()
{
    return geoAssetEntriesShape();
}

// The type is resolved before the row is built, so a bad value ends in a RowReadError that quotes
// the text found. The prefix goes to the reader, which applies it to the column lookups.
GeoAssetEntry GeoAssetEntriesTable::map(const QSqlRecord& record, const QString& prefix) const
{
    const ColumnReader r(record, prefix);
    const QString typeName = r.text(QStringLiteral("type"));
    const auto type = geoAssetTypeFromName(typeName);
    if (!type)
        throw RowReadError(QStringLiteral("column [type] holds no GeoAssetType: [%1]").arg(typeName));
    return {
        .id = r.text(QStringLiteral("id")),
        .type = *type,
        .active = r.boolean(QStringLiteral("active")),
        .name = r.text(QStringLiteral("name")),
        .providerName = r.text(QStringLiteral("provider_name")),
        .version = r.optText(QStringLiteral("version")),
        .lastCheck = r.optDateTime(QStringLiteral("last_check")),
    };
}

// The id alone is the primary key, so its text identifies the row. It is read by its bare column
// name, without the prefix that map() accepts.
QString GeoAssetEntriesTable::rowKeyText(const QSqlRecord& record) const
{
    return record.value(QStringLiteral("id")).toString();
}

} // namespace zindle
