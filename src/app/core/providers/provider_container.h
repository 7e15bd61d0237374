#pragma once

// The provider container: typed, lazily built, dependency-tracked shared state.
//
//   inline const Provider<std::shared_ptr<Repo>> repoProvider{"repoProvider", [](Ref& ref) {
//       return std::make_shared<Repo>(ref.watch(dbProvider));   // rebuilt whenever dbProvider changes
//   }};
//   ProviderContainer c{{overrideWith(dbProvider, fakeDb)}};
//   auto repo = c.read(repoProvider);
//   Subscription s = c.listen(repoProvider, [](const auto& r) { ... });   // also keeps it alive
//
// Kinds: Provider<T> (a value), StateProvider<T> (a value others may set), NotifierProvider<N> (state held by a
// Notifier object), FutureProvider<T> / AsyncNotifierProvider<N> (AsyncValue from a coroutine), StreamProvider<T>
// (AsyncValue from a Broadcast). Family<P, Arg> makes one provider per argument.
//
// Lifetime: keep-alive providers live as long as the container. AutoDispose ones are disposed once nothing
// listens to or watches them, after their delay; a listener that comes back within the delay keeps them.
// Everything runs on the GUI thread.

#include "core/async/async_value.h"
#include "core/async/broadcast.h"
#include "core/async/timer_source.h"

#include <QCoroTask>

#include <concepts>
#include <coroutine>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace zindle {

class ProviderContainer;
class Ref;

struct AutoDispose
{
    milliseconds delay{0};
};

class ProviderError : public std::logic_error
{
public:
    using std::logic_error::logic_error;
};

namespace detail {
class ElementBase;
template<typename V>
class Element;
} // namespace detail

class ProviderBase
{
public:
    ProviderBase(std::string name, std::optional<AutoDispose> autoDispose)
        : m_name(std::move(name)), m_autoDispose(autoDispose)
    {
    }
    virtual ~ProviderBase() = default;
    ProviderBase(const ProviderBase&) = delete;
    ProviderBase& operator=(const ProviderBase&) = delete;

    [[nodiscard]] const std::string& name() const { return m_name; }
    [[nodiscard]] const std::optional<AutoDispose>& autoDispose() const { return m_autoDispose; }

    [[nodiscard]] virtual std::unique_ptr<detail::ElementBase> createElement() const = 0;

private:
    std::string m_name;
    std::optional<AutoDispose> m_autoDispose;
};

// Replaces how one provider is built in one container.
struct Override
{
    const ProviderBase* provider;
    std::function<std::unique_ptr<detail::ElementBase>()> make;
};

namespace detail {

struct RefLink
{
    ElementBase* element = nullptr;
};

class ElementBase
{
public:
    virtual ~ElementBase();

    const ProviderBase* provider = nullptr;
    ProviderContainer* container = nullptr;

    void mount();
    // Rebuilds now (after tearing down the previous build) and notifies when the value changed.
    void invalidate();
    void ensureBuilt();
    void notifyChanged();

    quint64 addListener(std::function<void()> onChange);
    void removeListener(quint64 id);
    void addDependent(ElementBase* dependent) { m_dependents.insert(dependent); cancelScheduledDispose(); }
    void removeDependent(ElementBase* dependent);
    void addKeepAlive() { ++m_keepAlive; cancelScheduledDispose(); }
    void removeKeepAlive();
    void addDisposeCallback(std::function<void()> f) { m_onDispose.push_back(std::move(f)); }
    void addRefSubscription(Subscription s) { m_subscriptions.push_back(std::move(s)); }
    void addDependency(ElementBase* dep);
    void maybeScheduleDispose();
    void teardown();
    [[nodiscard]] bool isBuilding() const { return m_building; }
    [[nodiscard]] bool isBuilt() const { return m_built; }
    [[nodiscard]] bool inUse() const { return !m_listeners.empty() || !m_dependents.empty() || m_keepAlive > 0; }
    [[nodiscard]] Ref ref();
    [[nodiscard]] quint64 generation() const { return m_generation; }

