#pragma once

#include "core/async/broadcast.h"
#include "core/logger/layer_loggers.h"
#include "core/providers/provider_container.h"
#include "platform/tray/tray_service.h"

#include <QQuickItem>
#include <QtQml/qqmlregistration.h>
#include <memory>

namespace zindle {

// Sits around the app's content: keeps the tray notifier running for as long as the view exists, and opens
// the tray menu on a left or right click on the tray icon.
class TrayWrapper
    : public QQuickItem
    , public platform::TrayListener
    , public PresLogger
{
    Q_OBJECT
    QML_ELEMENT
public:
    // The ProviderScope's container; without one the wrapper only shows its content.
    explicit TrayWrapper(QQuickItem* parent = nullptr);
    // The given container, which must outlive the wrapper.
    explicit TrayWrapper(ProviderContainer& container, QQuickItem* parent = nullptr);
    ~TrayWrapper() override;

    void onTrayIconMouseDown() override;
    void onTrayIconRightMouseDown() override;

private:
    void attach(ProviderContainer& container);

    std::shared_ptr<platform::TrayService> m_tray;
    Subscription m_notifier;
};

} // namespace zindle
