#include "features/app/router/router_provider.h"

#include "core/router/analytics_route_observer.h"
#include "features/app/router/router_listenable.h"
#include "features/app/router/router_redirect.h"
#include "features/panel/views/login/login_view_model.h"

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

// The sign-in page while its own sign-in runs: it goes to "/" by itself once the sign-in, with the
// subscription import that belongs to it, has ended, so that what the import reports still reaches the user.
bool signInPageBusy(ProviderContainer& container, const Router& router)
{
    return locationPath(router.location()) == u"/login" && container.exists(loginViewModelProvider)
        && container.read(loginViewModelProvider)->loading();
}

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
        listenable.addListener([weak = std::weak_ptr<Router>(router), container] {
            if (auto r = weak.lock(); r && !signInPageBusy(*container, *r))
                r->refresh();
        });
        return router;
    },
    AutoDispose{}};

} // namespace zindle
