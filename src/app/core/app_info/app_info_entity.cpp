/*
 * Turns the built-in channel key and Qt's system information into values for the app description,
 * and renders that description as text for several uses. A channel has two spellings: key() is
 * what the built-in key is matched against, while name() is what format() and toString() print.
 * The texts join the fields as they stand, without escaping.
 */
#include "core/app_info/app_info_entity.h"

#include <QSysInfo>

namespace zindle {

Release Release::read()
{
    return read(QStringLiteral(ZINDLE_RELEASE_CHANNEL));
}

Release Release::read(QStringView builtKey)
{
    // The match is exact and goes by key(), not name(): "google-play" gives googlePlay, while
    // "googlePlay" matches neither channel and ends as general.
    for (Release r : {Release(general), Release(googlePlay)})
        if (r.key() == builtKey)
            return r;
    return general;
}

QString Release::key() const
{
    return m_value == googlePlay ? QStringLiteral("google-play") : QStringLiteral("general");
}

QString Release::name() const
{
    return m_value == googlePlay ? QStringLiteral("googlePlay") : QStringLiteral("general");
}

QString currentOperatingSystem()
{
#if defined(Q_OS_MACOS)
    return QStringLiteral("macos");
#elif defined(Q_OS_WIN)
    return QStringLiteral("windows");
#else
    return QStringLiteral("linux");
#endif
}

QString currentOperatingSystemVersion()
{
#if defined(Q_OS_LINUX)
    // The distribution and the kernel: a system update changes it.
    return QSysInfo::prettyProductName() + u' ' + QSysInfo::kernelVersion();
#else
    return QSysInfo::prettyProductName();
#endif
}

QString AppInfoEntity::userAgent() const
{
    // Build number and environment are left out, so prod and dev builds of one version on the same
    // system yield the same text.
    return QStringLiteral("Zindle/") + version + QStringLiteral(" (") + operatingSystem
           + QStringLiteral(") like ClashMeta v2ray sing-box");
}

QString AppInfoEntity::presentVersion() const
{
    // With version "1.2.0", prod gives "1.2.0" and dev gives "1.2.0 dev".
    if (environment == Environment::prod)
        return version;
    return version + u' ' + environmentName(environment);
}

QString AppInfoEntity::format() const
{
    return name + QStringLiteral(" v") + version + QStringLiteral(" (") + buildNumber + QStringLiteral(") [")
           + environmentName(environment) + QStringLiteral("]\n") + release.name() + QStringLiteral(" release\n")
           + operatingSystem + QStringLiteral(" [") + operatingSystemVersion + u']';
}

QString AppInfoEntity::toString() const
{
    return QStringLiteral("AppInfoEntity(name: ") + name + QStringLiteral(", version: ") + version
           + QStringLiteral(", buildNumber: ") + buildNumber + QStringLiteral(", release: Release.") + release.name()
           + QStringLiteral(", operatingSystem: ") + operatingSystem + QStringLiteral(", operatingSystemVersion: ")
           + operatingSystemVersion + QStringLiteral(", environment: Environment.") + environmentName(environment)
           + u')';
}

size_t qHash(const AppInfoEntity& info, size_t seed)
{
    // Hashes the same seven fields that the defaulted operator== compares, so equal entities get
    // equal hashes under the same seed.
    return qHashMulti(seed, info.name, info.version, info.buildNumber, int(Release::Value(info.release)),
                      info.operatingSystem, info.operatingSystemVersion, int(info.environment));
}

} // namespace zindle
