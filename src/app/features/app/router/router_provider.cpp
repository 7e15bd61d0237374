#include "features/app/router/router_provider.h"

#include "core/router/analytics_route_observer.h"
#include "core/router/router_listenable.h"
#include "features/app/router/router_redirect.h"

namespace zindle {

namespace {

// The router with the observer it reports through.
struct AppRouterHolder
{
    explicit AppRouterHolder(Router::Redirect redirect)
        : router(std::move(redirect), QStringLiteral("/"), {&observer})
    { }
    AnalyticsRouteObserver observer;
    Router router;
};

} // namespace

const Provider<std::shared_ptr<Router>> routerProvider{
    "routerProvider",
    [](Ref& ref) {
        auto& listenable = ref.notifier<RouterListenable>(routerListenableProvider);
        // Keeps the listenable alive (without rebuilding the router when it fires).
        ref.listen(routerListenableProvider, [](quint64) {});
        ProviderContainer* container = &ref.container();
        auto holder = std::make_shared<AppRouterHolder>(
            [container](const RouteMatch& state) { return routerRedirect(*container, state); });
        std::shared_ptr<Router> router(holder, &holder->router);
        listenable.addListener([weak = std::weak_ptr<Router>(router)] {
            if (auto r = weak.lock())
                r->refresh();
        });
        return router;
    },
    AutoDispose{}};

} // namespace zindle
