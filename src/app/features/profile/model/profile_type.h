#pragma once

#include <QString>
#include <optional>

namespace zindle {

// The stored kind of a subscription profile; stored by member name.
enum class ProfileType { remote, local };

inline QString profileTypeName(ProfileType t)
{
    return t == ProfileType::remote ? QStringLiteral("remote") : QStringLiteral("local");
}

// The text form used in log lines: "ProfileType.remote".
inline QString textForm(ProfileType t)
{
    return QStringLiteral("ProfileType.") + profileTypeName(t);
}

inline std::optional<ProfileType> profileTypeFromName(const QString& name)
{
    if (name == u"remote")
        return ProfileType::remote;
    if (name == u"local")
        return ProfileType::local;
    return std::nullopt;
}

} // namespace zindle
