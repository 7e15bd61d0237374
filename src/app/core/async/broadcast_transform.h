#pragma once

#include "core/async/broadcast.h"
#include "core/async/stream_error.h"
#include "core/async/uncaught_error.h"

#include <memory>
#include <optional>
#include <utility>

namespace zindle {

// A stream fed from source: each value goes to onValue(out, value), each error event to onError(out, error),
// and it ends when the source ends. The source is listened to only while the result has listeners.
template<typename Out, typename In, typename OnValue, typename OnError>
[[nodiscard]] Broadcast<Out> transformBroadcast(Broadcast<In> source, OnValue onValue, OnError onError)
{
    struct Bridge
    {
        Broadcast<In> source;
        OnValue onValue;
        OnError onError;
        std::optional<Broadcast<Out>> out;
        Subscription sub;
    };
    auto bridge = std::make_shared<Bridge>(
        Bridge{std::move(source), std::move(onValue), std::move(onError), std::nullopt, {}});
    Broadcast<Out> out;
    bridge->out = out;
    std::weak_ptr<Bridge> weak = bridge;
    out.setOnListen([bridge] {
        std::weak_ptr<Bridge> w = bridge;
        bridge->sub = bridge->source.listen(
            [w](const In& v) {
                if (auto b = w.lock(); b && b->out)
                    b->onValue(*b->out, v);
            },
            [w](const ErrorInfo& e) {
                if (auto b = w.lock(); b && b->out)
                    b->onError(*b->out, e);
            },
            [w] {
                auto b = w.lock();
                if (!b || !b->out)
                    return;
                // Ending drops the result's own hold on itself.
                auto result = std::exchange(b->out, std::nullopt);
                result->close();
                result->setOnListen({});
                result->setOnCancel({});
            });
    });
    out.setOnCancel([weak] {
        if (auto b = weak.lock())
            b->sub.cancel();
    });
    return out;
}

// Each value v becomes from(v); a from() that throws turns that value into an error event. Errors pass on.
template<typename Out, typename In, typename From>
[[nodiscard]] Broadcast<Out> mapBroadcast(Broadcast<In> source, From from)
{
    return transformBroadcast<Out>(
        std::move(source),
        [from = std::move(from)](Broadcast<Out>& out, const In& v) {
            std::optional<Out> mapped;
            try {
                mapped.emplace(from(v));
            } catch (...) {
                out.addError(ErrorInfo::current(currentStackText()));
                return;
            }
            out.add(std::move(*mapped));
        },
        [](Broadcast<Out>& out, const ErrorInfo& e) { out.addError(e); });
}

} // namespace zindle
