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

// The internals, defined in provider_container_detail.h.
namespace detail {
class ElementBase;
template <typename V> class Element;
template <typename V> class FunctionElement;
template <typename N> struct ResultOf;
template <typename T> QCoro::Task<T> readyTask(T value);
} // namespace detail
template <typename N> class NotifierElement;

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
    void onDispose(std::function<void()> f);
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

} // namespace zindle

// The templates above need the internals' definitions wherever they are used.
#include "core/providers/provider_container_detail.h"
