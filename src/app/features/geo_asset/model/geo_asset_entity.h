#pragma once

#include <QString>
#include <optional>

namespace zindle {

// The kind of a geo asset; stored by member name.
enum class GeoAssetType { geoip, geosite };

inline QString geoAssetTypeName(GeoAssetType t)
{
    return t == GeoAssetType::geoip ? QStringLiteral("geoip") : QStringLiteral("geosite");
}

// "GeoAssetType.geoip".
inline QString geoAssetTypeText(GeoAssetType t)
{
    return QStringLiteral("GeoAssetType.") + geoAssetTypeName(t);
}

inline std::optional<GeoAssetType> geoAssetTypeFromName(const QString& name)
{
    if (name == u"geoip")
        return GeoAssetType::geoip;
    if (name == u"geosite")
        return GeoAssetType::geosite;
    return std::nullopt;
}

} // namespace zindle
