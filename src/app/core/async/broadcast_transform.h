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
//
// Ownership: the result holds the source; while listened to, the source's listener holds the result, so a
// result that only its listeners know of lives exactly as long as they do. Nothing holds the result when it
// has no listeners, and no cycle is left behind.
template <typename Out, typename In, typename OnValue, typename OnError>
[[nodiscard]] Broadcast<Out> transformBroadcast(Broadcast<In> source, OnValue onValue, OnError onError)
{
    struct Bridge
    {
        Broadcast<In> source;
        OnValue onValue;
        OnError onError;
        Subscription sub;
    };
    auto bridge
        = std::make_shared<Bridge>(Bridge{std::move(source), std::move(onValue), std::move(onError), {}});
    Broadcast<Out> out;
    out.setOnListen([bridge, weakOut = out.weakRef()] {
        const std::optional<Broadcast<Out>> result = weakOut.lock();
        if (!result)
            return;
        std::weak_ptr<Bridge> w = bridge;
        bridge->sub = bridge->source.listen(
            [w, out = *result](const In& v) {
                if (auto b = w.lock())
                    b->onValue(out, v);
            },
            [w, out = *result](const ErrorInfo& e) {
                if (auto b = w.lock())
                    b->onError(out, e);
            },
            [out = *result] { out.close(); });
    });
    out.setOnCancel([bridge] { bridge->sub.cancel(); });
    return out;
}

// Each value v becomes from(v); a from() that throws turns that value into an error event. Errors pass on.
template <typename Out, typename In, typename From>
[[nodiscard]] Broadcast<Out> mapBroadcast(Broadcast<In> source, From from)
{
    return transformBroadcast<Out>(
        std::move(source),
        [from = std::move(from)](const Broadcast<Out>& out, const In& v) {
            std::optional<Out> mapped;
            try {
                mapped.emplace(from(v));
            } catch (...) {
                out.addError(ErrorInfo::current(currentStackText()));
                return;
            }
            out.add(std::move(*mapped));
        },
        [](const Broadcast<Out>& out, const ErrorInfo& e) { out.addError(e); });
}

} // namespace zindle
