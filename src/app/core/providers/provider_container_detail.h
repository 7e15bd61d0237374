#pragma once

// The internals of the provider container: each provider's state inside one container (its element) and
// the definitions of the API's templates. The API, in provider_container.h, includes this file at its end.

#include "core/async/async_value.h"
#include "core/async/broadcast.h"
#include "core/async/lifetime.h"
#include "core/async/one_shot.h"
#include "core/async/stream_error.h"
#include "core/async/timer_source.h"
#include "core/providers/provider_container.h"

#include <QCoroTask>
#include <concepts>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace zindle {

namespace detail {

// A task that is done at once with value (see core/async/COROUTINES.md, rule 1).
template <typename T> QCoro::Task<T> readyTask(T value)
{
    co_return value;
}

// One provider's state inside one container.
class ElementBase
{
public:
    virtual ~ElementBase();

    const ProviderBase* provider = nullptr;
    ProviderContainer* container = nullptr;
    quint64 sequence = 0;

    // Builds when never built, rebuilds when invalidated or when a dependency's value changed since the last
    // build; does nothing otherwise. Dependencies are brought up to date first.
    void ensureFresh();
    // Rebuilds at the next flush (or at once when nothing is building).
    void invalidate();
    // This element's value changed outside its build: dependents go stale, listeners hear it at the flush.
    void valueChanged();

    struct Listener
    {
        std::function<void()> onChange;
        // The element goes away with listeners left (the container is being destroyed).
        std::function<void()> onGone;
    };
    [[nodiscard]] Subscription addListener(Listener listener);
    [[nodiscard]] Subscription addKeepAlive();
    void addDisposeCallback(std::function<void()> f) { m_onDispose.push_back(std::move(f)); }
    void addBuildSubscription(Subscription s) { m_buildSubscriptions.push_back(std::move(s)); }
    void addDependency(ElementBase* dep);
    void maybeScheduleDispose();
    // Ends the current build: its Ref goes stale, its dispose callbacks run, its subscriptions and
    // dependencies are released.
    void teardown();
    // Tells every listener the element goes away, then forgets them.
    void notifyGone();
    void notifyListeners();

    [[nodiscard]] bool isBuilding() const { return m_building; }
    [[nodiscard]] bool isBuilt() const { return m_built; }
    [[nodiscard]] bool hasListeners() const { return !m_listeners.empty(); }
    [[nodiscard]] bool inUse() const
    {
        return !m_listeners.empty() || !m_dependents.empty() || m_keepAlive > 0;
    }
    [[nodiscard]] quint64 version() const { return m_version; }
    [[nodiscard]] int height() const { return m_height; }
    [[nodiscard]] LifetimeToken lifetime() const { return m_lifetime.token(); }

    // For the flush: whether the listeners have heard the current value.
    [[nodiscard]] bool listenersCurrent() const { return m_notifiedVersion == m_version; }

protected:
    // Computes the value; implementations store it without notifying.
    virtual void performBuild(Ref& ref) = 0;
    // Remembers the value before a rebuild; changedSinceSnapshot() then tells whether it changed.
    virtual void snapshot() { }
    virtual bool changedSinceSnapshot() { return true; }

private:
    void rebuild();
    void markDependentsStale();
    void removeDependent(ElementBase* dependent);
    void removeListener(quint64 id);
    void removeKeepAlive();

    std::map<quint64, Listener> m_listeners;
    quint64 m_nextListener = 0;
    std::set<ElementBase*> m_dependents;
    // Each dependency with the version of its value this build saw.
    std::vector<std::pair<ElementBase*, quint64>> m_dependencies;
    std::vector<std::function<void()>> m_onDispose;
    std::vector<Subscription> m_buildSubscriptions;
    Lifetime m_lifetime;
    Lifetime m_buildLifetime;
    TimerHandle m_disposeTimer;
    int m_keepAlive = 0;
    int m_height = 0;
    quint64 m_version = 0;
    quint64 m_notifiedVersion = 0;
    bool m_built = false;
    bool m_building = false;
    bool m_stale = false;
    bool m_forced = false;
};

template <typename V> class Element : public ElementBase
{
public:
    // The current value, brought up to date first; rethrows the build's error.
    const V& value()
    {
        ensureFresh();
        if (m_error)
            std::rethrow_exception(m_error);
        if (!m_value)
            throw ProviderError("provider " + provider->name() + " has no value");
        return *m_value;
    }
    [[nodiscard]] bool hasValue() const { return m_value.has_value() && !m_error; }
    [[nodiscard]] bool hasError() const { return static_cast<bool>(m_error); }
    [[nodiscard]] const std::exception_ptr& error() const { return m_error; }
    const V* peek() const { return m_value ? &*m_value : nullptr; }

    // Stores v; outside a build, a value that differs from the current one reaches dependents and listeners.
    void setValue(V v)
    {
        const bool changed = !m_value || m_error || !same(*m_value, v);
        m_value = std::move(v);
        m_error = nullptr;
        if (changed && !isBuilding() && isBuilt())
            valueChanged();
    }

protected:
    void snapshot() override
    {
        m_before = m_error ? std::nullopt : m_value;
        m_hadError = static_cast<bool>(m_error);
    }
    bool changedSinceSnapshot() override
    {
        const bool changed = m_hadError || m_error || !m_before || !m_value || !same(*m_before, *m_value);
        m_before.reset();
        return changed;
    }

    static bool same(const V& a, const V& b)
    {
        if constexpr (std::equality_comparable<V>)
            return a == b;
        else
            return false;
    }

    std::optional<V> m_value;
    std::exception_ptr m_error;
    std::optional<V> m_before;
    bool m_hadError = false;
};

template <typename V> class FunctionElement : public Element<V>
{
public:
    explicit FunctionElement(std::function<V(Ref&)> build)
        : m_build(std::move(build))
    { }

protected:
    void performBuild(Ref& ref) override;

private:
    std::function<V(Ref&)> m_build;
};

template <typename N> struct ResultOf
{
    using type = typename N::StateType;
};
template <typename N>
requires requires
{
    typename N::ResultType;
}
struct ResultOf<N>
{
    using type = typename N::ResultType;
};
} // namespace detail

