/*
 * Reduces errors of different kinds to the pair shown to the user, and follows one-shot coroutines
 * for MutationTracker. The errorToPair overloads call each other to unwrap nested causes until a
 * failure or an error text gives the pair. On the tracking side, setFuture starts track, which
 * reports the outcome through update, and update queues the callback. The tracker and its running
 * coroutines share one Shared block, whose owner pointer and counters tell late work whether it
 * still counts.
 */
#include "core/model/failures.h"

#include "core/http_client/http_failure.h"
#include "core/localization/text_lookup.h"
#include "core/model/error_equality.h"

#include <QPointer>
#include <QTimer>
#include <typeinfo>

namespace zindle {

namespace {

PresentedError unexpectedPair(const QString& text)
{
    return {textByKey(QStringLiteral("failure.unexpected")), text};
}

} // namespace

PresentedError ErrorPresenter::errorToPair(const Failure& failure)
{
    const Failure& member = failure.memberFailure();
    // Failure and UnexpectedFailure are unrelated bases, so only a dynamic_cast gets from one to
    // the other. An unexpected failure caused by an HttpFailure therefore shows the connection
    // text; one without a cause falls through to its own present().
    if (const auto* unexpected = dynamic_cast<const UnexpectedFailure*>(&member);
        unexpected && unexpected->unexpectedError() && unexpected->unexpectedError()->error)
        return errorToPair(*unexpected->unexpectedError());
    return member.present();
}

PresentedError ErrorPresenter::errorToPair(const std::exception_ptr& error)
{
    if (!error)
        return unexpectedPair(errorText(error));
    try {
        // An exception_ptr can be inspected only by rethrowing it. The order of the handlers
        // matters: a thrown object that is both a Failure and an UnexpectedFailure takes the first
        // one, which unwraps its member.
        std::rethrow_exception(error);
    } catch (const Failure& failure) {
        return errorToPair(failure);
    } catch (const UnexpectedFailure& unexpected) {
        if (unexpected.unexpectedError() && unexpected.unexpectedError()->error)
            return errorToPair(*unexpected.unexpectedError());
        return unexpectedPair(errorText(error));
    } catch (const HttpFailure& failure) {
        return HttpExceptionPresenter::present(failure);
    } catch (...) {
        return unexpectedPair(errorText(error));
    }
}

PresentedError ErrorPresenter::withAction(PresentedError pair, const std::optional<QString>& action)
{
    if (!action)
        return pair;
    // With action "Save", the pair {"Timeout", "no reply"} becomes the title "Save" over the body
    // "Timeout", a line break, "no reply".
    QString message = pair.type;
    if (pair.message)
        message += u'\n' + *pair.message;
    return {*action, message};
}

PresentedError ErrorPresenter::presentError(const std::exception_ptr& error,
                                            const std::optional<QString>& action)
{
    return withAction(errorToPair(error), action);
}

PresentedError ErrorPresenter::presentError(const Failure& failure, const std::optional<QString>& action)
{
    return withAction(errorToPair(failure), action);
}

PresentedError HttpExceptionPresenter::present(const HttpFailure& failure)
{
    switch (failure.kind()) {
    case HttpFailure::Kind::connectionTimeout:
    case HttpFailure::Kind::sendTimeout:
    case HttpFailure::Kind::receiveTimeout:
        return {textByKey(QStringLiteral("failure.connection.timeout")), std::nullopt};
    case HttpFailure::Kind::badResponse:
        return {textByKey(QStringLiteral("failure.connection.badResponse")), failure.message()};
    case HttpFailure::Kind::connectionError:
        return {textByKey(QStringLiteral("failure.connection.connectionError")), failure.message()};
    case HttpFailure::Kind::cancelled:
        return {textByKey(QStringLiteral("failure.connection.unexpected")), failure.message()};
    case HttpFailure::Kind::other:
        return {textByKey(QStringLiteral("failure.connection.unexpected")), std::nullopt};
    }
    // Reached only when kind() holds a value that no case lists.
    return {textByKey(QStringLiteral("failure.connection.unexpected")), std::nullopt};
}

// ---- AsyncMutation ----

bool AsyncMutation::Fail::operator==(const Fail& o) const
{
    if (error.stackTrace != o.error.stackTrace)
        return false;
    if (error.error == o.error.error)
        return true;
    // Two null pointers have already compared equal above, so here at most one is null. Past this
    // check neither is, which rethrow_exception requires.
    if (!error.error || !o.error.error)
        return false;
    auto typeOf = [](const std::exception_ptr& p) -> const std::type_info* {
        try {
            std::rethrow_exception(p);
        } catch (const std::exception& e) {
            // typeid on the reference gives the dynamic type, and type_info objects last for the
            // whole program, so the pointer outlives the handler. Exceptions not derived from
            // std::exception give null and so are equal only as the same object.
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
    // The two-argument arg() fills both places in one pass, so a "%2" inside the error text stays
    // as it is.
    return QStringLiteral("AsyncMutation.fail(error: %1, stackTrace: %2)")
        .arg(e.text(), e.stackTrace.value_or(QStringLiteral("null")));
}

// ---- MutationTracker ----

struct MutationTracker::Shared
{
    // Cleared by the destructor, while a running track coroutine may still hold this block.
    MutationTracker* owner = nullptr;
    quint64 generation = 0;
    // Bumped on every change of state or callback; a scheduled callback runs only if it is still current.
    quint64 revision = 0;
    // Context object of the queued timers: when the last holder of Shared goes, Qt drops their
    // calls.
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
    // In a finished state this queues the callback for that state, so a handler set after the
    // failure still receives it.
    scheduleCallback();
}

void MutationTracker::setOnSuccess(OnSuccess onSuccess)
{
    m_onSuccess = std::move(onSuccess);
    scheduleCallback();
}

void MutationTracker::setFuture(QCoro::Task<> task)
{
    // Taken before update, because the change callback may itself call setFuture, and the newer
    // task must then win. If the first task has 1 and the second 2, the first one's outcome is
    // dropped when it finishes, as 1 is not 2.
    const quint64 generation = ++m_shared->generation;
    update(AsyncMutation::inProgress());
    // QCoro tasks start at once and run on after their Task object is gone, so the returned task
    // need not be kept.
    track(std::move(task), m_shared, generation);
}

// Static, with its arguments held by value in the coroutine frame, because the tracker may be
// destroyed during the co_await. The tracker is reached only through shared->owner, after checking
// it.
QCoro::Task<> MutationTracker::track(QCoro::Task<> task, std::shared_ptr<Shared> shared, quint64 generation)
{
    AsyncMutation outcome = AsyncMutation::success();
    try {
        co_await std::move(task);
    } catch (...) {
        outcome = AsyncMutation::fail(ErrorInfo::current());
    }
    if (shared->owner && shared->generation == generation)
        shared->owner->update(std::move(outcome));
}

void MutationTracker::update(AsyncMutation state)
{
    // Starting another task while one is in progress leaves the state equal, so the change
    // callback does not run again.
    if (state == m_state)
        return;
    m_state = std::move(state);
    if (m_onChange)
        m_onChange();
    scheduleCallback();
}

void MutationTracker::scheduleCallback()
{
    // Raised even when nothing gets queued, to cancel a callback still waiting. If a success
    // queued revision 5 and setFuture then makes it 6, the queued call finds 5 out of date and
    // returns.
    const quint64 revision = ++m_shared->revision;
    if (!m_state.isFail() && !m_state.isSuccess())
        return;
    // A weak pointer, so that a queued call does not keep Shared alive.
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

QString UnexpectedFailureBase::unexpectedText(const QString& family) const
{
    // The family is joined outside the pattern, so a percent sign in it is not taken for a
    // placeholder.
    return family
        + QStringLiteral(".unexpected(error: %1, stackTrace: %2)")
              .arg(errorText(error()), stackTrace().value_or(QStringLiteral("null")));
}

bool UnexpectedFailureBase::sameUnexpected(const UnexpectedFailureBase& other) const
{
    if (m_error.has_value() != other.m_error.has_value())
        return false;
    return !m_error || (sameThrownError(error(), other.error()) && stackTrace() == other.stackTrace());
}

} // namespace zindle
