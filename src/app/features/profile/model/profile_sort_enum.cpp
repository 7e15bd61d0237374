/*
 * Gives a sort key its localized label, looking the text up on each call.
 */
#include "features/profile/model/profile_sort_enum.h"

#include "core/localization/text_lookup.h"

namespace zindle {

QString present(ProfilesSort sort)
{
    return sort == ProfilesSort::lastUpdate ? textByKey(QStringLiteral("profile.sortBy.lastUpdate"))
                                            : textByKey(QStringLiteral("profile.sortBy.name"));
}

} // namespace zindle
