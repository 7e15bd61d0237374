#pragma once

#include "platform/registry/platform_service.h"

namespace zindle::platform {

// App name, identifier, version and build number, as the build set them.
class PackageInfo final : public PlatformService
{
public:
    [[nodiscard]] QString name() const override { return QStringLiteral("package_info"); }
    [[nodiscard]] bool available() const override { return true; }

    [[nodiscard]] static QString appName();
    [[nodiscard]] static QString version();
    [[nodiscard]] static QString buildNumber();
    [[nodiscard]] static QString releaseChannel();
    // The app's identifier ("com.zindle.app"), the same in every build; the panel knows the app by it.
    [[nodiscard]] static QString packageName();
};

} // namespace zindle::platform
