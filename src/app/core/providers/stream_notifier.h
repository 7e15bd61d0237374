#pragma once

#include "core/providers/provider_container.h"

#include <memory>
#include <optional>
#include <utility>

namespace zindle {

// A notifier whose state follows a stream: loading on each (re)build until the stream's first event, then the
// latest value or error. Code may also set the state directly; the stream's next event replaces it.
// The stream is listened to while the build is current.
template <typename T> class StreamNotifier : public Notifier<AsyncValue<T>>
{
public:
    using ResultType = T;
    virtual Broadcast<T> buildStream(Ref& ref) = 0;

    AsyncValue<T> build(Ref& ref) final
    {
        const AsyncValue<T>* before = this->peekState();
        const AsyncValue<T> loading = before ? AsyncValue<T>::reloading(*before) : AsyncValue<T>::loading();
        m_syncResult.reset();
        m_inBuild = true;
        try {
            const Broadcast<T> stream = buildStream(ref);
            const LifetimeToken current = ref.lifetime();
            auto sub = std::make_shared<Subscription>(stream.listen(
                [this, current](const T& v) {
                    if (current)
                        deliver(AsyncValue<T>::data(v));
                },
                [this, current](const ErrorInfo& e) {
                    if (current)
                        deliver(AsyncValue<T>::error(e));
                }));
            ref.onDispose([sub] { sub->cancel(); });
        } catch (...) {
            m_inBuild = false;
            return AsyncValue<T>::error(ErrorInfo::current());
        }
        m_inBuild = false;
        return m_syncResult ? *std::exchange(m_syncResult, std::nullopt) : loading;
    }

private:
    void deliver(AsyncValue<T> v)
    {
        if (m_inBuild)
            m_syncResult = std::move(v); // replayed while subscribing
        else
            this->setState(std::move(v));
    }

    bool m_inBuild = false;
    std::optional<AsyncValue<T>> m_syncResult;
};

} // namespace zindle
