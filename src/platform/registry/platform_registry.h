#pragma once

#include "platform/registry/platform_service.h"

#include <QStringList>
#include <memory>
#include <vector>

class QQuickView;

namespace zindle::platform {

// The services the host registers, in registration order. Registration is once per name.
class PlatformRegistry
{
public:
    static PlatformRegistry& instance();

    // Returns false (and keeps the first) when a service of that name is already registered.
    bool registerService(std::unique_ptr<PlatformService> service);
    [[nodiscard]] QStringList order() const;
    [[nodiscard]] PlatformService* find(const QString& name) const;

    template <typename S> [[nodiscard]] S* find() const
    {
        for (const auto& s : m_services)
            if (auto* typed = dynamic_cast<S*>(s.get()))
                return typed;
        return nullptr;
    }

    void clear() { m_services.clear(); }

private:
    std::vector<std::unique_ptr<PlatformService>> m_services;
};

// The registrar names, in the fixed order the host registers them.
QStringList registrationOrder();

// Registers every platform service in the fixed order. mainWindow is the hidden main window.
void registerPlatformServices(PlatformRegistry& registry, QQuickView* mainWindow);

// Asks once for permission to post notifications (badge and alert). Nothing to ask for on Linux.
void requestNotificationAuthorization();

} // namespace zindle::platform
