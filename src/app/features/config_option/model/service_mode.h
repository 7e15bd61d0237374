#pragma once

#include <QList>
#include <QString>
#include <array>
#include <optional>

namespace zindle {

// How traffic reaches the core. Stored by key.
enum class ServiceMode { proxy, systemProxy, tun, tunService };

// A stored service mode this platform does not offer: the mode it names and the stored text itself.
struct UnsupportedServiceMode
{
    ServiceMode mode;
    QString storedValue;
    bool operator==(const UnsupportedServiceMode&) const = default;
};

namespace service_mode {
inline constexpr std::array all{ServiceMode::proxy, ServiceMode::systemProxy, ServiceMode::tun,
                                ServiceMode::tunService};

// "proxy", "system-proxy", "vpn", "vpn-service".
QString key(ServiceMode mode);
QString name(ServiceMode mode);
// The mode whose key is exactly text.
std::optional<ServiceMode> tryParse(const QString& text);
// The modes this platform offers: proxy and system proxy (no virtual interface here yet).
QList<ServiceMode> choicesFor();
QList<ServiceMode> choices();
// The stored text as one of the offered modes: its own mode when offered, else system proxy when offered,
// else the first offered mode.
ServiceMode resolvePersisted(const QString& text, const QList<ServiceMode>& offered);
// The mode the stored text names when it is a known mode that is not offered; nothing for no text, an
// unknown text or an offered mode.
std::optional<UnsupportedServiceMode> findUnsupported(const std::optional<QString>& stored,
                                                      const QList<ServiceMode>& offered);
bool isExperimental(ServiceMode mode);
QString present(ServiceMode mode);
QString presentShort(ServiceMode mode);
} // namespace service_mode

} // namespace zindle
