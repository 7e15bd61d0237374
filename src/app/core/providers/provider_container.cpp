#include "core/providers/provider_container.h"

#include <algorithm>

namespace zindle {

namespace detail {

ElementBase::~ElementBase()
{
    teardown();
}

std::weak_ptr<bool> ElementBase::containerAlive() const
{
    return container->aliveToken();
}

Ref ElementBase::ref()
{
    if (!m_link)
        m_link = std::make_shared<RefLink>(RefLink{this});
    return Ref(m_link);
}

void ElementBase::ensureBuilt()
{
    if (m_built)
        return;
    if (m_building)
        throw ProviderError("provider " + provider->name() + " depends on itself");
    runBuild();
}

void ElementBase::runBuild()
{
    m_building = true;
    do {
        if (m_dirty)
            teardown();
        m_dirty = false;
        m_link = std::make_shared<RefLink>(RefLink{this});
        Ref r(m_link);
        try {
            performBuild(r);
        } catch (...) {
            m_building = false;
            throw;
        }
    } while (m_dirty);
    m_building = false;
    m_built = true;
    ++m_generation;
}

void ElementBase::invalidate()
{
    if (m_building) {
        m_dirty = true;
        return;
    }
    if (!m_built)
        return;
    snapshot();
    teardown();
    runBuild();
    if (changedSinceSnapshot())
        notifyChanged();
}

void ElementBase::notifyChanged()
{
    // Snapshots: callbacks may add or remove listeners, and rebuilds change the dependents.
    const std::vector<ElementBase*> dependents(m_dependents.begin(), m_dependents.end());
    for (ElementBase* d : dependents)
        if (m_dependents.contains(d))
            d->invalidate();
    std::vector<quint64> ids;
    ids.reserve(m_listeners.size());
    for (const auto& [id, f] : m_listeners)
        ids.push_back(id);
    for (quint64 id : ids) {
        auto it = m_listeners.find(id);
        if (it == m_listeners.end())
            continue;
        auto f = it->second; // the listener may remove itself
        f();
    }
}

quint64 ElementBase::addListener(std::function<void()> onChange)
{
    cancelScheduledDispose();
    const quint64 id = m_nextListener++;
    m_listeners.emplace(id, std::move(onChange));
    return id;
}

void ElementBase::removeListener(quint64 id)
{
    if (m_listeners.erase(id))
        maybeScheduleDispose();
}

void ElementBase::removeDependent(ElementBase* dependent)
{
    if (m_dependents.erase(dependent))
        maybeScheduleDispose();
}

void ElementBase::removeKeepAlive()
{
    if (m_keepAlive > 0 && --m_keepAlive == 0)
        maybeScheduleDispose();
}

void ElementBase::addDependency(ElementBase* dep)
{
    if (std::find(m_dependencies.begin(), m_dependencies.end(), dep) == m_dependencies.end()) {
        m_dependencies.push_back(dep);
        dep->addDependent(this);
    }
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
    if (m_link) {
        m_link->element = nullptr;
        m_link.reset();
    }
    auto callbacks = std::exchange(m_onDispose, {});
    for (auto it = callbacks.rbegin(); it != callbacks.rend(); ++it)
        (*it)();
    auto subs = std::exchange(m_subscriptions, {});
    subs.clear();
    auto deps = std::exchange(m_dependencies, {});
    for (ElementBase* d : deps)
        d->removeDependent(this);
    m_built = false;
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
    auto& e = element();
    e.addKeepAlive();
    return Subscription([el = &e, alive = e.containerAlive()] {
        if (auto a = alive.lock(); a && *a)
            el->removeKeepAlive();
    });
}

ProviderContainer::ProviderContainer(std::vector<Override> overrides)
{
    for (auto& o : overrides)
        m_overrides.insert_or_assign(o.provider, std::move(o));
}

ProviderContainer::~ProviderContainer()
{
    m_disposing = true;
    // Tear everything down first (newest first) while every element still exists, then free them.
    for (auto it = m_order.rbegin(); it != m_order.rend(); ++it)
        (*it)->teardown();
    *m_alive = false;
    m_order.clear();
    m_elements.clear();
}

detail::ElementBase& ProviderContainer::elementBase(const ProviderBase& provider)
{
    if (auto it = m_elements.find(&provider); it != m_elements.end())
        return *it->second;
    if (m_disposing)
        throw ProviderError("container is being disposed");
    auto o = m_overrides.find(&provider);
    auto element = o != m_overrides.end() ? o->second.make() : provider.createElement();
    element->provider = &provider;
    element->container = this;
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

} // namespace zindle