template <typename N> class NotifierElement : public detail::Element<typename N::StateType>
{
public:
    using State = typename N::StateType;
    explicit NotifierElement(std::function<std::unique_ptr<N>()> make)
        : m_make(std::move(make))
    { }
    ~NotifierElement() override
    {
        this->notifyGone();
        this->teardown();
        if (m_notifier) {
            m_notifier->m_element = nullptr;
            m_notifier->m_attached.end();
        }
    }
    N& notifier()
    {
        this->ensureFresh();
        return *m_notifier;
    }

protected:
    void performBuild(Ref& ref) override
    {
        if (!m_notifier) {
            m_notifier = std::shared_ptr<N>(m_make());
            m_notifier->m_element = this;
        }
        m_notifier->m_ref = ref;
        try {
            this->m_value = m_notifier->build(ref);
            this->m_error = nullptr;
        } catch (...) {
            this->m_error = std::current_exception();
        }
    }

private:
    std::function<std::unique_ptr<N>()> m_make;
    std::shared_ptr<N> m_notifier;
};

inline void Ref::onDispose(std::function<void()> f)
{
    element().addDisposeCallback(std::move(f));
}

namespace detail {

template <typename V> void FunctionElement<V>::performBuild(Ref& ref)
{
    try {
        this->m_value = m_build(ref);
        this->m_error = nullptr;
    } catch (...) {
        this->m_error = std::current_exception();
    }
}

template <typename T> class FutureElement : public Element<AsyncValue<T>>
{
public:
    explicit FutureElement(std::function<QCoro::Task<T>(Ref)> build)
        : m_build(std::move(build))
    { }
    ~FutureElement() override
    {
        this->notifyGone();
        this->teardown();
    }

protected:
    void performBuild(Ref& ref) override
    {
        const AsyncValue<T>* before = this->peek();
        this->m_value = before ? AsyncValue<T>::reloading(*before) : AsyncValue<T>::loading();
        this->m_error = nullptr;
        try {
            QCoro::Task<T> task = m_build(ref);
            run(this, std::move(task), ref);
        } catch (...) {
            this->m_value = AsyncValue<T>::error(ErrorInfo::current());
        }
    }

private:
    // Static: the element may be gone when the task ends; ref.mounted() says whether this build is current.
    static QCoro::Task<> run(FutureElement* self, QCoro::Task<T> task, Ref ref)
    {
        AsyncValue<T> result;
        try {
            T value = co_await std::move(task);
            result = AsyncValue<T>::data(std::move(value));
        } catch (...) {
            result = AsyncValue<T>::error(ErrorInfo::current());
        }
        if (!ref.mounted())
            co_return;
        if (self->isBuilding())
            self->m_value = std::move(result); // finished without suspending
        else
            self->setValue(std::move(result));
    }
    std::function<QCoro::Task<T>(Ref)> m_build;
};

template <typename T> class StreamElement : public Element<AsyncValue<T>>
{
public:
    explicit StreamElement(std::function<Broadcast<T>(Ref&)> build)
        : m_build(std::move(build))
    { }
    ~StreamElement() override
    {
        this->notifyGone();
        this->teardown();
    }

protected:
    void performBuild(Ref& ref) override
    {
        const AsyncValue<T>* before = this->peek();
        this->m_value = before ? AsyncValue<T>::reloading(*before) : AsyncValue<T>::loading();
        this->m_error = nullptr;
        try {
            Broadcast<T> stream = m_build(ref);
            // The subscription belongs to this build: torn down with it, before the element goes.
            this->addBuildSubscription(
                stream.listen([this](const T& v) { deliver(AsyncValue<T>::data(v)); },
                              [this](const ErrorInfo& e) { deliver(AsyncValue<T>::error(e)); }));
        } catch (...) {
            this->m_value = AsyncValue<T>::error(ErrorInfo::current());
        }
    }

private:
    void deliver(AsyncValue<T> v)
    {
        if (this->isBuilding())
            this->m_value = std::move(v); // replayed while subscribing
        else
            this->setValue(std::move(v));
    }
    std::function<Broadcast<T>(Ref&)> m_build;
};

} // namespace detail

