#pragma once

#include <QString>
#include <optional>

namespace zindle::platform {

// What analytics reports about the machine.
class DeviceInfo
{
public:
    // The system's name and version as people read it: "Debian GNU/Linux 12 (bookworm)"; on macOS
    // "macOS <major>.<minor>".
    [[nodiscard]] static QString osVersion();
    // The machine's model: on Linux the firmware's product name (from the DMI folder given, normally
    // /sys/class/dmi/id), on macOS the model identifier. None when it is unknown.
    [[nodiscard]] static std::optional<QString> model(const QString& dmiFolder
                                                      = QStringLiteral("/sys/class/dmi/id"));
};

} // namespace zindle::platform
