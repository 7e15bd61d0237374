/*
 * Maintains a graph of provider values that are built on demand and rebuilt when something they
 * depend on changes. ProviderContainer owns one element per provider, created on first use; an
 * element records what its build depended on and the version it saw. A change marks dependents
 * stale and schedules elements, then flush() refreshes those in order of height and calls their
 * listeners. Flushing waits while a build or another flush runs. Elements of auto-dispose
 * providers are removed by a timer once nothing uses them.
 */
#include "core/providers/provider_container.h"

#include "core/async/thread_check.h"
#include "core/async/uncaught_error.h"

#include <QtGlobal>
#include <algorithm>

namespace zindle {

namespace detail {

ElementBase::~ElementBase()
{
    notifyGone();
    teardown();
    // Comes after teardown(), whose callbacks could schedule this element again; the container's
    // pending set holds raw pointers and must not keep one to a freed element.
    if (container)
        container->unschedule(this);
}

void ElementBase::ensureFresh()
{
    // Still building here means the build reached this element again through its own dependencies.
    if (m_building)
        throw ProviderError("provider " + provider->name() + " depends on itself");
    if (m_built && !m_forced) {
        if (!m_stale)
            return;
        // Stale only means that something below may have changed. If a dependency was seen at
        // version 3 and is still at 3 after its refresh, the current value is kept without a
        // rebuild.
        bool dependencyChanged = false;
        const auto dependencies = m_dependencies; // refreshing a dependency must not invalidate the loop
        for (const auto& [dep, seen] : dependencies) {
            dep->ensureFresh();
            if (dep->version() != seen) {
                dependencyChanged = true;
                break;
            }
        }
        if (!dependencyChanged) {
            m_stale = false;
            return;
        }
    }
    rebuild();
}

void ElementBase::rebuild()
{
    const bool wasBuilt = m_built;
    // Taken before teardown(), so that changedSinceSnapshot() has the old value to compare with.
    if (wasBuilt)
        snapshot();
    teardown();
    container->enterBuild();
    m_building = true;
    try {
        // invalidate() during the build only sets m_forced, so the build repeats until one pass
        // ends without a new request.
        do {
            if (m_forced)
                teardown(); // invalidated during its own build
            m_forced = false;
            Ref ref(this, m_buildLifetime.token());
            performBuild(ref);
        } while (m_forced);
    } catch (...) {
        // teardown() left m_built false, so the next ensureFresh() tries the build again.
        m_building = false;
        container->leaveBuild();
        throw;
    }
    m_building = false;
    m_built = true;
    m_stale = false;
    // One above the highest dependency, or 0 without any: dependencies of heights 0 and 2 give 3.
    // flush() orders by this.
    m_height = 0;
    for (const auto& [dep, seen] : m_dependencies)
        m_height = std::max(m_height, dep->height() + 1);
    if (!wasBuilt) {
        // Listeners hear changes, not the first value.
        ++m_version;
        m_notifiedVersion = m_version;
    } else if (changedSinceSnapshot()) {
        // An unchanged result keeps its version, which spares dependents their own rebuild.
        ++m_version;
        if (hasListeners())
            container->schedule(this); // heard at the flush that follows the outermost build
    }
    container->leaveBuild();
}

void ElementBase::invalidate()
{
    if (m_building) {
        m_forced = true;
        return;
    }
    if (!m_built)
        return;
    m_forced = true;
    markDependentsStale();
    container->schedule(this);
    container->flush();
}

void ElementBase::valueChanged()
{
    assertGuiThread("provider state change");
    ++m_version;
    markDependentsStale();
    container->schedule(this);
    container->flush();
}

void ElementBase::markDependentsStale()
{
    const std::vector<ElementBase*> dependents(m_dependents.begin(), m_dependents.end());
    for (ElementBase* d : dependents) {
        if (d->m_stale)
            continue; // and so is everything after it
        d->m_stale = true;
        // Elements without listeners only stay marked; they are refreshed when next needed.
        if (d->hasListeners())
            container->schedule(d);
        d->markDependentsStale();
    }
}

void ElementBase::notifyListeners()
{
    // Set before the callbacks run, so a change made by a listener counts as a new one.
    m_notifiedVersion = m_version;
    std::vector<quint64> ids;
    ids.reserve(m_listeners.size());
    for (const auto& [id, l] : m_listeners)
        ids.push_back(id);
    for (quint64 id : ids) {
        auto it = m_listeners.find(id);
        if (it == m_listeners.end())
            continue; // an earlier listener removed it
        auto f = it->second.onChange; // the listener may remove itself
        try {
            f();
        } catch (...) {
            reportUncaughtError(ErrorInfo::current());
        }
    }
}

void ElementBase::notifyGone()
{
    // Emptied first, so that onGone runs once per listener although both the container's
    // destructor and the element's call this.
    auto listeners = std::exchange(m_listeners, {});
    for (auto& [id, l] : listeners)
        if (l.onGone)
            l.onGone();
}

Subscription ElementBase::addListener(Listener listener)
{
    m_disposeTimer.cancel();
    const quint64 id = m_nextListener++;
    m_listeners.emplace(id, std::move(listener));
    // A subscription can outlive its element; the token then turns its release into a no-op.
    return Subscription([this, id, alive = lifetime()] {
        if (alive)
            removeListener(id);
    });
}

void ElementBase::removeListener(quint64 id)
{
    if (m_listeners.erase(id))
        maybeScheduleDispose();
}

Subscription ElementBase::addKeepAlive()
{
    ++m_keepAlive;
    m_disposeTimer.cancel();
    return Subscription([this, alive = lifetime()] {
        if (alive)
            removeKeepAlive();
    });
}

void ElementBase::removeKeepAlive()
{
    if (m_keepAlive > 0 && --m_keepAlive == 0)
        maybeScheduleDispose();
}

void ElementBase::addDependency(ElementBase* dep)
{
    const bool known = std::any_of(m_dependencies.begin(), m_dependencies.end(),
                                   [dep](const auto& d) { return d.first == dep; });
    if (known)
        return;
    m_dependencies.emplace_back(dep, dep->version());
    dep->m_dependents.insert(this);
    dep->m_disposeTimer.cancel();
}

void ElementBase::removeDependent(ElementBase* dependent)
{
    if (m_dependents.erase(dependent))
        maybeScheduleDispose();
}

void ElementBase::maybeScheduleDispose()
{
    if (!provider || !provider->autoDispose() || inUse() || container->disposing() || m_disposeTimer.active())
        return;
    m_disposeTimer = TimerSource::instance().singleShot(provider->autoDispose()->delay, [this] {
        m_disposeTimer.release();
        if (!inUse())
            container->disposeElement(this);
    });
}

void ElementBase::teardown()
{
    // Ended first, so tokens given to the build are already dead when its dispose callbacks run,
    // the last registered first.
    m_buildLifetime.end();
    auto callbacks = std::exchange(m_onDispose, {});
    for (auto it = callbacks.rbegin(); it != callbacks.rend(); ++it)
        (*it)();
    auto subscriptions = std::exchange(m_buildSubscriptions, {});
    subscriptions.clear();
    auto dependencies = std::exchange(m_dependencies, {});
    // This may start a dependency's dispose timer; a rebuild that watches it again cancels the
    // timer in addDependency().
    for (const auto& [dep, seen] : dependencies)
        dep->removeDependent(this);
    m_built = false;
}

void refuseWatchOutsideBuild(const ProviderBase& watcher, const ProviderBase& watched)
{
    const std::string message
        = "provider " + watcher.name() + " watched " + watched.name() + " outside its build; use read";
    // Stops the program where Qt assertions are enabled; elsewhere the caller gets the exception.
    Q_ASSERT_X(false, "Ref::watch", message.c_str());
    throw ProviderError(message);
}

} // namespace detail

ProviderContainer& Ref::container() const
{
    return *element().container;
}

void Ref::invalidateSelf()
{
    element().invalidate();
}

Subscription Ref::keepAlive()
{
    return element().addKeepAlive();
}

ProviderContainer::ProviderContainer(std::vector<Override> overrides)
{
    // When a provider is listed twice, the last override wins.
    for (auto& o : overrides)
        m_overrides.insert_or_assign(o.provider, std::move(o));
}

ProviderContainer::~ProviderContainer()
{
    // From here on no new element is created, no dispose timer starts and flush() does nothing.
    m_disposing = true;
    // Waiting futures fail first, while everything still exists; then every build is torn down (newest first)
    // before any element is freed.
    for (auto it = m_order.rbegin(); it != m_order.rend(); ++it)
        (*it)->notifyGone();
    for (auto it = m_order.rbegin(); it != m_order.rend(); ++it)
        (*it)->teardown();
    m_pending.clear();
    m_order.clear();
    m_elements.clear();
}

detail::ElementBase& ProviderContainer::elementBase(const ProviderBase& provider)
{
    assertGuiThread("ProviderContainer");
    if (auto it = m_elements.find(&provider); it != m_elements.end())
        return *it->second;
    if (m_disposing)
        throw ProviderError("container is being disposed");
    auto o = m_overrides.find(&provider);
    auto element = o != m_overrides.end() ? o->second.make() : provider.createElement();
    // An overriding element is also filed under the requested provider, so lookup and disposal
    // work the same for both.
    element->provider = &provider;
    element->container = this;
    element->sequence = m_nextSequence++;
    auto* raw = element.get();
    m_elements.emplace(&provider, std::move(element));
    m_order.push_back(raw);
    return *raw;
}

void ProviderContainer::disposeElement(detail::ElementBase* element)
{
    auto it = m_elements.find(element->provider);
    if (it == m_elements.end() || it->second.get() != element)
        return;
    // Taken out of the map before it is destroyed, so a dispose callback that asks for this
    // provider does not get the dying element.
    auto owned = std::move(it->second);
    m_elements.erase(it);
    std::erase(m_order, element);
    owned.reset();
}

void ProviderContainer::invalidate(const ProviderBase& provider)
{
    if (auto it = m_elements.find(&provider); it != m_elements.end())
        it->second->invalidate();
}

void ProviderContainer::schedule(detail::ElementBase* element)
{
    m_pending.insert(element);
}

void ProviderContainer::leaveBuild()
{
    // When A's build triggers B's, the depth goes to 2; B leaving makes it 1 and only A leaving,
    // at 0, flushes.
    if (--m_buildDepth == 0 && (m_flushPending || !m_pending.empty()))
        flush();
}

void ProviderContainer::flush()
{
    if (m_disposing)
        return;
    // A running flush picks up new pending elements in its own loop; after a build, leaveBuild()
    // flushes.
    if (m_flushing || m_buildDepth > 0) {
        m_flushPending = true;
        return;
    }
    m_flushing = true;
    m_flushPending = false;
    struct Done
    {
        bool& flag;
        ~Done() { flag = false; }
    } done{m_flushing};
    // Lowest first: whatever a provider depends on settles before it, so each rebuilds once.
    while (!m_pending.empty()) {
        // Searched anew on each pass, as refreshes and listeners can add elements or change
        // heights. Height 1 with sequence 7 goes before height 2 with sequence 3; equal heights go
        // by creation order.
        auto next = std::min_element(m_pending.begin(), m_pending.end(), [](const auto* a, const auto* b) {
            return std::pair(a->height(), a->sequence) < std::pair(b->height(), b->sequence);
        });
        detail::ElementBase* element = *next;
        m_pending.erase(next);
        try {
            // A build that throws is reported and its listeners are skipped, while the remaining
            // elements still get their turn.
            element->ensureFresh();
        } catch (...) {
            reportUncaughtError(ErrorInfo::current());
            continue;
        }
        if (!element->listenersCurrent())
            element->notifyListeners();
    }
}

void ProviderContainer::reportListenerError(const ErrorInfo& error)
{
    reportUncaughtError(error);
}

} // namespace zindle
