#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace zindle {

// Where the remote configuration document lives and how it is decrypted. Fixed when the app is built
// (CMake cache variables remoteConfigSourceUrls, remoteConfigPassphrase and remoteConfigIv); empty by
// default.
struct RemoteConfigSettings
{
    QStringList sourceUrls;
    QString passphrase;
    QString iv;

    // The settings in force: the build's, unless replaced.
    static const RemoteConfigSettings& current();
    // The settings this build was made with.
    static RemoteConfigSettings fromBuild();
    // Replaces the settings in force (tests); nullopt restores the build's.
    static void replace(std::optional<RemoteConfigSettings> settings);
};

} // namespace zindle
