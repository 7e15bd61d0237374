/*
 * Puts received profile links to the user one after another. offer() stores a link in a single
 * slot, and showNext() takes it out once nothing is showing and the root scaffold is there.
 * present() then raises the window, asks, and on OK starts the add-profile route. At its end it
 * calls showNext() again, so a link stored meanwhile gets its turn.
 */
#include "features/deep_link/widget/link_offer.h"

#include "core/async/task_helpers.h"
#include "core/localization/text_lookup.h"
#include "core/notification/custom_alert_dialog.h"
#include "core/router/route_classes.h"
#include "features/app/router/router_provider.h"
#include "features/shell/root_scaffold_key.h"
#include "features/window/notifier/window_notifier.h"

namespace zindle {

namespace {

QCoro::Task<bool> askInDialog(NotificationContext* context, QString title, QString message)
{
    const bool ok = co_await showConfirmationDialog(context, std::move(title), std::move(message));
    co_return ok;
}

QCoro::Task<> openAddProfile(std::shared_ptr<Router> router, QString url)
{
    // Named before the co_await: a braced temporary in the awaited expression is destroyed twice by GCC 12,
    // which freed the URL twice (see core/async/COROUTINES.md, rule 2).
    const AddProfileRoute route{.url = std::move(url)};
    (void)co_await route.push(*router);
}

} // namespace

const Provider<std::shared_ptr<LinkOffer>> linkOfferProvider{
    "linkOfferProvider", [](Ref& ref) { return std::make_shared<LinkOffer>(ref.container()); }};

// An empty confirm is replaced by askInDialog, so present() can call m_confirm without testing it.
LinkOffer::LinkOffer(ProviderContainer& container, Confirm confirm)
    : m_container(&container)
    , m_confirm(confirm ? std::move(confirm) : Confirm(askInDialog))
{
    // The root scaffold mounts once the sign-in is decided; a launch link waits for it.
    connect(&RootScaffoldKey::instance(), &RootScaffoldKey::changed, this, &LinkOffer::showNext);
}

QString LinkOffer::message(const ProfileLink& link)
{
    return link.name.isEmpty() ? link.url : link.name + u'\n' + link.url;
}

void LinkOffer::offer(const ProfileLink& link)
{
    m_waiting = link;
    showNext();
}

void LinkOffer::showNext()
{
    if (m_showing || !m_waiting)
        return;
    // Returning here leaves m_waiting filled, so the scaffold's changed signal can bring the same
    // link up later.
    NotificationContext* context = RootScaffold::stateKey().currentContext();
    if (!RootScaffold::stateKey().scaffold() || !context)
        return;
    m_showing = true;
    // The exchange empties the slot; just moving the link out would leave the optional engaged,
    // and the same link would be offered again after this one.
    detached(present(this, m_lifetime.token(), *std::exchange(m_waiting, std::nullopt)));
}

// The link is taken by value so that the coroutine frame owns it across the awaits.
QCoro::Task<> LinkOffer::present(LinkOffer* self, LifetimeToken alive, ProfileLink link)
{
    ProviderContainer* container = self->m_container;
    try {
        // A failure to raise the window is only logged, and the question is still asked.
        co_await container->notifier(windowNotifierProvider).open(true);
    } catch (...) {
        self->logger().warning(QStringLiteral("error opening the window for a link"), ErrorInfo::current());
    }
    if (!alive)
        co_return;
    // Stays false when the question throws, so a failed dialog counts as Cancel and the flow still
    // reaches showNext().
    bool ok = false;
    try {
        ok = co_await self->m_confirm(RootScaffold::stateKey().currentContext(),
                                      textByKey(QStringLiteral("profile.add.buttonText")), message(link));
    } catch (...) {
        if (alive)
            self->logger().warning(QStringLiteral("error offering a link"), ErrorInfo::current());
    }
    if (!alive)
        co_return;
    if (ok) {
        self->logger().debug(QStringLiteral("adding profile from link"));
        // Detached, so the next offer does not wait for the route push to finish.
        detached(openAddProfile(container->read(routerProvider), link.url));
    }
    // Cleared first, because showNext() returns at once while the flag is set.
    self->m_showing = false;
    self->showNext();
}

} // namespace zindle
