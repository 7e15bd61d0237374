#pragma once

// The provider container: typed, lazily built, dependency-tracked shared state.
//
//   inline const Provider<std::shared_ptr<Repo>> repoProvider{"repoProvider", [](Ref& ref) {
//       return std::make_shared<Repo>(ref.watch(dbProvider));   // rebuilt whenever dbProvider changes
//   }};
//   ProviderContainer c{{overrideWith(dbProvider, fakeDb)}};
//   auto repo = c.read(repoProvider);
//   Subscription s = c.listen(repoProvider, [](const auto& r) { ... }, [](const ErrorInfo& e) { ... });
//
// Kinds: Provider<T> (a value), StateProvider<T> (a value others may set), NotifierProvider<N> (state held by
// a Notifier object), FutureProvider<T> / AsyncNotifier (AsyncValue from a coroutine), StreamProvider<T>
// (AsyncValue from a Broadcast). Family<P, Arg> makes one provider per argument.
//
// Propagation is glitch-free: a change marks everything that depends on it stale; stale providers are rebuilt
// when read, dependencies before dependents, and the container flushes once per change, so that every
// provider someone listens to is rebuilt at most once and each listener hears each settled value once. A
// flush runs at the end of the change that caused it (after the outermost build, when the change came from
// inside one).
//
// Lifetime: keep-alive providers live as long as the container. AutoDispose ones are disposed once nothing
// listens to or watches them, after their delay; a listener that comes back within the delay keeps them.
// Everything runs on the GUI thread (checked).

#include "core/async/async_value.h"
#include "core/async/broadcast.h"
#include "core/async/lifetime.h"
#include "core/async/one_shot.h"
#include "core/async/timer_source.h"
#include "core/async/uncaught_error.h"

#include <QCoroTask>
#include <concepts>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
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

// Misuse of the container (a cycle, a stale Ref, watch outside a build) and reads of a disposed provider.
class ProviderError : public std::logic_error
{
public:
    using std::logic_error::logic_error;
};

namespace detail {
class ElementBase;
template <typename V> class Element;

// A task that is done at once with value (see core/async/COROUTINES.md, rule 1).
template <typename T> QCoro::Task<T> readyTask(T value)
{
    co_return value;
}
} // namespace detail

class ProviderBase
{
public:
    ProviderBase(std::string name, std::optional<AutoDispose> autoDispose)
        : m_name(std::move(name))
        , m_autoDispose(autoDispose)
    { }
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

} // namespace detail

// What a build function receives: its way to other providers, scoped to the current build.
// A Ref is a cheap handle; it may be copied into a coroutine, and mounted() tells whether its build is still
// the current one (after a rebuild or disposal every call on a stale Ref throws ProviderError).
class Ref
{
public:
    Ref(detail::ElementBase* element, LifetimeToken build)
        : m_element(element)
        , m_build(std::move(build))
    { }

    [[nodiscard]] bool mounted() const { return m_build.alive(); }
    // Alive while this build is current: the guard for async work started by the build.
    [[nodiscard]] const LifetimeToken& lifetime() const { return m_build; }
    [[nodiscard]] ProviderContainer& container() const;

    // The provider's value; a change of it rebuilds the caller. Only while the caller builds.
    template <typename P> typename P::Value watch(const P& provider);
    // The provider's value, without a dependency.
    template <typename P> typename P::Value read(const P& provider);
    // Calls onChange with each new value (onError with each error) until this build is torn down.
    template <typename P, typename F>
    void listen(const P& provider, F onChange, bool fireImmediately = false);
    template <typename P, typename F, typename E>
    requires std::invocable<E, const ErrorInfo&>
    void listen(const P& provider, F onChange, E onError, bool fireImmediately = false);
    template <typename N> N& notifier(const auto& provider);
    template <typename P> auto future(const P& provider);
    void onDispose(std::function<void()> f) { element().addDisposeCallback(std::move(f)); }
    // Rebuilds the provider that owns this Ref (after its build, when called during it).
    void invalidateSelf();
    // Keeps an AutoDispose provider alive until the returned subscription ends.
    [[nodiscard]] Subscription keepAlive();

private:
    detail::ElementBase& element() const
    {
        if (!mounted())
            throw ProviderError("Ref used after its provider was rebuilt or disposed");
        return *m_element;
    }
    detail::ElementBase* m_element;
    LifetimeToken m_build;
};

