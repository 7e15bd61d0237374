#pragma once

#include "core/async/stream_error.h"
#include "core/async/thread_check.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace zindle {

// Ends a listening relation when destroyed (or on cancel()). Movable; safe to destroy after the stream is
// gone and from inside the stream's own callbacks.
class Subscription
{
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> cancel)
        : m_cancel(std::move(cancel))
    { }
    Subscription(Subscription&& o) noexcept
        : m_cancel(std::exchange(o.m_cancel, {}))
    { }
    Subscription& operator=(Subscription&& o) noexcept
    {
        if (this != &o) {
            cancel();
            m_cancel = std::exchange(o.m_cancel, {});
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { cancel(); }

    void cancel()
    {
        if (auto c = std::exchange(m_cancel, {}))
            c();
    }
    [[nodiscard]] bool active() const { return static_cast<bool>(m_cancel); }

private:
    std::function<void()> m_cancel;
};

enum class Replay { None, Latest };

// A multi-listener stream on the GUI thread (checked). Events are values or errors; an error does not close
// the stream. With Replay::Latest a new listener first receives the latest event (or the seed) before
// anything else. onListen runs when the first listener arrives, onCancel when the last one leaves; both may
// run many times. Copies share one stream.
template <typename T> class Broadcast
{
public:
    using Event = std::variant<T, ErrorInfo>;

    struct Listener
    {
        std::function<void(const T&)> onValue;
        std::function<void(const ErrorInfo&)> onError;
        std::function<void()> onDone;
    };

    explicit Broadcast(Replay replay = Replay::None, std::optional<T> seed = std::nullopt)
        : m_state(std::make_shared<State>())
    {
        m_state->replay = replay;
        if (seed)
            m_state->latest = Event{std::move(*seed)};
    }

    [[nodiscard]] Subscription listen(std::function<void(const T&)> onValue,
                                      std::function<void(const ErrorInfo&)> onError = {},
                                      std::function<void()> onDone = {}) const
    {
        return listen(Listener{std::move(onValue), std::move(onError), std::move(onDone)});
    }

    [[nodiscard]] Subscription listen(Listener listener) const
    {
        assertGuiThread("Broadcast::listen");
        auto state = m_state;
        if (state->closed) {
            if (state->replay == Replay::Latest && state->latest)
                deliver(listener, *state->latest);
            if (listener.onDone)
                listener.onDone();
            return {};
        }
        const auto id = state->nextId++;
        auto shared = std::make_shared<Listener>(std::move(listener));
        state->listeners.emplace(id, shared);
        std::weak_ptr<State> weak = state;
        Subscription sub([weak, id] {
            if (auto s = weak.lock())
                removeListener(s, id);
        });
        if (state->listeners.size() == 1 && state->onListen)
            state->onListen();
        if (state->replay == Replay::Latest && state->latest && state->listeners.contains(id))
            deliver(*shared, *state->latest);
        return sub;
    }

    void add(T value) const { push(Event{std::move(value)}); }
    void addError(ErrorInfo error) const { push(Event{std::move(error)}); }

    // Ends the stream: every listener gets onDone and is dropped; later listeners get the replay and onDone.
    void close() const
    {
        assertGuiThread("Broadcast::close");
        auto state = m_state;
        if (state->closed)
            return;
        state->closed = true;
        auto listeners = std::exchange(state->listeners, {});
        for (auto& [id, l] : listeners)
            if (l->onDone)
                l->onDone();
        if (!listeners.empty() && state->onCancel)
            state->onCancel();
    }

    void setOnListen(std::function<void()> f) const { m_state->onListen = std::move(f); }
    void setOnCancel(std::function<void()> f) const { m_state->onCancel = std::move(f); }

    [[nodiscard]] std::size_t listenerCount() const { return m_state->listeners.size(); }
    [[nodiscard]] bool hasListeners() const { return !m_state->listeners.empty(); }
    [[nodiscard]] bool isClosed() const { return m_state->closed; }
    [[nodiscard]] std::optional<Event> latest() const { return m_state->latest; }
    // Forgets the replayed event, so that a later listener starts empty.
    void resetLatest() const { m_state->latest.reset(); }

    bool operator==(const Broadcast& o) const { return m_state == o.m_state; }

private:
    struct State
    {
        Replay replay = Replay::None;
        std::optional<Event> latest;
        std::map<quint64, std::shared_ptr<Listener>> listeners;
        quint64 nextId = 0;
        bool closed = false;
        std::function<void()> onListen;
        std::function<void()> onCancel;
    };

    static void deliver(const Listener& l, const Event& e)
    {
        if (const T* v = std::get_if<T>(&e)) {
            if (l.onValue)
                l.onValue(*v);
        } else if (l.onError) {
            l.onError(std::get<ErrorInfo>(e));
        }
    }

    static void removeListener(const std::shared_ptr<State>& state, quint64 id)
    {
        if (state->listeners.erase(id) && state->listeners.empty() && state->onCancel) {
            auto onCancel = state->onCancel; // the callback may replace itself
            onCancel();
        }
    }

    void push(Event event) const
    {
        assertGuiThread("Broadcast::add");
        auto state = m_state; // listeners may drop the last outside copy
        if (state->closed)
            return;
        if (state->replay == Replay::Latest)
            state->latest = event;
        // Snapshot, so listeners may subscribe or cancel from inside their callbacks.
        std::vector<std::pair<quint64, std::weak_ptr<Listener>>> snapshot;
        snapshot.reserve(state->listeners.size());
        for (auto& [id, l] : state->listeners)
            snapshot.emplace_back(id, l);
        for (auto& [id, weak] : snapshot) {
            if (!state->listeners.contains(id))
                continue;
            if (auto l = weak.lock())
                deliver(*l, event);
        }
    }

    std::shared_ptr<State> m_state;

public:
    // A handle that does not keep the stream alive: a producer held by the stream's own onListen/onCancel
    // actions keeps one of these instead of a copy, so the stream and its producer do not keep each other.
    class WeakRef
    {
    public:
        [[nodiscard]] std::optional<Broadcast> lock() const
        {
            if (auto s = m_state.lock())
                return Broadcast(std::move(s));
            return std::nullopt;
        }

    private:
        friend class Broadcast;
        std::weak_ptr<State> m_state;
    };

    [[nodiscard]] WeakRef weakRef() const
    {
        WeakRef w;
        w.m_state = m_state;
        return w;
    }

private:
    explicit Broadcast(std::shared_ptr<State> state)
        : m_state(std::move(state))
    { }
};

} // namespace zindle
