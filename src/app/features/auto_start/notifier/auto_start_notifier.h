#pragma once

#include "core/providers/provider_container.h"

#include <QCoroTask>

namespace zindle {

// Whether the app is registered to start at login. This least form keeps the choice in memory only (off at
// start); the platform's login-item registration replaces it.
class AutoStartNotifier : public AsyncNotifier<bool>
{
public:
    QCoro::Task<bool> buildAsync(Ref ref) override;
    virtual QCoro::Task<> enable();
    virtual QCoro::Task<> disable();
};

extern const NotifierProvider<AutoStartNotifier> autoStartNotifierProvider;

} // namespace zindle