template <typename T> std::unique_ptr<detail::ElementBase> FutureProvider<T>::createElement() const
{
    return std::make_unique<detail::FutureElement<T>>(m_build);
}

template <typename T> Override FutureProvider<T>::overrideWith(Build build) const
{
    return {this, [build] { return std::make_unique<detail::FutureElement<T>>(build); }};
}

template <typename T> std::unique_ptr<detail::ElementBase> StreamProvider<T>::createElement() const
{
    return std::make_unique<detail::StreamElement<T>>(m_build);
}

template <typename T> Override StreamProvider<T>::overrideWith(Build build) const
{
    return {this, [build] { return std::make_unique<detail::StreamElement<T>>(build); }};
}

namespace detail {
// Refuses watch outside the caller's build: a dependency added later would rebuild a build that never read
// it.
void refuseWatchOutsideBuild(const ProviderBase& watcher, const ProviderBase& watched);
} // namespace detail

template <typename P> typename P::Value Ref::watch(const P& provider)
{
    auto& self = element();
    if (!self.isBuilding())
        detail::refuseWatchOutsideBuild(*self.provider, provider);
    auto& dep = container().element(provider);
    if (&dep == &self)
        throw ProviderError("provider " + provider.name() + " watches itself");
    // The dependency counts even when the value is an error: the caller rebuilds once it recovers.
    dep.ensureFresh();
    self.addDependency(&dep);
    return dep.value();
}

template <typename P> typename P::Value Ref::read(const P& provider)
{
    element();
    return container().read(provider);
}

template <typename P, typename F> void Ref::listen(const P& provider, F onChange, bool fireImmediately)
{
    auto& self = element();
    self.addBuildSubscription(container().listen(provider, std::move(onChange), fireImmediately));
}

template <typename P, typename F, typename E>
requires std::invocable<E, const ErrorInfo&>
void Ref::listen(const P& provider, F onChange, E onError, bool fireImmediately)
{
    auto& self = element();
    self.addBuildSubscription(
        container().listen(provider, std::move(onChange), std::move(onError), fireImmediately));
}

template <typename N> N& Ref::notifier(const auto& provider)
{
    element();
    return container().notifier(provider);
}

template <typename P> auto Ref::future(const P& provider)
{
    element();
    return container().future(provider);
}

namespace detail {

// Waits for the value the listener completes; the listener ends with the wait. Free, so that nothing but its
// parameters is touched after the co_await.
template <typename T> QCoro::Task<T> awaitFirstValue(OneShot<AsyncValue<T>> first, Subscription listener)
{
    const AsyncValue<T> v = co_await first;
    listener.cancel();
    co_return v.requireValue();
}

template <typename T> QCoro::Task<T> readyValue(AsyncValue<T> v)
{
    co_return v.requireValue();
}

} // namespace detail

template <typename P> auto ProviderContainer::future(const P& provider) -> QCoro::Task<typename P::ResultType>
{
    using T = typename P::ResultType;
    if constexpr (std::is_same_v<typename P::Value, AsyncValue<T>>) {
        auto& e = element(provider);
        const AsyncValue<T>& now = e.value();
        if (!now.isLoading()) {
            AsyncValue<T> v = now;
            e.maybeScheduleDispose();
            return detail::readyValue<T>(std::move(v));
        }
        OneShot<AsyncValue<T>> first;
        auto* el = &e;
        Subscription listener
            = e.addListener({[el, first] {
                                 const AsyncValue<T>* v = el->peek();
                                 if (v && !v->isLoading())
                                     first.complete(*v);
                             },
                             [first, name = provider.name()] {
                                 first.fail(std::make_exception_ptr(ProviderError(
                                     "provider " + name + " was disposed before it had a value")));
                             }});
        return detail::awaitFirstValue<T>(std::move(first), std::move(listener));
    } else {
        try {
            return detail::readyValue<T>(AsyncValue<T>::data(read(provider)));
        } catch (...) {
            return detail::readyValue<T>(AsyncValue<T>::error(ErrorInfo::current()));
        }
    }
}

} // namespace zindle
