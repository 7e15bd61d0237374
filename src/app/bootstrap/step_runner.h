#pragma once

// The start-up step runner. A plain step (_init without a time-out) waits as long as its initializer takes
// and rethrows its error; a safe step (_safeInit) yields nothing on error or time-out, and a timed-out
// initializer goes on in the background with its result dropped.
//
// Initializers are called once and their returned task awaited; the initializer object itself is kept alive
// until that task ends, so a coroutine lambda's captures stay valid even after a time-out.

#include "core/async/task_helpers.h"
#include "core/async/timer_source.h"
#include "core/logger/logger.h"

#include <QCoroTask>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace zindle::bootstrap {

template <typename T> using Initializer = std::function<QCoro::Task<T>()>;

namespace detail {

template <typename T> QCoro::Task<T> keepingAlive(std::shared_ptr<Initializer<T>> initializer)
{
    T value = co_await (*initializer)();
    co_return value;
}

template <> inline QCoro::Task<> keepingAlive<void>(std::shared_ptr<Initializer<void>> initializer)
{
    co_await (*initializer)();
}

inline qint64 elapsedMs(Clock::time_point since)
{
    return std::chrono::duration_cast<milliseconds>(TimerSource::instance().now() - since).count();
}

} // namespace detail

template <typename T>
QCoro::Task<T> _init(QString name, Initializer<T> initializer, std::optional<int> timeout = std::nullopt)
{
    const auto started = TimerSource::instance().now();
    Logger::bootstrap().info(QStringLiteral("initializing [") + name + u']');
    try {
        auto holder = std::make_shared<Initializer<T>>(std::move(initializer));
        auto task = detail::keepingAlive<T>(holder);
        if constexpr (std::is_void_v<T>) {
            if (timeout)
                co_await withTimeout(std::move(task), milliseconds(*timeout));
            else
                co_await std::move(task);
            Logger::bootstrap().debug([&] {
                return u'[' + name + QStringLiteral("] initialized in %1ms").arg(detail::elapsedMs(started));
            });
        } else {
            // No co_await inside ?: (see core/async/COROUTINES.md, rule 3).
            std::optional<T> value;
            if (timeout)
                value.emplace(co_await withTimeout(std::move(task), milliseconds(*timeout)));
            else
                value.emplace(co_await std::move(task));
            Logger::bootstrap().debug([&] {
                return u'[' + name + QStringLiteral("] initialized in %1ms").arg(detail::elapsedMs(started));
            });
            co_return std::move(*value);
        }
    } catch (...) {
        const ErrorInfo error = ErrorInfo::current(currentStackText());
        Logger::bootstrap().error(u'[' + name + QStringLiteral("] error initializing"), error);
        throw;
    }
}

template <typename T>
QCoro::Task<std::optional<std::conditional_t<std::is_void_v<T>, std::monostate, T>>>
_safeInit(QString name, Initializer<T> initializer, int timeout)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await _init<void>(std::move(name), std::move(initializer), timeout);
            // Not `co_return std::monostate{}`: the task's result variant has monostate as its own first
            // alternative ("no result yet") and would take the value as that.
            co_return std::optional<std::monostate>(std::in_place);
        } else {
            T value = co_await _init<T>(std::move(name), std::move(initializer), timeout);
            co_return value;
        }
    } catch (...) {
        co_return std::nullopt;
    }
}

} // namespace zindle::bootstrap
