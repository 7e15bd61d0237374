/*
 * Turns the build's preprocessor definitions into strings; each must expand to a string literal,
 * because QStringLiteral needs one at compile time.
 */
#include "platform/package_info/package_info.h"

namespace zindle::platform {

QString PackageInfo::appName()
{
    return QStringLiteral(ZINDLE_APP_NAME);
}

QString PackageInfo::version()
{
    return QStringLiteral(ZINDLE_VERSION);
}

QString PackageInfo::buildNumber()
{
    return QStringLiteral(ZINDLE_BUILD_NUMBER);
}

QString PackageInfo::releaseChannel()
{
    return QStringLiteral(ZINDLE_RELEASE_CHANNEL);
}

QString PackageInfo::packageName()
{
    return QStringLiteral("com.zindle.app");
}

} // namespace zindle::platform
