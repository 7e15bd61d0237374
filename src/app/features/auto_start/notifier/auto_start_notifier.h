#pragma once

#include "core/logger/layer_loggers.h"
#include "core/providers/provider_container.h"
#include "platform/auto_start/auto_start_backend.h"

#include <QCoroTask>
#include <memory>

namespace zindle {

// The launch-at-login backend of this platform (launch agent on macOS, XDG autostart on Linux). Tests
// override it.
extern const Provider<std::shared_ptr<platform::AutoStartBackend>> autoStartBackendProvider;

// Whether the app starts at login. The backend is set up once with the app's name and the running
// executable; nothing watches the file afterwards.
class AutoStartNotifier
    : public AsyncNotifier<bool>
    , public AppLogger
{
public:
    QCoro::Task<bool> buildAsync(Ref ref) override;

    // Write or remove the file; a failure propagates and the state stays as it was.
    virtual QCoro::Task<> enable();
    virtual QCoro::Task<> disable();

private:
    [[nodiscard]] platform::AutoStartBackend& backend() const;

    std::shared_ptr<platform::AutoStartBackend> m_backend;
};

extern const NotifierProvider<AutoStartNotifier> autoStartNotifierProvider;

} // namespace zindle
