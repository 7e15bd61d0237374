#pragma once

#include <QString>

namespace zindle {

// What the profile list is ordered by.
enum class ProfilesSort { lastUpdate, name };

// The direction of that order.
enum class SortMode { ascending, descending };

inline QString textForm(ProfilesSort sort)
{
    return sort == ProfilesSort::lastUpdate ? QStringLiteral("ProfilesSort.lastUpdate")
                                            : QStringLiteral("ProfilesSort.name");
}

inline QString textForm(SortMode mode)
{
    return mode == SortMode::ascending ? QStringLiteral("SortMode.ascending")
                                       : QStringLiteral("SortMode.descending");
}

// The label of a sort key in the current locale: "Recently Updated" or "Alphabetically".
QString present(ProfilesSort sort);

} // namespace zindle
