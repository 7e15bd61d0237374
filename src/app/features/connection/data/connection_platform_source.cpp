/*
 * Finds out whether the process has the rights for VPN mode. Root passes at once; otherwise Linux
 * decides by the CapEff line of its own status file, and other platforms answer no. A standard
 * exception on the way is logged and answered with true.
 */
#include "features/connection/data/connection_platform_source.h"

#include <QFile>
#include <stdexcept>
#include <unistd.h>

namespace zindle {

namespace {

bool hasPrivilege()
{
    if (geteuid() == 0)
        return true;
#ifdef Q_OS_LINUX
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read /proc/self/status");
    const std::optional<quint64> caps = ConnectionPlatformSourceImpl::effectiveCapabilities(status.readAll());
    if (!caps)
        throw std::runtime_error("no effective capabilities in /proc/self/status");
    // Each capability is one bit of the mask: for CapEff 0000000000001000, shifting right by 12
    // leaves 1, so the answer is true.
    return (*caps >> ConnectionPlatformSourceImpl::capNetAdmin) & 1U;
#else
    return false;
#endif
}

} // namespace

std::optional<quint64> ConnectionPlatformSourceImpl::effectiveCapabilities(const QByteArray& statusText)
{
    for (const QByteArray& line : statusText.split('\n')) {
        if (!line.startsWith("CapEff:"))
            continue;
        bool ok = false;
        // 7 is the length of "CapEff:"; the rest is hexadecimal without a prefix, hence the
        // explicit base 16.
        const quint64 value = line.mid(7).trimmed().toULongLong(&ok, 16);
        if (ok)
            return value;
        return std::nullopt;
    }
    return std::nullopt;
}

QCoro::Task<bool> ConnectionPlatformSourceImpl::checkPrivilege()
{
    try {
        co_return hasPrivilege();
    } catch (const std::exception& e) {
        logger().warning(QStringLiteral("error checking privilege"), QString::fromUtf8(e.what()));
    }
    co_return true;
}

const Provider<std::shared_ptr<ConnectionPlatformSource>> connectionPlatformSourceProvider{
    "connectionPlatformSourceProvider", [](Ref&) -> std::shared_ptr<ConnectionPlatformSource> {
        return std::make_shared<ConnectionPlatformSourceImpl>();
    }};

} // namespace zindle