    [[nodiscard]] std::weak_ptr<bool> containerAlive() const;

protected:
    // Computes the value; implementations store it without notifying.
    virtual void performBuild(Ref& ref) = 0;
    // Remembers the value before a rebuild; changedSinceSnapshot() then tells whether to notify.
    virtual void snapshot() {}
    virtual bool changedSinceSnapshot() { return true; }

private:
    void cancelScheduledDispose() { m_disposeTimer.cancel(); }
    void runBuild();

    std::map<quint64, std::function<void()>> m_listeners;
    quint64 m_nextListener = 0;
    std::set<ElementBase*> m_dependents;
    std::vector<ElementBase*> m_dependencies;
    std::vector<std::function<void()>> m_onDispose;
    std::vector<Subscription> m_subscriptions;
    std::shared_ptr<RefLink> m_link;
    TimerHandle m_disposeTimer;
    int m_keepAlive = 0;
    quint64 m_generation = 0;
    bool m_built = false;
    bool m_building = false;
    bool m_dirty = false;
};

template<typename V>
class Element : public ElementBase
{
public:
    const V& value()
    {
        ensureBuilt();
        if (m_error)
            std::rethrow_exception(m_error);
        return *m_value;
    }
    [[nodiscard]] bool hasValue() const { return m_value.has_value(); }
    [[nodiscard]] bool hasError() const { return static_cast<bool>(m_error); }
    const V* peek() const { return m_value ? &*m_value : nullptr; }

    // Stores v; notifies listeners and dependents when it differs from the current value (outside a build).
    void setValue(V v)
    {
        const bool changed = !m_value || m_error || !same(*m_value, v);
        m_value = std::move(v);
        m_error = nullptr;
        if (changed && !isBuilding() && isBuilt())
            notifyChanged();
    }
    void setError(std::exception_ptr e)
    {
        m_error = std::move(e);
        if (!isBuilding() && isBuilt())
            notifyChanged();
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

template<typename V>
class FunctionElement : public Element<V>
{
public:
    explicit FunctionElement(std::function<V(Ref&)> build) : m_build(std::move(build)) {}

protected:
    void performBuild(Ref& ref) override
    {
        try {
            this->m_value = m_build(ref);
            this->m_error = nullptr;
        } catch (...) {
            this->m_error = std::current_exception();
        }
    }

private:
    std::function<V(Ref&)> m_build;
};

} // namespace detail

// What a build function receives: its way to other providers, scoped to the current build.
// A Ref is a cheap handle; it may be copied into a coroutine, and mounted() tells whether its build is still
// the current one (after a rebuild or disposal every call on a stale Ref throws ProviderError).
class Ref
{
public:
    explicit Ref(std::shared_ptr<detail::RefLink> link) : m_link(std::move(link)) {}

    [[nodiscard]] bool mounted() const { return m_link && m_link->element; }
    [[nodiscard]] ProviderContainer& container() const;

    // The provider's value; a change of it rebuilds the caller.
    template<typename P>
    typename P::Value watch(const P& provider);
    // The provider's value, without a dependency.
    template<typename P>
    typename P::Value read(const P& provider);
    // Calls onChange with each new value until this build is torn down.
    template<typename P, typename F>
    void listen(const P& provider, F onChange, bool fireImmediately = false);
    template<typename N>
    N& notifier(const auto& provider);
    template<typename P>
    auto future(const P& provider);
    void onDispose(std::function<void()> f) { element().addDisposeCallback(std::move(f)); }
    // Rebuilds the provider that owns this Ref (at once, not during its own build).
    void invalidateSelf();
    // Keeps an AutoDispose provider alive until the returned subscription ends.
    [[nodiscard]] Subscription keepAlive();

private:
    detail::ElementBase& element() const
    {
        if (!mounted())
            throw ProviderError("Ref used after its provider was rebuilt or disposed");
        return *m_link->element;
    }
    std::shared_ptr<detail::RefLink> m_link;
};

template<typename T>
class Provider : public ProviderBase
{
public:
    using Value = T;
    using ResultType = T;
    using Build = std::function<T(Ref&)>;

