/*
 * Keeps a cancelled flag and numbered callbacks in a state shared by copies of the token.
 */
#include "core/http_client/cancel_token.h"

namespace zindle {

CancelToken::CancelToken()
    : m_state(std::make_shared<State>())
{ }

void CancelToken::cancel()
{
    if (m_state->cancelled)
        return;
    m_state->cancelled = true;
    // A callback may end other subscriptions (or its own) while we go through them.
    auto state = m_state;
    // Taking a callback out of the map before running it keeps the iteration valid when it erases
    // others, and the local pointer keeps the state alive.
    while (!state->callbacks.empty()) {
        auto node = state->callbacks.extract(state->callbacks.begin());
        node.mapped()();
    }
}

bool CancelToken::isCancelled() const
{
    return m_state->cancelled;
}

Subscription CancelToken::onCancel(std::function<void()> callback) const
{
    if (m_state->cancelled) {
        callback();
        return {};
    }
    const quint64 id = m_state->nextId++;
    m_state->callbacks.emplace(id, std::move(callback));
    // The weak pointer lets the state die before its subscriptions.
    return Subscription([weak = std::weak_ptr<State>(m_state), id] {
        if (auto state = weak.lock())
            state->callbacks.erase(id);
    });
}

} // namespace zindle
