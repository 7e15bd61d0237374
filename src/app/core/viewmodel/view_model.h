#pragma once

// A view model adapts providers to one QML page. It owns the page's subscriptions (they end with it), binds
// providers to Q_PROPERTYs and runs the page's actions. Every screen follows this shape:
//
//   class HomePageModel : public zindle::ViewModel
//   {
//       Q_OBJECT
//       QML_ELEMENT
//       Q_PROPERTY(QString profileName READ profileName NOTIFY profileNameChanged)
//       Q_PROPERTY(zindle::AsyncState status READ status NOTIFY statusChanged)
//       Q_PROPERTY(bool toggling READ toggling NOTIFY togglingChanged)
//   public:
//       explicit HomePageModel(QObject* parent = nullptr) // made by QML: uses the ProviderScope's container
//           : ViewModel(parent)
//       {
//           bind(m_profileName, activeProfileProvider, &HomePageModel::profileNameChanged,
//                [](const std::optional<ProfileEntity>& p) { return p ? p->name : QString(); });
//           bind(m_status, connectionStatusProvider, &HomePageModel::statusChanged); // AsyncValue<T>
//       }
//       [[nodiscard]] QString profileName() const { return m_profileName; }
//       [[nodiscard]] AsyncState status() const { return m_status; }
//       [[nodiscard]] bool toggling() const { return m_toggling.running(); }
//
//       Q_INVOKABLE void toggle()
//       {
//           run(m_toggling, container().notifier(connectionNotifierProvider).toggle(),
//               [this](const Result<void, ConnectionFailure>& r) { ... }); // dropped once the page is gone
//       }
//   signals:
//       void profileNameChanged();
//       void statusChanged();
//       void togglingChanged();
//   private:
//       QString m_profileName;
//       AsyncState m_status;
//       Busy m_toggling{this, &HomePageModel::togglingChanged};
//   };
//
//   HomePage.qml:  HomePageModel { id: model }
//                  BusyIndicator { running: model.status.loading }
//                  Label { text: model.status.hasValue ? model.status.value : model.status.errorText }
//                  Button { enabled: !model.toggling; onClicked: model.toggle() }
//
// A bound member holds the latest value; its signal is emitted only when the value changes. A failed build
// of a plain provider leaves the member as it was and shows in errorText (and in the log); bound to an
// AsyncState member it becomes that state's error. An async provider's errors are its AsyncState's errors.
// An exception that escapes an action goes to the uncaught-error handler. Tests give the container:
// `HomePageModel(ProviderContainer& c) : ViewModel(c) { ... }`.
//
// Write the base class and the gadget qualified (zindle::ViewModel, zindle::AsyncState), as above: the QML
// type registrar of Qt 6.4 does not resolve names inside the namespace, and qmllint would not see them.
//
// The members of a view model are what the page shows; nothing in them should notify providers or resume
// coroutines from its destructor, since they go before the base class ends the subscriptions.

#include "core/async/lifetime.h"
#include "core/async/stream_error.h"
#include "core/async/uncaught_error.h"
#include "core/providers/provider_container.h"
#include "core/viewmodel/async_state.h"
#include "core/viewmodel/detail/bound_value.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <concepts>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace zindle {

// The busy flag of one action, for the button that starts it: running while at least one run() given it has
// not finished. Its signal is emitted when that changes.
class Busy
{
public:
    template <typename Owner>
    Busy(Owner* owner, void (Owner::*changed)())
        : m_changed([owner, changed] { (owner->*changed)(); })
    { }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

    [[nodiscard]] bool running() const { return m_running > 0; }

private:
    friend class ViewModel;
    void enter()
    {
        if (m_running++ == 0)
            m_changed();
    }
    void leave()
    {
        if (--m_running == 0)
            m_changed();
    }

    int m_running = 0;
    std::function<void()> m_changed;
};

class ViewModel : public QObject
{
    Q_OBJECT
    QML_ANONYMOUS
    // The latest error of a bound plain provider that has not recovered since; empty when there is none.
    Q_PROPERTY(QString errorText READ errorText NOTIFY errorTextChanged)

public:
    // The container of the ProviderScope (none when nothing is mounted: then every bind() fails with an
    // error in errorText).
    explicit ViewModel(QObject* parent = nullptr);
    // The given container, which must outlive the view model.
    explicit ViewModel(ProviderContainer& container, QObject* parent = nullptr);
    ~ViewModel() override;

    [[nodiscard]] QString errorText() const;

signals:
    void errorTextChanged();

protected:
    // Throws ProviderError when there is none.
    [[nodiscard]] ProviderContainer& container() const;
    [[nodiscard]] bool hasContainer() const { return m_container != nullptr; }
    // Alive while the view model is: the guard for coroutines of its own; check it after every co_await.
    [[nodiscard]] LifetimeToken lifetime() const { return m_lifetime.token(); }

    // Keeps member equal to the provider's value (through map, when given) and emits changed when it
    // changes, from now until the view model goes. map turns the provider's value into the member's type;
    // for an AsyncState member it turns the value inside an AsyncValue into a QVariant (QVariant::fromValue
    // when not given), or a plain provider's value into the state's value.
    template <typename P, typename M, typename Owner, typename Map = detail::NoMap>
    void bind(M& member, const P& provider, void (Owner::*changed)(), Map map = {});