template <typename T> class Provider : public ProviderBase
{
public:
    using Value = T;
    using ResultType = T;
    using Build = std::function<T(Ref&)>;

    Provider(std::string name, Build build, std::optional<AutoDispose> autoDispose = std::nullopt)
        : ProviderBase(std::move(name), autoDispose)
        , m_build(std::move(build))
    { }
    std::unique_ptr<detail::ElementBase> createElement() const override
    {
        return std::make_unique<detail::FunctionElement<T>>(m_build);
    }
    [[nodiscard]] Override overrideWithValue(T value) const
    {
        return {this, [value] {
                    return std::make_unique<detail::FunctionElement<T>>([value](Ref&) { return value; });
                }};
    }
    [[nodiscard]] Override overrideWith(Build build) const
    {
        return {this, [build] { return std::make_unique<detail::FunctionElement<T>>(build); }};
    }

private:
    Build m_build;
};

// A value that code may replace with ProviderContainer::setState (the build gives the initial value).
template <typename T> class StateProvider : public Provider<T>
{
public:
    using Provider<T>::Provider;
};

// State held by a notifier object. N derives from Notifier<State> and implements State build(Ref&).
// The same notifier object lives until the provider is disposed (and until a build coroutine it runs has
// ended); a rebuild calls build() again.
template <typename State> class Notifier : public std::enable_shared_from_this<Notifier<State>>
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
    // Alive while this notifier belongs to its container: the guard for the notifier's own async methods.
    // Check it after every co_await before touching the notifier.
    [[nodiscard]] LifetimeToken lifetime() const { return m_attached.token(); }

protected:
    // The current state without building; null before the first build finished.
    [[nodiscard]] const State* peekState() const { return m_element ? m_element->peek() : nullptr; }

private:
    template <typename> friend class NotifierElement;
    detail::Element<State>* m_element = nullptr;
    std::optional<Ref> m_ref;
    Lifetime m_attached;
};

