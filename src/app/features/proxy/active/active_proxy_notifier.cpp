/*
 * Turns the repository's active-groups stream into a single state holding the outbound in use.
 * Each build drops the old subscription, checks that the service runs and then listens anew. Every
 * report goes through deliver, which either keeps it for build to return or sets it as the state.
 * The m_building flag decides between the two, so it has to be true exactly while listen() runs.
 */
#include "features/proxy/active/active_proxy_notifier.h"

#include "core/async/uncaught_error.h"
#include "features/connection/notifier/service_running.h"
#include "features/proxy/data/proxy_data_providers.h"

#include <stdexcept>

namespace zindle {

const NotifierProvider<ActiveProxyNotifier> activeProxyNotifierProvider{"activeProxyNotifierProvider"};

namespace {

ErrorInfo asError(const ProxyFailure& failure)
{
    return ErrorInfo{std::make_exception_ptr(failure), std::nullopt};
}

} // namespace

ActiveProxyNotifier::State ActiveProxyNotifier::build(Ref& ref)
{
    m_stream.cancel();
    ref.onDispose([this] { m_stream.cancel(); });
    // A rebuild keeps the previous value inside the loading state.
    const State* before = peekState();
    const State loading = before ? State::reloading(*before) : State::loading();
    const AsyncValue<bool> running = ref.watch(serviceRunningProvider);
    if (running.isLoading())
        return loading;
    if (!running.valueOrNull() || !*running.valueOrNull())
        return State::error(asError(ProxyFailure::serviceNotRunning()));
    try {
        const std::shared_ptr<ProxyRepository> repository = ref.watch(proxyRepositoryProvider);
        const Broadcast<ProxyGroupsResult> active = repository->watchActiveProxies();
        // A report can arrive while listen() is still running, before build has returned a state.
        // It then waits in m_first, and a later one in the same call replaces it.
        m_building = true;
        m_first.reset();
        m_stream = active.listen(
            [this](const ProxyGroupsResult& result) {
                if (!result) {
                    deliver(State::error(asError(result.error())));
                } else if (result->isEmpty() || result->first().items.isEmpty()) {
                    deliver(State::error(ErrorInfo{
                        std::make_exception_ptr(std::runtime_error("No element: no active outbound")),
                        std::nullopt}));
                } else {
                    deliver(State::data(result->first().items.first()));
                }
            },
            [this](const ErrorInfo& e) { deliver(State::error(e)); });
        m_building = false;
    } catch (...) {
        m_building = false;
        return State::error(ErrorInfo::current(currentStackText()));
    }
    // The exchange empties m_first, so the next build cannot return an old report.
    if (m_first)
        return *std::exchange(m_first, std::nullopt);
    return loading;
}

void ActiveProxyNotifier::deliver(State value)
{
    if (m_building)
        m_first = std::move(value);
    else
        setState(std::move(value));
}

} // namespace zindle