    // Calls onValue with each new value of the provider (and at once with the current one when
    // fireImmediately) until the view model goes; errors are handled as for bind().
    template <typename P, typename F> void listen(const P& provider, F onValue, bool fireImmediately = false);

    // Runs task on behalf of this view model: onResult(value) (or onResult() for a void task) runs when it
    // finishes, unless the view model has gone first. With busy, busy is running until then.
    template <typename T, typename F = detail::NoResult> void run(QCoro::Task<T> task, F onResult = {})
    {
        runAction<T, F>(std::move(task), lifetime(), nullptr, std::move(onResult));
    }
    template <typename T, typename F = detail::NoResult>
    void run(Busy& busy, QCoro::Task<T> task, F onResult = {})
    {
        busy.enter();
        runAction<T, F>(std::move(task), lifetime(), &busy, std::move(onResult));
    }

private:
    // Static, holding only its parameters: the result reaches onResult only while the view model lives.
    template <typename T, typename F>
    static QCoro::Task<> runAction(QCoro::Task<T> task, LifetimeToken alive, Busy* busy, F onResult)
    {
        std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(task);
                result.emplace(true);
            } else {
                result.emplace(co_await std::move(task));
            }
        } catch (...) {
            reportUncaughtError(ErrorInfo::current());
        }
        if (!alive)
            co_return;
        if constexpr (!std::is_same_v<F, detail::NoResult>) {
            if (result) {
                try {
                    if constexpr (!std::is_void_v<T> && std::is_invocable_v<F&, T&&>)
                        onResult(std::move(*result));
                    else
                        onResult();
                } catch (...) {
                    reportUncaughtError(ErrorInfo::current());
                }
            }
        }
        // onResult may have closed the page.
        if (busy && alive)
            busy->leave();
    }

    template <typename P, typename V, typename E> void subscribe(const P& provider, V onValue, E onError);
    void logProviderError(const QString& provider, const ErrorInfo& error) const;
    void setError(int source, const QString& text);
    void clearError(int source);

    ProviderContainer* m_container;
    // Each failing source with its error's text, latest last.
    std::vector<std::pair<int, QString>> m_errors;
    int m_nextSource = 0;
    Lifetime m_lifetime;
    std::vector<Subscription> m_subscriptions;
};

template <typename P, typename V, typename E>
void ViewModel::subscribe(const P& provider, V onValue, E onError)
{
    try {
        m_subscriptions.push_back(container().listen(provider, std::move(onValue), onError, true));
    } catch (...) {
        onError(ErrorInfo::current());
    }
}

template <typename P, typename M, typename Owner, typename Map>
void ViewModel::bind(M& member, const P& provider, void (Owner::*changed)(), Map map)
{
    static_assert(std::is_base_of_v<ViewModel, Owner>, "changed must be a signal of this view model");
    static_assert(std::equality_comparable<M>, "a bound member needs operator== to tell a change");
    using Value = typename P::Value;
    auto* owner = static_cast<Owner*>(this);
    auto assign = [owner, &member, changed](M next) {
        if (member == next)
            return;
        member = std::move(next);
        (owner->*changed)();
    };
    const int source = m_nextSource++;
    auto fail = [this, assign, source, name = QString::fromStdString(provider.name()),
                 alive = lifetime()](const ErrorInfo& e) {
        if (!alive)
            return;
        logProviderError(name, e);
        if constexpr (std::is_same_v<M, AsyncState>)
            assign(AsyncState::ofError(e.text()));
        else
            setError(source, e.text());
    };
    subscribe(
        provider,
        [this, assign, fail, source, map = std::move(map), alive = lifetime()](const Value& v) {
            if (!alive)
                return;
            std::optional<M> next;
            try {
                next.emplace(detail::boundValue<M>(v, map));
            } catch (...) {
                fail(ErrorInfo::current());
                return;
            }
            clearError(source);
            assign(std::move(*next));
        },
        fail);
}

template <typename P, typename F> void ViewModel::listen(const P& provider, F onValue, bool fireImmediately)
{
    using Value = typename P::Value;
    const int source = m_nextSource++;
    auto fail = [this, source, name = QString::fromStdString(provider.name()),
                 alive = lifetime()](const ErrorInfo& e) {
        if (!alive)
            return;
        logProviderError(name, e);
        setError(source, e.text());
    };
    // The container always delivers while subscribing, so that a failing first build is reported; onValue
    // hears that first value only when asked to.
    auto subscribing = std::make_shared<bool>(true);
    subscribe(
        provider,
        [this, onValue = std::move(onValue), fail, source, subscribing, fireImmediately,
         alive = lifetime()](const Value& v) {
            if (!alive)
                return;
            clearError(source);
            if (*subscribing && !fireImmediately)
                return;
            try {
                onValue(v);
            } catch (...) {
                fail(ErrorInfo::current());
            }
        },
        fail);
    *subscribing = false;
}

} // namespace zindle