    Provider(std::string name, Build build, std::optional<AutoDispose> autoDispose = std::nullopt)
        : ProviderBase(std::move(name), autoDispose), m_build(std::move(build))
    {
    }
    std::unique_ptr<detail::ElementBase> createElement() const override
    {
        return std::make_unique<detail::FunctionElement<T>>(m_build);
    }
    [[nodiscard]] Override overrideWithValue(T value) const
    {
        return {this, [value] { return std::make_unique<detail::FunctionElement<T>>([value](Ref&) { return value; }); }};
    }
    [[nodiscard]] Override overrideWith(Build build) const
    {
        return {this, [build] { return std::make_unique<detail::FunctionElement<T>>(build); }};
    }

private:
    Build m_build;
};

// A value that code may replace with ProviderContainer::setState (the build gives the initial value).
template<typename T>
class StateProvider : public Provider<T>
{
public:
    using Provider<T>::Provider;
};

// State held by a notifier object. N derives from Notifier<State> and implements State build(Ref&).
// The same notifier object lives until the provider is disposed; a rebuild calls build() again.
template<typename State>
class Notifier
{
public:
    using StateType = State;
    virtual ~Notifier() = default;
    virtual State build(Ref& ref) = 0;

    [[nodiscard]] const State& state() const
    {
        if (!m_element)
            throw ProviderError("notifier used outside its container");
        return m_element->value();
    }
    // Replaces the state; listeners and dependents hear of it when it differs.
    void setState(State s)
    {
        if (!m_element)
            throw ProviderError("notifier used outside its container");
        m_element->setValue(std::move(s));
    }
    [[nodiscard]] Ref& ref() { return *m_ref; }
    [[nodiscard]] bool mounted() const { return m_ref && m_ref->mounted(); }

private:
    template<typename>
    friend class NotifierElement;
    detail::Element<State>* m_element = nullptr;

protected:
    // The current state without building; null before the first build finished.
    [[nodiscard]] const State* peekState() const { return m_element ? m_element->peek() : nullptr; }

private:
    std::optional<Ref> m_ref;
};

namespace detail {
template<typename N>
struct ResultOf
{
    using type = typename N::StateType;
};
template<typename N>
    requires requires { typename N::ResultType; }
struct ResultOf<N>
{
    using type = typename N::ResultType;
};
} // namespace detail

template<typename N>
class NotifierElement : public detail::Element<typename N::StateType>
{
public:
    using State = typename N::StateType;
    explicit NotifierElement(std::function<std::unique_ptr<N>()> make) : m_make(std::move(make)) {}
    ~NotifierElement() override
    {
        this->teardown();
        if (m_notifier)
            m_notifier->m_element = nullptr;
    }
    N& notifier()
    {
        this->ensureBuilt();
        return *m_notifier;
    }

protected:
    void performBuild(Ref& ref) override
    {
        if (!m_notifier) {
            m_notifier = m_make();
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
    std::unique_ptr<N> m_notifier;
};

template<typename N>
class NotifierProvider : public ProviderBase
{
public:
    using Value = typename N::StateType;
    using ResultType = typename detail::ResultOf<N>::type;
    using Factory = std::function<std::unique_ptr<N>()>;

    explicit NotifierProvider(std::string name, std::optional<AutoDispose> autoDispose = std::nullopt,
                              Factory make = [] { return std::make_unique<N>(); })
        : ProviderBase(std::move(name), autoDispose), m_make(std::move(make))
    {
    }
    std::unique_ptr<detail::ElementBase> createElement() const override
    {
        return std::make_unique<NotifierElement<N>>(m_make);
    }
    // Builds this provider's notifier with make instead (a subclass or a fake).
    [[nodiscard]] Override overrideWith(Factory make) const
    {
        return {this, [make] { return std::make_unique<NotifierElement<N>>(make); }};
    }

private:
    Factory m_make;
};

// An async notifier: build is a coroutine; the state is an AsyncValue that starts loading on each (re)build.
template<typename T>
class AsyncNotifier : public Notifier<AsyncValue<T>>
{
public:
    using ResultType = T;
    virtual QCoro::Task<T> buildAsync(Ref ref) = 0;

    AsyncValue<T> build(Ref& ref) final
    {
        const quint64 gen = ++m_generation;
        const AsyncValue<T>* before = this->peekState();
        const AsyncValue<T> loading = before ? AsyncValue<T>::reloading(*before) : AsyncValue<T>::loading();
        m_inBuild = true;
        try {
            run(buildAsync(ref), gen, ref);
        } catch (...) {
            m_inBuild = false;
            return AsyncValue<T>::error(ErrorInfo::current());
        }
        m_inBuild = false;
        return m_syncResult ? *std::exchange(m_syncResult, std::nullopt) : loading;
    }

private:
    QCoro::Task<> run(QCoro::Task<T> task, quint64 gen, Ref ref)
    {
        AsyncValue<T> result;
        try {
            result = AsyncValue<T>::data(co_await std::move(task));
        } catch (...) {
            result = AsyncValue<T>::error(ErrorInfo::current());
        }
        if (!ref.mounted() || gen != m_generation)
            co_return;
        if (m_inBuild)
            m_syncResult = std::move(result);
        else
            this->setState(std::move(result));
    }

    quint64 m_generation = 0;
    bool m_inBuild = false;
    std::optional<AsyncValue<T>> m_syncResult;
};

template<typename T>
class FutureProvider : public ProviderBase
{
public:
    using Value = AsyncValue<T>;
    using ResultType = T;
    using Build = std::function<QCoro::Task<T>(Ref)>;

    FutureProvider(std::string name, Build build, std::optional<AutoDispose> autoDispose = std::nullopt)
        : ProviderBase(std::move(name), autoDispose), m_build(std::move(build))
    {
    }
    std::unique_ptr<detail::ElementBase> createElement() const override;
    [[nodiscard]] Override overrideWith(Build build) const;
    [[nodiscard]] Override overrideWithValue(T value) const
    {
        return overrideWith([value](Ref) -> QCoro::Task<T> { co_return value; });
    }

private:
    Build m_build;
};

// Follows a Broadcast: loading until its first event, then the latest value or error.
template<typename T>
class StreamProvider : public ProviderBase
{
public:
    using Value = AsyncValue<T>;
    using ResultType = T;
    using Build = std::function<Broadcast<T>(Ref&)>;

    StreamProvider(std::string name, Build build, std::optional<AutoDispose> autoDispose = std::nullopt)
        : ProviderBase(std::move(name), autoDispose), m_build(std::move(build))
    {
    }
    std::unique_ptr<detail::ElementBase> createElement() const override;
    [[nodiscard]] Override overrideWith(Build build) const;

private:
    Build m_build;
};

// One provider per argument, made on first use and kept for the life of the family.
// make receives the argument and returns the provider for it (name it after the family and the argument).
template<typename P, typename Arg>
class Family
{
public:
    using Make = std::function<std::unique_ptr<P>(const Arg&)>;
    explicit Family(Make make) : m_make(std::move(make)) {}

    const P& operator()(const Arg& arg) const
    {
        auto it = m_providers.find(arg);
        if (it == m_providers.end())
            it = m_providers.emplace(arg, m_make(arg)).first;
        return *it->second;
    }

private:
    Make m_make;
    mutable std::map<Arg, std::unique_ptr<P>> m_providers;
};

class ProviderContainer
{
public:
    explicit ProviderContainer(std::vector<Override> overrides = {});
    ~ProviderContainer();
    ProviderContainer(const ProviderContainer&) = delete;
    ProviderContainer& operator=(const ProviderContainer&) = delete;

    template<typename P>
    typename P::Value read(const P& provider)
    {
        auto& e = element(provider);
        typename P::Value v = e.value();
        e.maybeScheduleDispose();
        return v;
    }

    // Calls onChange(value) after every change until the subscription ends; keeps the provider alive meanwhile.
    template<typename P, typename F>
    [[nodiscard]] Subscription listen(const P& provider, F onChange, bool fireImmediately = false)
    {
        auto& e = element(provider);
        auto* el = &e;
        const quint64 id = e.addListener([el, onChange] {
            if (auto* v = el->peek(); v && !el->hasError())
                onChange(*v);
        });
        std::weak_ptr<bool> alive = m_alive;
        Subscription sub([alive, el, id] {
            if (auto a = alive.lock(); a && *a)
                el->removeListener(id);
        });
        if (fireImmediately) {
            e.ensureBuilt();
            if (auto* v = e.peek(); v && !e.hasError())
                onChange(*v);
        } else {
            try {
                e.ensureBuilt();
            } catch (...) {
            }
        }
        return sub;
    }

    template<typename N>
    N& notifier(const NotifierProvider<N>& provider)
    {
        return static_cast<NotifierElement<N>&>(elementBase(provider)).notifier();
    }

    template<typename T>
    void setState(const StateProvider<T>& provider, T value)
    {
        auto& e = element(provider);
        e.ensureBuilt();
        e.setValue(std::move(value));
    }

    // Tears the provider's current build down and builds it again now (if it exists).
    void invalidate(const ProviderBase& provider);
    [[nodiscard]] bool exists(const ProviderBase& provider) const { return m_elements.contains(&provider); }

    // For async providers: the first value that is not loading (throws the error). For others: the value.
    template<typename P>
    auto future(const P& provider) -> QCoro::Task<typename P::ResultType>;

    // Internal: used by elements and Ref.
    detail::ElementBase& elementBase(const ProviderBase& provider);
    void disposeElement(detail::ElementBase* element);
    [[nodiscard]] bool disposing() const { return m_disposing; }
    [[nodiscard]] std::weak_ptr<bool> aliveToken() const { return m_alive; }

    template<typename P>
    auto& element(const P& provider)
    {
        return static_cast<detail::Element<typename P::Value>&>(elementBase(provider));
    }

private:
    std::unordered_map<const ProviderBase*, Override> m_overrides;
    std::unordered_map<const ProviderBase*, std::unique_ptr<detail::ElementBase>> m_elements;
    std::vector<detail::ElementBase*> m_order;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    bool m_disposing = false;
};

// overrideWith(provider, value) or overrideWith(provider, buildFunction), whichever the argument is.
template<typename P, typename X>
Override overrideWith(const P& provider, X&& x)
{
    if constexpr (requires { provider.overrideWithValue(std::forward<X>(x)); }
                  && !std::is_invocable_v<X, Ref&> && !std::is_invocable_v<X, Ref> && !std::is_invocable_v<X>)
        return provider.overrideWithValue(std::forward<X>(x));
    else
        return provider.overrideWith(std::forward<X>(x));
}

// ---- implementation of the templates ----

namespace detail {

template<typename T>
class FutureElement : public Element<AsyncValue<T>>
{
public:
    explicit FutureElement(std::function<QCoro::Task<T>(Ref)> build) : m_build(std::move(build)) {}

protected:
    void performBuild(Ref& ref) override
    {
        const quint64 gen = ++m_runs;
        const AsyncValue<T>* before = this->peek();
        this->m_value = before ? AsyncValue<T>::reloading(*before) : AsyncValue<T>::loading();
        this->m_error = nullptr;
        try {
            run(m_build(ref), gen, ref);
        } catch (...) {
            this->m_value = AsyncValue<T>::error(ErrorInfo::current());
        }
    }

private:
    QCoro::Task<> run(QCoro::Task<T> task, quint64 gen, Ref ref)
    {
        AsyncValue<T> result;
        try {
            result = AsyncValue<T>::data(co_await std::move(task));
        } catch (...) {
            result = AsyncValue<T>::error(ErrorInfo::current());
        }
        if (!ref.mounted() || gen != m_runs)
            co_return;
        if (this->isBuilding())
            this->m_value = std::move(result); // finished without suspending
        else
            this->setValue(std::move(result));
    }
    std::function<QCoro::Task<T>(Ref)> m_build;
    quint64 m_runs = 0;
};

template<typename T>
class StreamElement : public Element<AsyncValue<T>>
{
public:
    explicit StreamElement(std::function<Broadcast<T>(Ref&)> build) : m_build(std::move(build)) {}

protected:
    void performBuild(Ref& ref) override
    {
        const AsyncValue<T>* before = this->peek();
        this->m_value = before ? AsyncValue<T>::reloading(*before) : AsyncValue<T>::loading();
        this->m_error = nullptr;
        try {
            Broadcast<T> stream = m_build(ref);
            auto sub = stream.listen([this](const T& v) { deliver(AsyncValue<T>::data(v)); },
                                     [this](const ErrorInfo& e) { deliver(AsyncValue<T>::error(e)); });
            ref.onDispose([s = std::make_shared<Subscription>(std::move(sub))] { s->cancel(); });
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

template<typename T>
std::unique_ptr<detail::ElementBase> FutureProvider<T>::createElement() const
{
    return std::make_unique<detail::FutureElement<T>>(m_build);
}

template<typename T>
Override FutureProvider<T>::overrideWith(Build build) const
{
    return {this, [build] { return std::make_unique<detail::FutureElement<T>>(build); }};
}

template<typename T>
std::unique_ptr<detail::ElementBase> StreamProvider<T>::createElement() const
{
    return std::make_unique<detail::StreamElement<T>>(m_build);
}

template<typename T>
Override StreamProvider<T>::overrideWith(Build build) const
{
    return {this, [build] { return std::make_unique<detail::StreamElement<T>>(build); }};
}

template<typename P>
typename P::Value Ref::watch(const P& provider)
{
    auto& self = element();
    auto& dep = container().element(provider);
    if (&dep == &self)
        throw ProviderError("provider " + provider.name() + " watches itself");
    self.addDependency(&dep);
    return dep.value();
}

template<typename P>
typename P::Value Ref::read(const P& provider)
{
    element();
    return container().read(provider);
}

template<typename P, typename F>
void Ref::listen(const P& provider, F onChange, bool fireImmediately)
{
    auto& self = element();
    self.addRefSubscription(container().listen(provider, std::move(onChange), fireImmediately));
}

template<typename N>
N& Ref::notifier(const auto& provider)
{
    element();
    return container().notifier(provider);
}

template<typename P>
auto Ref::future(const P& provider)
{
    element();
    return container().future(provider);
}

namespace detail {

template<typename T>
struct FirstValueAwaiter
{
    Element<AsyncValue<T>>* element;
    ProviderContainer* container;
    std::optional<AsyncValue<T>> result;
    Subscription sub;
    std::weak_ptr<bool> alive;

    bool await_ready()
    {
        const auto& v = element->value();
        if (!v.isLoading()) {
            result = v;
            return true;
        }
        return false;
    }
    void await_suspend(std::coroutine_handle<> h)
    {
        const quint64 id = element->addListener([this, h] {
            const AsyncValue<T>* v = element->peek();
            if (!v || v->isLoading() || result)
                return;
            result = *v;
            h.resume();
        });
        sub = Subscription([el = element, id, a = alive] {
            if (auto p = a.lock(); p && *p)
                el->removeListener(id);
        });
    }
    AsyncValue<T> await_resume()
    {
        sub.cancel();
        return std::move(*result);
    }
};

} // namespace detail

template<typename P>
auto ProviderContainer::future(const P& provider) -> QCoro::Task<typename P::ResultType>
{
    using T = typename P::ResultType;
    if constexpr (std::is_same_v<typename P::Value, AsyncValue<T>>) {
        auto& e = element(provider);
        // A named awaiter: GCC 12 destroys a braced temporary awaiter twice.
        detail::FirstValueAwaiter<T> first{&e, this, std::nullopt, {}, m_alive};
        AsyncValue<T> v = co_await first;
        e.maybeScheduleDispose();
        if constexpr (std::is_void_v<T>)
            co_return;
        else
            co_return v.requireValue();
    } else {
        co_return read(provider);
    }
}

} // namespace zindle
