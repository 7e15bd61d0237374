#pragma once

#include "core/async/lifetime.h"
#include "core/providers/provider_container.h"

#include <functional>

namespace zindle {

// The router's refresh signal: rebuilt whenever Preferences::introCompleted, authProvider or
// accountStateRevisionProvider changes, and each rebuild after the first calls the one registered listener
// (the router, which runs its redirect again) on the next turn of the event loop, after the debug line
// "triggering listener". Whoever changes the sign-in state (the start-up decision, a sign-in, a refusal, a
// logout), the app ends on the side of the sign-in pages that state calls for. The state counts the builds.
class RouterListenable : public Notifier<quint64>
{
public:
    quint64 build(Ref& ref) override;

    // Replaces the listener held; an empty function clears the slot.
    void addListener(std::function<void()> listener) { m_listener = std::move(listener); }
    void removeListener() { m_listener = {}; }

private:
    void trigger();

    std::function<void()> m_listener;
    quint64 m_builds = 0;
    Lifetime m_lifetime;
};

extern const NotifierProvider<RouterListenable> routerListenableProvider;

} // namespace zindle
