#pragma once

#include "core/database/sql/table_shape.h"
#include "features/geo_asset/model/geo_asset_entity.h"

#include <QDateTime>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>
#include <optional>

namespace zindle {

// One row of geo_asset_entries. The app creates and migrates the table but keeps no rows in it.
struct GeoAssetEntry
{
    QString id;
    GeoAssetType type = GeoAssetType::geoip;
    bool active = false;
    QString name;
    QString providerName;
    std::optional<QString> version;
    std::optional<QDateTime> lastCheck;

    bool operator==(const GeoAssetEntry&) const = default;
    [[nodiscard]] QString toString() const;
};
size_t qHash(const GeoAssetEntry& row, size_t seed = 0);
nlohmann::ordered_json toJson(const GeoAssetEntry& row);
GeoAssetEntry geoAssetEntryFromJson(const nlohmann::ordered_json& json);

// The descriptor of geo_asset_entries for the query layer; its shape is the app database's (core/database).
class GeoAssetEntriesTable
{
public:
    using Row = GeoAssetEntry;

    explicit GeoAssetEntriesTable(QString alias = {})
        : m_alias(std::move(alias))
    { }

    [[nodiscard]] static QString tableName() { return QStringLiteral("geo_asset_entries"); }
    [[nodiscard]] QString aliasedName() const { return m_alias.isEmpty() ? tableName() : m_alias; }
    [[nodiscard]] static const TableShape& shape();
    [[nodiscard]] static QStringList primaryKey() { return {QStringLiteral("id")}; }
    [[nodiscard]] static QList<QStringList> uniqueKeys()
    {
        return {{QStringLiteral("name"), QStringLiteral("provider_name")}};
    }

    [[nodiscard]] GeoAssetEntry map(const QSqlRecord& record, const QString& prefix) const;
    [[nodiscard]] QString rowKeyText(const QSqlRecord& record) const;

    bool operator==(const GeoAssetEntriesTable&) const = default;

private:
    QString m_alias;
};

} // namespace zindle
