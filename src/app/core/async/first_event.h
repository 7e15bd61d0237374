#pragma once

#include "core/async/broadcast.h"
#include "core/async/one_shot.h"

#include <QCoroTask>

namespace zindle {

// The stream's first event: its value, or its error raised. Listens only until then.
template <typename T> QCoro::Task<T> firstEvent(Broadcast<T> stream)
{
    const OneShot<T> first;
    const Subscription listening = stream.listen([first](const T& v) { first.complete(v); },
                                                 [first](const ErrorInfo& e) { first.fail(e.error); });
    T value = co_await first;
    co_return value;
}

} // namespace zindle
