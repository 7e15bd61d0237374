/*
 * Assembles the app's description from package data, the built-in release channel, the running
 * system and the environment provider, and fails rather than return one without a name or version.
 */
#include "core/app_info/app_info.h"

#include "platform/package_info/package_info.h"

#include <stdexcept>

namespace zindle {

AppInfoEntity AppInfo::build(Ref& ref)
{
    using platform::PackageInfo;
    AppInfoEntity info{
        .name = PackageInfo::appName(),
        .version = PackageInfo::version(),
        .buildNumber = PackageInfo::buildNumber(),
        .release = Release::read(),
        .operatingSystem = currentOperatingSystem(),
        .operatingSystemVersion = currentOperatingSystemVersion(),
        .environment = ref.read(environmentProvider),
    };
    // An empty build number is let through; only the name and version are required.
    if (info.name.isEmpty() || info.version.isEmpty())
        throw std::runtime_error("no package information");
    return info;
}

const NotifierProvider<AppInfo> appInfoProvider{"appInfoProvider"};

} // namespace zindle
