/*
 * Checks how errors of different kinds end up as what the app shows: a pair of type and message, a
 * failure value inside a result, or the state of a mutation. The sample failures and the helper
 * that throws and catches supply the errors. Data-driven rows check the pairs, and the later tests
 * send throwing tasks and streams through the handlers with one shared error callback. Tests that
 * sleep run on virtual time, so a task moves on when the test advances the timers. Mutation
 * callbacks also need a pass of the event loop, so the order of advancing, processing events and
 * checking matters there.
 */
#include "core/async/timer_source.h"
#include "core/http_client/http_failure.h"
#include "core/localization/text_lookup.h"
#include "core/model/async_mutation.h"
#include "core/model/deferred_result.h"
#include "core/model/error_presenter.h"
#include "core/model/exception_handler.h"
#include "core/model/failure.h"
#include "fixtures/await.h"

#include <QCoroTask>
#include <QTest>
#include <stdexcept>

using namespace zindle;

namespace {

// A feature's failure union in miniature: a plain member and the unexpected member.
class SampleFailure : public Failure
{
public:
    explicit SampleFailure(QString name)
        : m_name(std::move(name))
    { }
    PresentedError present() const override
    {
        return {QStringLiteral("sample ") + m_name, QStringLiteral("details")};
    }

private:
    QString m_name;
};

// Carries an optional cause. With one, the presenter shows the cause and not this failure; without
// one, the text of present() is what remains, which the rows below expect as "Unexpected Error"
// with no message.
class SampleUnexpectedFailure
    : public Failure
    , public UnexpectedFailure
{
public:
    explicit SampleUnexpectedFailure(std::optional<ErrorInfo> error)
        : m_error(std::move(error))
    { }
    PresentedError present() const override
    {
        return {textByKey(QStringLiteral("failure.unexpected")), std::nullopt};
    }
    const std::optional<ErrorInfo>& unexpectedError() const override { return m_error; }

private:
    std::optional<ErrorInfo> m_error;
};

// A feature's failure union holding its member by value.
class SampleUnion : public Failure
{
public:
    // The union is only a Failure, not an UnexpectedFailure. Its cause can be reached through
    // memberFailure() alone; present() forwards to the member and would give the general text even
    // when a cause is there.
    explicit SampleUnion(SampleUnexpectedFailure member)
        : m_member(std::move(member))
    { }
    PresentedError present() const override { return m_member.present(); }
    const Failure& memberFailure() const override { return m_member; }

private:
    SampleUnexpectedFailure m_member;
};

// Really throws the value, because an exception is current only inside a handler. E is deduced
// from the argument, so the thrown object keeps its own type. The stack text is the same for each
// call, so two errors made here differ in type or text, never in stack.
template <typename E> ErrorInfo thrown(E e)
{
    try {
        throw e;
    } catch (...) {
        return ErrorInfo::current(QStringLiteral("stack"));
    }
}

using Outcome = Result<int, QString>;

QCoro::Task<Outcome> returnsValue(int v)
{
    co_return v;
}
QCoro::Task<Outcome> returnsFailure(QString f)
{
    co_return std::unexpected(f);
}
// Counts a start of the body before it suspends, then fails after the suspension, so the exception
// leaves through the awaited task and not through the call. The counter must outlive the task,
// which keeps only the pointer.
QCoro::Task<Outcome> throwsAfterSuspending(int* runs)
{
    ++*runs;
    co_await sleep(milliseconds(0), TimerSource::instance());
    throw std::runtime_error("disk on fire");
}

QCoro::Task<> failingAction()
{
    co_await sleep(milliseconds(0));
    throw std::runtime_error("disk on fire");
}

// The prefix marks a failure that came through the error callback. A failure the body returned
// itself, such as "known" or "left", must arrive without it.
QString describe(const ErrorInfo& e)
{
    return QStringLiteral("unexpected: ") + e.text();
}

} // namespace

#include "fixtures/shared_meta_types.h"

class FailuresTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs errorToPair once for each row here, matching the two by the _data suffix.
    void errorToPair_data()
    {
        QTest::addColumn<ErrorInfo>("error");
        QTest::addColumn<PresentedError>("expected");
        using K = HttpFailure::Kind;
        // A message is given unless a row says otherwise. The time-out rows therefore also prove
        // that the message is dropped: they pass "server said no" and expect none.
        auto http = [](K kind, std::optional<QString> message = QStringLiteral("server said no")) {
            return thrown(HttpFailure(kind, message));
        };
        const PresentedError timeout{u"Connection Timeout"_qs, std::nullopt};
        QTest::newRow("connection time-out") << http(K::connectionTimeout) << timeout;
        QTest::newRow("send time-out") << http(K::sendTimeout) << timeout;
        QTest::newRow("receive time-out") << http(K::receiveTimeout) << timeout;
        QTest::newRow("bad response")
            << http(K::badResponse) << PresentedError{u"Bad Response"_qs, u"server said no"_qs};
        QTest::newRow("connection error")
            << http(K::connectionError) << PresentedError{u"Connection Error"_qs, u"server said no"_qs};
        QTest::newRow("cancelled") << http(K::cancelled)
                                   << PresentedError{u"Unexpected Connection Error"_qs, u"server said no"_qs};
        // Same type text as a cancelled request, and the same message goes in, but here it must
        // not come out.
        QTest::newRow("other has no message")
            << http(K::other) << PresentedError{u"Unexpected Connection Error"_qs, std::nullopt};
        QTest::newRow("plain exception")
            << thrown(std::runtime_error("boom")) << PresentedError{u"Unexpected Error"_qs, u"boom"_qs};
        // An int has no what() to read, so the message is a fixed text.
        QTest::newRow("not an exception")
            << thrown(42) << PresentedError{u"Unexpected Error"_qs, u"unknown error"_qs};
        QTest::newRow("thrown failure presents itself")
            << thrown(SampleFailure(u"x"_qs)) << PresentedError{u"sample x"_qs, u"details"_qs};
        QTest::newRow("unexpected failure unwraps its cause")
            << thrown(SampleUnexpectedFailure(http(K::receiveTimeout))) << timeout;
        // Two layers to unwrap: the outer failure's cause is another unexpected failure, whose
        // cause is the HTTP failure with "502". Stopping after one layer would give "Unexpected
        // Error".
        QTest::newRow("nested unexpected failures unwrap to the innermost cause")
            << thrown(
                   SampleUnexpectedFailure(thrown(SampleUnexpectedFailure(http(K::badResponse, u"502"_qs)))))
            << PresentedError{u"Bad Response"_qs, u"502"_qs};
        // The way in goes from the union to its member, then to the member's cause. The next row
        // has the same shape with no cause and falls back to the general text.
        QTest::newRow("a union's unexpected member unwraps its cause")
            << thrown(SampleUnion(SampleUnexpectedFailure(http(K::connectionError, u"refused"_qs))))
            << PresentedError{u"Connection Error"_qs, u"refused"_qs};
        QTest::newRow("a union's unexpected member without cause")
            << thrown(SampleUnion(SampleUnexpectedFailure(std::nullopt)))
            << PresentedError{u"Unexpected Error"_qs, std::nullopt};
        QTest::newRow("unexpected failure without cause presents its union")
            << thrown(SampleUnexpectedFailure(std::nullopt))
            << PresentedError{u"Unexpected Error"_qs, std::nullopt};
    }
    void errorToPair()
    {
        // QFETCH finds a column by the variable's name, so these names must stay equal to the
        // strings given to addColumn.
        QFETCH(ErrorInfo, error);
        QFETCH(PresentedError, expected);
        const PresentedError pair = ErrorPresenter::errorToPair(error);
        QCOMPARE(pair.type, expected.type);
        QCOMPARE(pair.message, expected.message);
        // The short form is the type alone, with the message left out, for every row.
        QCOMPARE(ErrorPresenter::presentShortError(error), expected.type);
    }

    void failureValuesArePresentedWithoutThrowing()
    {
        // Here the failure is handed over as an object and not as a caught error; its cause must
        // be unwrapped just the same.
        const SampleUnexpectedFailure wrapped(
            thrown(HttpFailure(HttpFailure::Kind::receiveTimeout, std::nullopt)));
        // The inner parentheses are needed: the preprocessor does not see braces as grouping and
        // would split the macro's arguments at the comma.
        QCOMPARE(ErrorPresenter::errorToPair(wrapped),
                 (PresentedError{u"Connection Timeout"_qs, std::nullopt}));
        const SampleFailure plain(u"y"_qs);
        QCOMPARE(ErrorPresenter::presentShortError(plain), u"sample y"_qs);
    }

    void presentErrorWithAction_data()
    {
        QTest::addColumn<ErrorInfo>("error");
        QTest::addColumn<std::optional<QString>>("action");
        QTest::addColumn<PresentedError>("expected");
        const auto action = u"Failed to Add Profile"_qs;
        const auto badResponse = thrown(HttpFailure(HttpFailure::Kind::badResponse, u"HTTP 500"_qs));
        const auto timeout = thrown(HttpFailure(HttpFailure::Kind::connectionTimeout, std::nullopt));
        QTest::newRow("no action is the pair")
            << badResponse << std::optional<QString>() << PresentedError{u"Bad Response"_qs, u"HTTP 500"_qs};
        // The action takes the place of the type, and the old type moves to the front of the
        // message: "Bad Response" and "HTTP 500" become "Bad Response\nHTTP 500" under "Failed to
        // Add Profile".
        QTest::newRow("action over a message")
            << badResponse << std::optional<QString>(action)
            << PresentedError{action, u"Bad Response"_qs + u"\nHTTP 500"_qs};
        QTest::newRow("action over a bare type has no line break")
            << timeout << std::optional<QString>(action) << PresentedError{action, u"Connection Timeout"_qs};
        // An unreachable subscription: the add's failure union around the HTTP client's connection error.
        QTest::newRow("action over a union's unexpected member")
            << thrown(SampleUnion(SampleUnexpectedFailure(
                   thrown(HttpFailure(HttpFailure::Kind::connectionError, u"Connection refused"_qs)))))
            << std::optional<QString>(action)
            << PresentedError{action, u"Connection Error"_qs + u"\nConnection refused"_qs};
    }
    void presentErrorWithAction()
    {
        QFETCH(ErrorInfo, error);
        QFETCH(std::optional<QString>, action);
        QFETCH(PresentedError, expected);
        QCOMPARE(ErrorPresenter::presentError(error, action), expected);
    }

    void exceptionHandlerPassesResultsAndCatchesThrows()
    {
        ScopedVirtualTime time;
        const OnError<QString> onError = describe;

        auto value = ExceptionHandler::exceptionHandler([] { return returnsValue(7); }, onError);
        QCOMPARE(test::await(value.run()), Outcome(7));

        auto left = ExceptionHandler::exceptionHandler([] { return returnsFailure(u"known"_qs); }, onError);
        QCOMPARE(test::await(left.run()), Outcome(std::unexpect, u"known"_qs));

        int runs = 0;
        auto throwing
            = ExceptionHandler::exceptionHandler([&runs] { return throwsAfterSuspending(&runs); }, onError);
        QCOMPARE(runs, 0); // creating it runs nothing
        auto task = throwing.run();
        // Even a sleep of 0 ms waits for the timers, so they are advanced between starting the
        // task and awaiting its result.
        time.timers.advance(milliseconds(0));
        QCOMPARE(test::await(std::move(task)), Outcome(std::unexpect, u"unexpected: disk on fire"_qs));
        auto again = throwing.run();
        time.timers.advance(milliseconds(0));
        QCOMPARE(test::await(std::move(again)), Outcome(std::unexpect, u"unexpected: disk on fire"_qs));
        QCOMPARE(runs, 2); // running twice runs the body twice

        // A body that throws before it even returns its task.
        auto early = ExceptionHandler::exceptionHandler(
            []() -> QCoro::Task<Outcome> { throw std::logic_error("no task"); }, onError);
        // The lambda has no co_await or co_return, so it is a plain function and throws while
        // being called. There is no task yet to hold the exception, so the handler has to guard
        // the call as well as the await.
        QCOMPARE(test::await(early.run()), Outcome(std::unexpect, u"unexpected: no task"_qs));
    }

    // The callback gets the whole error, with a stack that is not empty, and whatever it returns
    // becomes the failure of the result.
    void exceptionHandlerHandsOnErrorTheStack()
    {
        std::optional<ErrorInfo> seen;
        auto d = ExceptionHandler::exceptionHandler(
            []() -> QCoro::Task<Outcome> { throw std::runtime_error("x"); },
            [&seen](const ErrorInfo& e) {
                seen = e;
                return u"f"_qs;
            });
        QCOMPARE(test::await(d.run()), Outcome(std::unexpect, u"f"_qs));
        QVERIFY(seen && seen->stackTrace && !seen->stackTrace->isEmpty());
        QCOMPARE(seen->text(), u"x"_qs);
    }

    // The same guard around a deferred result that already exists: a throw turns into a failure
    // through the callback, while a returned failure passes unchanged.
    void taskEitherHandleExceptions()
    {
        auto inner = DeferredResult<int, QString>(
            []() -> QCoro::Task<Outcome> { throw std::runtime_error("late"); });
        auto guarded = TaskEitherExceptionHandler::handleExceptions(inner, describe);
        QCOMPARE(test::await(guarded.run()), Outcome(std::unexpect, u"unexpected: late"_qs));
        auto passing = TaskEitherExceptionHandler::handleExceptions(
            DeferredResult<int, QString>([] { return returnsFailure(u"left"_qs); }), describe);
        QCOMPARE(test::await(passing.run()), Outcome(std::unexpect, u"left"_qs));
    }

    void streamErrorsBecomeFailuresAndTheStreamGoesOn()
    {
        Broadcast<int> source;
        bool sourceListened = false;
        bool sourceCancelled = false;
        source.setOnListen([&] { sourceListened = true; });
        source.setOnCancel([&] { sourceCancelled = true; });
        auto handled = StreamExceptionHandler::handleExceptions(source, describe);
        QVERIFY(!sourceListened); // nothing is listened to before the result is

        QList<Outcome> seen;
        QList<QString> errors;
        bool done = false;
        // Declared after the variables its callbacks refer to, so it is destroyed before them.
        auto sub = handled.listen([&](const Outcome& o) { seen << o; },
                                  [&](const ErrorInfo& e) { errors << e.text(); }, [&] { done = true; });
        QVERIFY(sourceListened);
        source.add(1);
        // The error arrives as an ordinary value holding a failure, between 1 and 2, so the
        // listener's own error callback stays silent. No event loop runs in this test: each event
        // has been delivered by the time the call on the source returns.
        source.addError(thrown(std::runtime_error("glitch")));
        source.add(2);
        QVERIFY(!done);
        source.close();
        QVERIFY(done);
        QCOMPARE(seen,
                 (QList<Outcome>{Outcome(1), Outcome(std::unexpect, u"unexpected: glitch"_qs), Outcome(2)}));
        QVERIFY(errors.isEmpty());
        Q_UNUSED(sourceCancelled);
    }

    // A handled stream that only its subscription knows of keeps delivering while listened to, and is freed
    // with the subscription: nothing is left holding it once the source stays open and unlistened.
    void handledStreamLivesAsLongAsItsListeners()
    {
        // The count goes up on listen and down on cancel, so 0 at the end shows that the source
        // was let go.
        Broadcast<int> source;
        int sourceListeners = 0;
        source.setOnListen([&] { ++sourceListeners; });
        source.setOnCancel([&] { --sourceListeners; });
        QList<Outcome> seen;
        Broadcast<Outcome>::WeakRef weak;
        Subscription sub;
        {
            // The named stream ends with this block. After it only the subscription can keep the
            // stream alive, since the weak reference does not hold it.
            auto handled = StreamExceptionHandler::handleExceptions(source, describe);
            weak = handled.weakRef();
            sub = handled.listen([&](const Outcome& o) { seen << o; });
        }
        source.add(1);
        QCOMPARE(seen, QList<Outcome>{Outcome(1)});
        QVERIFY(weak.lock().has_value());
        sub.cancel();
        QCOMPARE(sourceListeners, 0);
        QVERIFY(!weak.lock().has_value());
        source.add(2);
        QCOMPARE(seen.size(), 1);
    }

    void streamOnErrorThatThrowsPassesAnErrorEvent()
    {
        Broadcast<int> source;
        bool sourceCancelled = false;
        source.setOnCancel([&] { sourceCancelled = true; });
        auto handled = StreamExceptionHandler::handleExceptions(
            source, [](const ErrorInfo&) -> QString { throw std::runtime_error("handler broke"); });
        QList<Outcome> seen;
        QStringList errors;
        auto sub = handled.listen([&](const Outcome& o) { seen << o; },
                                  [&](const ErrorInfo& e) { errors << e.text(); });
        // The callback's own exception takes the place of the original one: "handler broke" comes
        // out as an error event, and "first" is not delivered. The value 3 sent afterwards still
        // gets through.
        source.addError(thrown(std::runtime_error("first")));
        source.add(3);
        QCOMPARE(errors, QStringList{u"handler broke"_qs});
        QCOMPARE(seen, QList<Outcome>{Outcome(3)});
        sub.cancel();
        QVERIFY(sourceCancelled); // the source is released with the last listener
    }

    void asyncMutationTextAndEquality()
    {
        QCOMPARE(AsyncMutation::idle().toString(), u"AsyncMutation.idle()"_qs);
        QCOMPARE(AsyncMutation::inProgress().toString(), u"AsyncMutation.inProgress()"_qs);
        QCOMPARE(AsyncMutation::success().toString(), u"AsyncMutation.success()"_qs);
        const auto a = thrown(std::runtime_error("nope"));
        QCOMPARE(AsyncMutation::fail(a).toString(), u"AsyncMutation.fail(error: nope, stackTrace: stack)"_qs);
        // Two separately thrown errors are equal when type, text and stack all match. The three
        // lines below change one of these at a time: the text, the exception type, then the stack.
        QCOMPARE(AsyncMutation::fail(a), AsyncMutation::fail(thrown(std::runtime_error("nope"))));
        QVERIFY(AsyncMutation::fail(a) != AsyncMutation::fail(thrown(std::runtime_error("other"))));
        QVERIFY(AsyncMutation::fail(a) != AsyncMutation::fail(thrown(std::logic_error("nope"))));
        QVERIFY(AsyncMutation::fail(a) != AsyncMutation::fail(ErrorInfo{a.error, u"elsewhere"_qs}));
        QVERIFY(AsyncMutation() == AsyncMutation::idle());
        QVERIFY(AsyncMutation::idle() != AsyncMutation::success());
    }

    void mutationCallsItsFailureCallbackOnceAfterTheFrame()
    {
        ScopedVirtualTime time;
        int failures = 0;
        int successes = 0;
        MutationTracker tracker([&](const ErrorInfo&) { ++failures; }, [&] { ++successes; });
        QVERIFY(tracker.state().isIdle());

        tracker.setFuture(failingAction());
        QVERIFY(tracker.state().isInProgress());
        // The state changes while the timers advance, but the callback waits for the event loop.
        // The second pass further down shows that it is not called again.
        time.timers.advance(milliseconds(0));
        QVERIFY(tracker.state().isFail());
        QCOMPARE(failures, 0); // not during the change itself
        QCoreApplication::processEvents();
        QCOMPARE(failures, 1);
        QCoreApplication::processEvents();
        QCOMPARE(failures, 1);
        QVERIFY(tracker.state().isFail());
        QCOMPARE(tracker.state().error()->text(), u"disk on fire"_qs);

        // Replacing the callback calls the new one for the same outcome, once.
        int replaced = 0;
        tracker.setOnFailure([&](const ErrorInfo&) { ++replaced; });
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QCOMPARE(replaced, 1);
        QCOMPARE(failures, 1);

        // A new future replaces the failed state, and its success calls the success callback
        // without calling the failure callback again.
        tracker.setFuture([]() -> QCoro::Task<> { co_return; }());
        QCoreApplication::processEvents();
        QVERIFY(tracker.state().isSuccess());
        QCOMPARE(successes, 1);
        QCOMPARE(replaced, 1);
    }

    void mutationIgnoresAReplacedOrOrphanedFuture()
    {
        ScopedVirtualTime time;
        int failures = 0;
        {
            MutationTracker tracker([&](const ErrorInfo&) { ++failures; });
            tracker.setFuture(failingAction());
            // The lambda object is gone at the end of this statement while its coroutine is still
            // suspended, so it must not use captures, which live in that object.
            tracker.setFuture([]() -> QCoro::Task<> { co_await sleep(milliseconds(10)); }());
            time.timers.advance(milliseconds(0)); // the first one fails, but it is no longer tracked
            QVERIFY(tracker.state().isInProgress());
            time.timers.advance(milliseconds(10));
            QVERIFY(tracker.state().isSuccess());

            // Still sleeping when the block ends and destroys the tracker. The failure then comes
            // 5 ms later with nobody tracking it, and the counter, declared outside the block,
            // must stay at 0.
            tracker.setFuture([]() -> QCoro::Task<> {
                co_await sleep(milliseconds(5));
                throw std::runtime_error("after the page left");
            }());
        }
        time.timers.advance(milliseconds(5));
        // Gives a queued callback its chance to run; without this pass the count would be 0 even
        // if one were waiting.
        QCoreApplication::processEvents();
        QCOMPARE(failures, 0);
    }
};

// Creates a QCoreApplication with no GUI, which is enough for the event processing the mutation
// tests use.
QTEST_GUILESS_MAIN(FailuresTest)
#include "failures_test.moc"
