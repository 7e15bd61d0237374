#pragma once

#include <QString>
#include <array>

namespace zindle {

// The routing region the core's rules are built for. Stored by name by the "region" option.
enum class Region { ir, cn, ru, af, id, tr, br, other };

inline constexpr std::array allRegions{Region::ir, Region::cn, Region::ru, Region::af,
                                       Region::id, Region::tr, Region::br, Region::other};

QString regionName(Region value);
// The region with that name; std::invalid_argument for any other text. The display texts are in
// core/localization/preference_texts.h.
Region regionFromName(const QString& name);

} // namespace zindle
