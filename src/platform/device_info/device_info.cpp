/*
 * Reads the system's name and the machine's model, each from a source that depends on the
 * platform.
 */
#include "platform/device_info/device_info.h"

#include <QFile>
#include <QSysInfo>
#include <QVersionNumber>

#ifdef Q_OS_MACOS
#include <sys/sysctl.h>
#include <vector>
#endif

namespace zindle::platform {

QString DeviceInfo::osVersion()
{
#ifdef Q_OS_MACOS
    const QVersionNumber v = QVersionNumber::fromString(QSysInfo::productVersion());
    // Drops the patch number: 14.5.1 gives "macOS 14.5", and a bare 14 gives "macOS 14.0".
    return QStringLiteral("macOS %1.%2").arg(v.majorVersion()).arg(v.minorVersion());
#else
    return QSysInfo::prettyProductName();
#endif
}

std::optional<QString> DeviceInfo::model(const QString& dmiFolder)
{
#ifdef Q_OS_MACOS
    Q_UNUSED(dmiFolder);
    size_t size = 0;
    // The call without a buffer only asks for the size in bytes, which the second call then uses
    // as its capacity.
    if (sysctlbyname("hw.model", nullptr, &size, nullptr, 0) != 0 || size == 0)
        return std::nullopt;
    std::vector<char> buffer(size);
    if (sysctlbyname("hw.model", buffer.data(), &size, nullptr, 0) != 0)
        return std::nullopt;
    const QString model = QString::fromUtf8(buffer.data()).trimmed();
#else
    QFile file(dmiFolder + QStringLiteral("/product_name"));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // A firmware field is a short line; anything longer is not one.
    const QString model = QString::fromUtf8(file.read(256)).trimmed();
#endif
    // A blank name counts as unknown, so a returned model is never empty.
    if (model.isEmpty())
        return std::nullopt;
    return model;
}

} // namespace zindle::platform
