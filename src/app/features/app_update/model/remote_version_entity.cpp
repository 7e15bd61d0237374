/*
 * Turns an offered release into text, in a short form for display and a full form that lists every
 * field. Neither changes the entity, and both take the flavor's name from environmentName.
 */
#include "features/app_update/model/remote_version_entity.h"

namespace zindle {

namespace {

QString optionalText(const std::optional<QString>& value)
{
    // An unset value prints as the bare word null, while a set but empty one prints as nothing, so
    // the two can be told apart.
    return value ? *value : QStringLiteral("null");
}

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

QString RemoteVersionEntity::presentVersion() const
{
    // For version 1.2.0, production gives "1.2.0"; any other flavor adds a blank and its name.
    if (flavor == Environment::prod)
        return version;
    return version + u' ' + environmentName(flavor);
}

QString RemoteVersionEntity::toString() const
{
    // The download address is printed in full, so a caller that logs this text has to redact it
    // first, as the update check does.
    return QStringLiteral("RemoteVersionEntity(version: ") + version + QStringLiteral(", buildNumber: ")
        + buildNumber + QStringLiteral(", releaseTag: ") + releaseTag + QStringLiteral(", preRelease: ")
        + boolText(preRelease) + QStringLiteral(", url: ") + url + QStringLiteral(", publishedAt: ")
        + publishedAt.toString(Qt::ISODateWithMs) + QStringLiteral(", flavor: ") + environmentName(flavor)
        + QStringLiteral(", isForceUpdate: ") + boolText(isForceUpdate)
        + QStringLiteral(", forceUpdateMessage: ") + optionalText(forceUpdateMessage)
        + QStringLiteral(", forceUpdateMessageZhCN: ") + optionalText(forceUpdateMessageZhCN)
        + QStringLiteral(", forceUpdateMessageZhTW: ") + optionalText(forceUpdateMessageZhTW)
        + QStringLiteral(", forceUpdateMessageEn: ") + optionalText(forceUpdateMessageEn)
        + QStringLiteral(", androidGooglePlayUrl: ") + optionalText(androidGooglePlayUrl)
        + QStringLiteral(", androidApkUrl: ") + optionalText(androidApkUrl) + u')';
}

} // namespace zindle
