#include "features/connection/notifier/service_running.h"

#include "features/connection/notifier/connection_notifier.h"

#include <optional>

namespace zindle {

namespace {

std::optional<bool> connectedOf(const AsyncValue<ConnectionStatus>& state)
{
    if (state.hasError())
        return false;
    if (const ConnectionStatus* status = state.valueOrNull())
        return status->is<Connected>();
    return std::nullopt;
}

// Whether the state is Connected, nothing while loading: its dependents rebuild only when that changes.
const Provider<std::optional<bool>> connectedSelectionProvider{
    "connectedSelectionProvider",
    [](Ref& ref) { return connectedOf(ref.watch(connectionNotifierProvider)); }};

QCoro::Task<bool> firstConnected(Ref ref)
{
    if (const std::optional<bool> now = ref.watch(connectedSelectionProvider))
        co_return *now;
    // Loading: the selection changes (and rebuilds this) once the first status arrives.
    bool connected = false;
    try {
        const ConnectionStatus status = co_await ref.future(connectionNotifierProvider);
        connected = status.is<Connected>();
    } catch (...) {
        connected = false;
    }
    co_return connected;
}

} // namespace

const FutureProvider<bool> serviceRunningProvider{"serviceRunningProvider", &firstConnected};

} // namespace zindle