namespace detail {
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

template <typename N> class NotifierProvider : public ProviderBase
{
public:
    using Value = typename N::StateType;
    using ResultType = typename detail::ResultOf<N>::type;
    using Factory = std::function<std::unique_ptr<N>()>;

    explicit NotifierProvider(
        std::string name, std::optional<AutoDispose> autoDispose = std::nullopt,
        Factory make = [] { return std::make_unique<N>(); })
        : ProviderBase(std::move(name), autoDispose)
        , m_make(std::move(make))
    { }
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
// The notifier stays alive until its build coroutine has ended; after a co_await, buildAsync checks
// ref.mounted() before it touches the notifier's state.
template <typename T> class AsyncNotifier : public Notifier<AsyncValue<T>>
{
public:
    using ResultType = T;
    virtual QCoro::Task<T> buildAsync(Ref ref) = 0;

    AsyncValue<T> build(Ref& ref) final
    {
        const AsyncValue<T>* before = this->peekState();
        const AsyncValue<T> loading = before ? AsyncValue<T>::reloading(*before) : AsyncValue<T>::loading();
        auto self = std::static_pointer_cast<AsyncNotifier>(this->shared_from_this());
        m_inBuild = true;
        try {
            QCoro::Task<T> task = buildAsync(ref);
            run(std::move(self), std::move(task), ref);
        } catch (...) {
            m_inBuild = false;
            return AsyncValue<T>::error(ErrorInfo::current());
        }
        m_inBuild = false;
        return m_syncResult ? *std::exchange(m_syncResult, std::nullopt) : loading;
    }

private:
    // Static, holding the notifier: it resumes after the build may have been torn down.
    static QCoro::Task<> run(std::shared_ptr<AsyncNotifier> self, QCoro::Task<T> task, Ref ref)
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
        if (self->m_inBuild)
            self->m_syncResult = std::move(result);
        else
            self->setState(std::move(result));
    }

    bool m_inBuild = false;
    std::optional<AsyncValue<T>> m_syncResult;
};

template <typename T> class FutureProvider : public ProviderBase
{
public:
    using Value = AsyncValue<T>;
    using ResultType = T;
    using Build = std::function<QCoro::Task<T>(Ref)>;

    FutureProvider(std::string name, Build build, std::optional<AutoDispose> autoDispose = std::nullopt)
        : ProviderBase(std::move(name), autoDispose)
        , m_build(std::move(build))
    { }
    std::unique_ptr<detail::ElementBase> createElement() const override;
    [[nodiscard]] Override overrideWith(Build build) const;
    [[nodiscard]] Override overrideWithValue(T value) const
    {
        return overrideWith([value](Ref) { return detail::readyTask<T>(value); });
    }

private:
    Build m_build;
};

// Follows a Broadcast: loading until its first event, then the latest value or error.
template <typename T> class StreamProvider : public ProviderBase
{
public:
    using Value = AsyncValue<T>;
    using ResultType = T;
    using Build = std::function<Broadcast<T>(Ref&)>;

    StreamProvider(std::string name, Build build, std::optional<AutoDispose> autoDispose = std::nullopt)
        : ProviderBase(std::move(name), autoDispose)
        , m_build(std::move(build))
    { }
    std::unique_ptr<detail::ElementBase> createElement() const override;
    [[nodiscard]] Override overrideWith(Build build) const;

private:
    Build m_build;
};

// One provider per argument, made on first use and kept for the life of the family.
// make receives the argument and returns the provider for it (name it after the family and the argument).
template <typename P, typename Arg> class Family
{
public:
    using Make = std::function<std::unique_ptr<P>(const Arg&)>;
    explicit Family(Make make)
        : m_make(std::move(make))
    { }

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

    template <typename P> typename P::Value read(const P& provider)
    {
        auto& e = element(provider);
        typename P::Value v = e.value();
        e.maybeScheduleDispose();
        return v;
    }

    // Calls onChange(value) after every change and onError(error) after every failed build, until the
    // subscription ends; keeps the provider alive meanwhile. Async providers report their errors as
    // AsyncValue errors through onChange. Without onError, errors go to the uncaught-error handler.
    template <typename P, typename F, typename E>
    requires std::invocable<E, const ErrorInfo&>
    [[nodiscard]] Subscription listen(const P& provider, F onChange, E onError, bool fireImmediately = false)
    {
        auto& e = element(provider);
        auto* el = &e;
        auto deliver = [el, onChange = std::move(onChange), onError = std::move(onError)] {
            if (el->hasError())
                onError(ErrorInfo{el->error(), std::nullopt});
            else if (auto* v = el->peek())
                onChange(*v);
        };
        Subscription sub = e.addListener({deliver, {}});
        e.ensureFresh();
        if (fireImmediately) {
            // As at every later change: what the callback throws is reported, the subscription stays.
            try {
                deliver();
            } catch (...) {
                reportUncaughtError(ErrorInfo::current());
            }
        }
        return sub;
    }
    template <typename P, typename F>
    [[nodiscard]] Subscription listen(const P& provider, F onChange, bool fireImmediately = false)
    {
        return listen(provider, std::move(onChange), &ProviderContainer::reportListenerError,
                      fireImmediately);
    }

    template <typename N> N& notifier(const NotifierProvider<N>& provider)
    {
        return static_cast<NotifierElement<N>&>(elementBase(provider)).notifier();
    }

    template <typename T> void setState(const StateProvider<T>& provider, T value)
    {
        auto& e = element(provider);
        e.ensureFresh();
        e.setValue(std::move(value));
    }

    // Rebuilds the provider (if it exists): at once, or after the build in progress.
    void invalidate(const ProviderBase& provider);
    [[nodiscard]] bool exists(const ProviderBase& provider) const { return m_elements.contains(&provider); }

    // For async providers: the first value that is not loading (throws the error). For others: the value.
    // Fails with ProviderError when the provider goes away first (the container is destroyed).
    template <typename P> auto future(const P& provider) -> QCoro::Task<typename P::ResultType>;

    // Internal: used by elements and Ref.
    detail::ElementBase& elementBase(const ProviderBase& provider);
    void disposeElement(detail::ElementBase* element);
    [[nodiscard]] bool disposing() const { return m_disposing; }
    template <typename P> auto& element(const P& provider)
    {
        return static_cast<detail::Element<typename P::Value>&>(elementBase(provider));
    }
    // Elements whose listeners must hear a change; flush() brings them up to date and tells the listeners,
    // once the change has been marked everywhere.
    void schedule(detail::ElementBase* element);
    void unschedule(detail::ElementBase* element) { m_pending.erase(element); }
    void flush();
    void enterBuild() { ++m_buildDepth; }
    void leaveBuild();

private:
    static void reportListenerError(const ErrorInfo& error);

    std::unordered_map<const ProviderBase*, Override> m_overrides;
    std::unordered_map<const ProviderBase*, std::unique_ptr<detail::ElementBase>> m_elements;
    std::vector<detail::ElementBase*> m_order;
    std::set<detail::ElementBase*> m_pending;
    quint64 m_nextSequence = 0;
    int m_buildDepth = 0;
    bool m_flushing = false;
    bool m_flushPending = false;
    bool m_disposing = false;
};

// overrideWith(provider, value) or overrideWith(provider, buildFunction), whichever the argument is.
template <typename P, typename X> Override overrideWith(const P& provider, X&& x)
{
    if constexpr (requires { provider.overrideWithValue(std::forward<X>(x)); }
                  && !std::is_invocable_v<X, Ref&> && !std::is_invocable_v<X, Ref> && !std::is_invocable_v<X>)
        return provider.overrideWithValue(std::forward<X>(x));
    else
        return provider.overrideWith(std::forward<X>(x));
}

// ---- implementation of the templates ----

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
