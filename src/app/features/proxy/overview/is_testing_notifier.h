#pragma once

#include "core/logger/layer_loggers.h"
#include "core/providers/provider_container.h"

namespace zindle {

// Whether a delay test is running; false at start.
class IsTestingNotifier
    : public Notifier<bool>
    , public AppLogger
{
public:
    bool build(Ref&) override { return false; }
    void setTesting(bool testing);
};

extern const NotifierProvider<IsTestingNotifier> isTestingNotifierProvider;

} // namespace zindle
