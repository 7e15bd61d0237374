#pragma once

#include "core/async/broadcast.h"

#include <functional>
#include <map>
#include <memory>

namespace zindle {

// Lets a caller stop a request it started. Copies share one state; cancelling is final.
class CancelToken
{
public:
    CancelToken();

    void cancel();
    [[nodiscard]] bool isCancelled() const;
    // Runs callback once when the token is cancelled (at once if it already is), until the subscription ends.
    [[nodiscard]] Subscription onCancel(std::function<void()> callback) const;

private:
    struct State
    {
        bool cancelled = false;
        quint64 nextId = 0;
        std::map<quint64, std::function<void()>> callbacks;
    };
    std::shared_ptr<State> m_state;
};

} // namespace zindle
