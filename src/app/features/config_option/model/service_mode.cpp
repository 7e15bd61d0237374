/*
 * Maps service modes to stored keys, internal names and display texts, and decides what a stored
 * key means where not every mode is offered. resolvePersisted always yields a mode to run with,
 * while findUnsupported reports the mode that was passed over.
 */
#include "features/config_option/model/service_mode.h"

#include "core/localization/text_lookup.h"

namespace zindle::service_mode {

QString key(ServiceMode mode)
{
    switch (mode) {
    case ServiceMode::proxy:
        return QStringLiteral("proxy");
    case ServiceMode::systemProxy:
        return QStringLiteral("system-proxy");
    case ServiceMode::tun:
        return QStringLiteral("vpn");
    case ServiceMode::tunService:
        return QStringLiteral("vpn-service");
    }
    // Reached just for a value outside the enumerators.
    return {};
}

QString name(ServiceMode mode)
{
    switch (mode) {
    case ServiceMode::proxy:
        return QStringLiteral("proxy");
    case ServiceMode::systemProxy:
        return QStringLiteral("systemProxy");
    case ServiceMode::tun:
        return QStringLiteral("tun");
    case ServiceMode::tunService:
        return QStringLiteral("tunService");
    }
    return {};
}

// Matches key() exactly, so "vpn" gives tun but "tun" gives none.
std::optional<ServiceMode> tryParse(const QString& text)
{
    for (ServiceMode m : all)
        if (key(m) == text)
            return m;
    return std::nullopt;
}

QList<ServiceMode> choicesFor()
{
    return {ServiceMode::proxy, ServiceMode::systemProxy};
}

QList<ServiceMode> choices()
{
    return choicesFor();
}

ServiceMode resolvePersisted(const QString& text, const QList<ServiceMode>& offered)
{
    if (const auto m = tryParse(text); m && offered.contains(*m))
        return *m;
    // An empty list must be caught here, because first() below requires an element. With only
    // proxy offered, "vpn" resolves to proxy.
    if (offered.contains(ServiceMode::systemProxy) || offered.isEmpty())
        return ServiceMode::systemProxy;
    return offered.first();
}

std::optional<UnsupportedServiceMode> findUnsupported(const std::optional<QString>& stored,
                                                      const QList<ServiceMode>& offered)
{
    if (!stored)
        return std::nullopt;
    const std::optional<ServiceMode> mode = tryParse(*stored);
    // Unknown text names no mode, so it is not reported as unsupported.
    if (!mode || offered.contains(*mode))
        return std::nullopt;
    return UnsupportedServiceMode{*mode, *stored};
}

bool isExperimental(ServiceMode mode)
{
    return mode == ServiceMode::tun || mode == ServiceMode::tunService;
}

QString present(ServiceMode mode)
{
    const QString text = textByKey(QStringLiteral("config.serviceModes.") + name(mode));
    // The tun modes get the translated "experimental" label in brackets.
    if (!isExperimental(mode))
        return text;
    return text + QStringLiteral(" (") + textByKey(QStringLiteral("settings.experimental")) + u')';
}

QString presentShort(ServiceMode mode)
{
    if (mode == ServiceMode::tun)
        return QStringLiteral("VPN");
    return textByKey(QStringLiteral("config.shortServiceModes.") + name(mode));
}

} // namespace zindle::service_mode
