/*
 * Runs a task for a tracker, turns its end into a success or fail state, and reports that through
 * a zero-delay timer. The coroutine and the timer reach the tracker only through Shared, whose
 * owner is cleared on destruction. Two counters drop stale work: generation rejects the outcome of
 * a replaced task, revision rejects a callback scheduled before a later change.
 */
#include "core/model/async_mutation.h"

#include <QObject>
#include <QTimer>
#include <typeinfo>

namespace zindle {

bool AsyncMutation::Fail::operator==(const Fail& o) const
{
    if (error.stackTrace != o.error.stackTrace)
        return false;
    if (error.error == o.error.error)
        return true;
    if (!error.error || !o.error.error)
        return false;
    // The returned type_info has static storage, so it outlives the exception. Objects not derived
    // from std::exception give null and thus match only by identity.
    auto typeOf = [](const std::exception_ptr& p) -> const std::type_info* {
        try {
            std::rethrow_exception(p);
        } catch (const std::exception& e) {
            return &typeid(e);
        } catch (...) {
            return nullptr;
        }
    };
    const auto* a = typeOf(error.error);
    const auto* b = typeOf(o.error.error);
    return a && b && *a == *b && error.text() == o.error.text();
}

QString AsyncMutation::toString() const
{
    if (isIdle())
        return QStringLiteral("AsyncMutation.idle()");
    if (isInProgress())
        return QStringLiteral("AsyncMutation.inProgress()");
    if (isSuccess())
        return QStringLiteral("AsyncMutation.success()");
    const ErrorInfo& e = *error();
    // Both texts go in with one arg() call, so a "%2" inside the error text is not replaced.
    return QStringLiteral("AsyncMutation.fail(error: %1, stackTrace: %2)")
        .arg(e.text(), e.stackTrace.value_or(QStringLiteral("null")));
}

struct MutationTracker::Shared
{
    MutationTracker* owner = nullptr;
    quint64 generation = 0;
    // Bumped on every change of state or callback; a scheduled callback runs only if it is still current.
    quint64 revision = 0;
    // Context object of the timers: when the last holder of Shared goes, pending ones are
    // cancelled.
    QObject guard;
};

MutationTracker::MutationTracker(OnFailure onFailure, OnSuccess initialOnSuccess)
    : m_shared(std::make_shared<Shared>())
    , m_onFailure(std::move(onFailure))
    , m_onSuccess(std::move(initialOnSuccess))
{
    m_shared->owner = this;
}

MutationTracker::~MutationTracker()
{
    m_shared->owner = nullptr;
}

void MutationTracker::setOnFailure(OnFailure onFailure)
{
    m_onFailure = std::move(onFailure);
    // A callback set after the task has finished still hears of that outcome.
    scheduleCallback();
}

void MutationTracker::setOnSuccess(OnSuccess onSuccess)
{
    m_onSuccess = std::move(onSuccess);
    scheduleCallback();
}

void MutationTracker::setFuture(QCoro::Task<> task)
{
    const quint64 generation = ++m_shared->generation;
    update(AsyncMutation::inProgress());
    // track() is static and holds Shared by value, so the task may outlive the tracker.
    track(std::move(task), m_shared, generation);
}

QCoro::Task<> MutationTracker::track(QCoro::Task<> task, std::shared_ptr<Shared> shared, quint64 generation)
{
    AsyncMutation outcome = AsyncMutation::success();
    try {
        co_await std::move(task);
    } catch (...) {
        outcome = AsyncMutation::fail(ErrorInfo::current());
    }
    // If a second setFuture() raised generation to 2, the first task returns with 1 and its
    // outcome is dropped.
    if (shared->owner && shared->generation == generation)
        shared->owner->update(std::move(outcome));
}

void MutationTracker::update(AsyncMutation state)
{
    if (state == m_state)
        return;
    m_state = std::move(state);
    if (m_onChange)
        m_onChange();
    scheduleCallback();
}

void MutationTracker::scheduleCallback()
{
    // Raised even when nothing gets scheduled: moving to in progress thereby cancels a success
    // callback still waiting.
    const quint64 revision = ++m_shared->revision;
    if (!m_state.isFail() && !m_state.isSuccess())
        return;
    std::weak_ptr<Shared> weak = m_shared;
    QTimer::singleShot(0, &m_shared->guard, [weak, revision] {
        auto shared = weak.lock();
        if (!shared || !shared->owner || shared->revision != revision)
            return;
        MutationTracker& t = *shared->owner;
        if (const ErrorInfo* e = t.m_state.error()) {
            if (t.m_onFailure)
                t.m_onFailure(*e);
        } else if (t.m_state.isSuccess() && t.m_onSuccess) {
            t.m_onSuccess();
        }
    });
}

} // namespace zindle
