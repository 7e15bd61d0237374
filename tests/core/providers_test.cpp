/*
 * Exercises the provider container: values are built on first use, cached, rebuilt when something
 * they watched changes, and disposed. The tests declare small providers, drive them through read,
 * listen and setState, and count builds or collect events, so they check how often and in which
 * order things happen as well as the resulting value. A listener lives as long as its
 * Subscription, which is why many tests end one by closing a scope or resetting an optional. Where
 * ScopedVirtualTime is present, delays and disposal timers move only when the test calls advance,
 * even for a delay of zero.
 */
#include "core/async/timer_source.h"
#include "core/async/uncaught_error.h"
#include "core/providers/provider_container.h"
#include "fixtures/await.h"
#include "fixtures/timed_tasks.h"

#include <QCoroTask>
#include <QTest>

using namespace zindle;
using namespace std::chrono_literals;

namespace {

// Counts builds and disposals of a provider.
struct Counters
{
    int builds = 0;
    int disposals = 0;
};

// A minimal synchronous notifier: build gives the starting state, and increment goes through
// setState, the step that tells the container about the change.
class CounterNotifier : public Notifier<int>
{
public:
    int build(Ref&) override { return 0; }
    void increment() { setState(state() + 1); }
};

// The two providers name each other, so one must be declared ahead of its definition, and a const
// object needs extern for that. The lambdas run only when a test reads, by which time both objects
// exist.
extern const Provider<int> cycleB;
const Provider<int> cycleA{"cycleA", [](Ref& ref) { return ref.watch(cycleB); }};
const Provider<int> cycleB{"cycleB", [](Ref& ref) { return ref.watch(cycleA); }};

// Counts live instances, so a test can tell whether a notifier was freed.
class SlowAsyncNotifier : public AsyncNotifier<int>
{
public:
    SlowAsyncNotifier() { ++alive; }
    ~SlowAsyncNotifier() override { --alive; }
    // The Ref comes by value, so the coroutine frame owns a copy that is still valid after the
    // wait.
    QCoro::Task<int> buildAsync(Ref ref) override
    {
        co_await sleep(100ms);
        // By now the build may have been replaced or its provider disposed. The -1 marks a result
        // that nobody should ever see.
        if (!ref.mounted())
            co_return -1;
        m_builds++; // touches the notifier after the co_await, as real notifiers do
        co_return 7;
    }
    // Shared by the tests of this process, so a test that compares it relies on earlier instances
    // being gone.
    static inline int alive = 0;

private:
    int m_builds = 0;
};

} // namespace

// Provider state lives in the container, and the containers are local to the slots, so nothing
// built in one test is seen by the next.
class ProvidersTest : public QObject
{
    Q_OBJECT

private slots:
    void buildsLazilyOnceAndCaches()
    {
        Counters n;
        // The value is the build count itself, so a second build would show up as a read of 2.
        const Provider<int> p{"p", [&](Ref&) { return ++n.builds; }};
        ProviderContainer c;
        QCOMPARE(n.builds, 0);
        QCOMPARE(c.read(p), 1);
        QCOMPARE(c.read(p), 1);
        QCOMPARE(n.builds, 1);
    }

    void watchRebuildsDependentsOnChange()
    {
        const StateProvider<int> source{"source", [](Ref&) { return 1; }};
        int doubledBuilds = 0;
        const Provider<int> doubled{"doubled", [&](Ref& ref) {
                                        ++doubledBuilds;
                                        return ref.watch(source) * 2;
                                    }};
        ProviderContainer c;
        QList<int> seen;
        // Listening does not report the current value unless asked to, so the 2 read next is
        // missing from seen, and the first entry is the 10 that follows the change.
        auto sub = c.listen(doubled, [&](int v) { seen << v; });
        QCOMPARE(c.read(doubled), 2);
        c.setState(source, 5);
        QCOMPARE(c.read(doubled), 10);
        QCOMPARE(seen, QList<int>{10});
        // An equal value notifies nobody and rebuilds nothing.
        c.setState(source, 5);
        // Two builds in all: the first one and the one for 5.
        QCOMPARE(doubledBuilds, 2);
        QCOMPARE(seen, QList<int>{10});
    }

    void readDoesNotCreateDependency()
    {
        const StateProvider<int> source{"source", [](Ref&) { return 1; }};
        int builds = 0;
        // read takes the value without recording a dependency, unlike watch. The cached 1
        // therefore stays, even though source already holds 2.
        const Provider<int> reader{"reader", [&](Ref& ref) {
                                       ++builds;
                                       return ref.read(source);
                                   }};
        ProviderContainer c;
        QCOMPARE(c.read(reader), 1);
        c.setState(source, 2);
        QCOMPARE(c.read(reader), 1);
        QCOMPARE(builds, 1);
    }

    void rebuildRunsDisposeCallbacksOfThePreviousBuild()
    {
        const StateProvider<int> source{"source", [](Ref&) { return 0; }};
        QStringList events;
        const Provider<int> p{"p", [&](Ref& ref) {
                                  const int v = ref.watch(source);
                                  events << QStringLiteral("build %1").arg(v);
                                  // v is captured by value, so the callback reports the build it
                                  // belongs to. The expected order shows that the old build is
                                  // cleaned up before the new one runs.
                                  ref.onDispose(
                                      [&events, v] { events << QStringLiteral("dispose %1").arg(v); });
                                  return v;
                              }};
        ProviderContainer c;
        auto sub = c.listen(p, [](int) {});
        // No read follows, so with a listener present the rebuild must happen within setState.
        c.setState(source, 1);
        QCOMPARE(events, (QStringList{"build 0", "dispose 0", "build 1"}));
    }

    void refListenEndsWithItsBuild()
    {
        const StateProvider<int> trigger{"trigger", [](Ref&) { return 0; }};
        const StateProvider<int> other{"other", [](Ref&) { return 0; }};
        int heard = 0;
        const Provider<int> p{"p", [&](Ref& ref) {
                                  ref.listen(other, [&](int) { ++heard; });
                                  return ref.watch(trigger);
                              }};
        ProviderContainer c;
        auto sub = c.listen(p, [](int) {});
        c.setState(other, 1);
        QCOMPARE(heard, 1);
        c.setState(trigger, 1); // rebuild: the old listener goes, a new one comes
        c.setState(other, 2);
        // If the listener of the first build had survived the rebuild, this change would be heard
        // twice and the count would be 3.
        QCOMPARE(heard, 2);
    }

    void notifierStateChangesReachListenersAndWatchers()
    {
        const NotifierProvider<CounterNotifier> counter{"counter"};
        const Provider<QString> label{
            "label", [&](Ref& ref) { return QStringLiteral("count %1").arg(ref.watch(counter)); }};
        ProviderContainer c;
        QList<int> seen;
        auto sub = c.listen(counter, [&](int v) { seen << v; });
        c.notifier(counter).increment();
        c.notifier(counter).increment();
        QCOMPARE(seen, (QList<int>{1, 2}));
        // label is first built here, after both increments, so it starts straight from the current
        // state.
        QCOMPARE(c.read(label), QStringLiteral("count 2"));
    }

    // An override takes either a fixed value or a new build function. It belongs to one container,
    // so the same two providers give 41 + 100 in the first and 7 + 100 in the second, and user
    // still runs its own build.
    void overridesReplaceTheBuild()
    {
        const Provider<int> real{"real", [](Ref&) { return 1; }};
        const Provider<int> user{"user", [&](Ref& ref) { return ref.watch(real) + 100; }};
        ProviderContainer c{{overrideWith(real, 41)}};
        QCOMPARE(c.read(user), 141);
        ProviderContainer d{{overrideWith(real, [](Ref&) { return 7; })}};
        QCOMPARE(d.read(user), 107);
    }

    void buildErrorsAreRethrownToReaders()
    {
        const Provider<int> broken{"broken", [](Ref&) -> int { throw std::runtime_error("no value"); }};
        // user has no error of its own. The exception passes through watch, and the reader must
        // get it with its type and text unchanged.
        const Provider<int> user{"user", [&](Ref& ref) { return ref.watch(broken); }};
        ProviderContainer c;
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, c.read(broken));
        try {
            (void)c.read(user);
            QFAIL("expected an error");
        } catch (const std::runtime_error& e) {
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("no value"));
        }
    }

    // Reading cycleA builds cycleB, which watches cycleA while that is still being built. The
    // container has to notice this and throw rather than recurse without end.
    void circularDependencyIsAnError()
    {
        ProviderContainer c;
        QVERIFY_THROWS_EXCEPTION(ProviderError, c.read(cycleA));
    }

    void autoDisposeWhenLastListenerLeaves()
    {
        ScopedVirtualTime time;
        Counters n;
        const Provider<int> p{"p",
                              [&](Ref& ref) {
                                  ++n.builds;
                                  ref.onDispose([&] { ++n.disposals; });
                                  return 1;
                              },
                              AutoDispose{}};
        ProviderContainer c;
        {
            auto sub = c.listen(p, [](int) {});
            // Time passing alone must not dispose a provider that still has a listener.
            time.timers.advance(1s);
            QCOMPARE(n.disposals, 0);
        }
        // Even without a delay, disposal waits for a timer, so it takes an advance of zero to run
        // it after the listener has left.
        time.timers.advance(0ms);
        QCOMPARE(n.disposals, 1);
        QVERIFY(!c.exists(p));
        // A disposed provider can still be used: reading it builds a fresh value, hence the second
        // build.
        QCOMPARE(c.read(p), 1);
        QCOMPARE(n.builds, 2);
    }

    void keepAliveProvidersOutliveTheirListeners()
    {
        ScopedVirtualTime time;
        Counters n;
        // Without AutoDispose a provider keeps its value with no listeners left, here for an hour
        // of virtual time.
        const Provider<int> p{"p", [&](Ref& ref) {
                                  ref.onDispose([&] { ++n.disposals; });
                                  return 1;
                              }};
        ProviderContainer c;
        {
            auto sub = c.listen(p, [](int) {});
        }
        time.timers.advance(1h);
        QCOMPARE(n.disposals, 0);
        QVERIFY(c.exists(p));
    }

    void delayedDisposalIsCancelledByAReturningListener()
    {
        ScopedVirtualTime time;
        Counters n;
        const Provider<int> p{"p",
                              [&](Ref& ref) {
                                  ++n.builds;
                                  ref.onDispose([&] { ++n.disposals; });
                                  return 1;
                              },
                              AutoDispose{.delay = 15s}};
        ProviderContainer c;
        // Held in an optional so that the test can end the listener and start a new one at chosen
        // moments.
        std::optional<Subscription> sub = c.listen(p, [](int) {});
        sub.reset();
        time.timers.advance(10s);
        QCOMPARE(n.disposals, 0);
        sub = c.listen(p, [](int) {});
        // This passes the 15 s mark of the first timer, which would have fired 5 s after the
        // listener came back. Nothing happens, so the return cancelled it.
        time.timers.advance(20s);
        QCOMPARE(n.disposals, 0);
        QCOMPARE(n.builds, 1);
        sub.reset();
        // The delay starts again in full when the second listener leaves: 14 s is not enough, and
        // one more second is.
        time.timers.advance(14s);
        QCOMPARE(n.disposals, 0);
        time.timers.advance(1s);
        QCOMPARE(n.disposals, 1);
    }

    // top is the only one watching leaf, so when top goes, leaf loses its last user and must
    // follow, although nobody ever listened to leaf directly.
    void disposingADependentReleasesItsAutoDisposeDependencies()
    {
        ScopedVirtualTime time;
        Counters inner;
        const Provider<int> leaf{"leaf",
                                 [&](Ref& ref) {
                                     ref.onDispose([&] { ++inner.disposals; });
                                     return 2;
                                 },
                                 AutoDispose{}};
        const Provider<int> top{"top", [&](Ref& ref) { return ref.watch(leaf) * 3; }, AutoDispose{}};
        ProviderContainer c;
        {
            auto sub = c.listen(top, [](int) {});
            QCOMPARE(c.read(top), 6);
        }
        // Two passes: the first disposes top, and the second leaves room for a timer that leaf
        // gets only as a result of that.
        time.timers.advance(0ms);
        time.timers.advance(0ms);
        QVERIFY(!c.exists(top));
        QVERIFY(!c.exists(leaf));
        QCOMPARE(inner.disposals, 1);
    }

    void refKeepAliveHoldsAnAutoDisposeProvider()
    {
        ScopedVirtualTime time;
        std::optional<Subscription> link;
        const Provider<int> p{"p",
                              [&](Ref& ref) {
                                  // The link is stored outside the build, so it goes on holding
                                  // the provider after the build returns. There is no listener in
                                  // this test, so the link alone decides whether p survives.
                                  link = ref.keepAlive();
                                  return 1;
                              },
                              AutoDispose{}};
        ProviderContainer c;
        QCOMPARE(c.read(p), 1);
        time.timers.advance(1s);
        QVERIFY(c.exists(p));
        link.reset();
        time.timers.advance(0ms);
        QVERIFY(!c.exists(p));
    }

    void familiesGiveOneProviderPerArgument()
    {
        int builds = 0;
        const Family<Provider<QString>, int> greeting{[&](const int& n) {
            // n is copied into the inner lambda because that runs later, at the first read, when
            // the factory's reference argument may be gone.
            return std::make_unique<Provider<QString>>("greeting", [&builds, n](Ref&) {
                ++builds;
                return QStringLiteral("hello %1").arg(n);
            });
        }};
        ProviderContainer c;
        // Comparing addresses shows that the family keeps the provider it made for an argument.
        // That identity is what lets the third read find the cached value, so there are two builds
        // for three reads.
        QCOMPARE(&greeting(1), &greeting(1));
        QVERIFY(&greeting(1) != &greeting(2));
        QCOMPARE(c.read(greeting(1)), QStringLiteral("hello 1"));
        QCOMPARE(c.read(greeting(2)), QStringLiteral("hello 2"));
        QCOMPARE(c.read(greeting(1)), QStringLiteral("hello 1"));
        QCOMPARE(builds, 2);
    }

    void futureProviderGoesFromLoadingToValue()
    {
        ScopedVirtualTime time;
        const FutureProvider<int> p{"p", [](Ref) { return test::valueAfter(42, 100ms); }};
        ProviderContainer c;
        QList<bool> loadingStates;
        // The final true asks for the current state at once; without it the list would miss the
        // loading state and hold only false.
        auto sub = c.listen(
            p, [&](const AsyncValue<int>& v) { loadingStates << v.isLoading(); }, true);
        QVERIFY(c.read(p).isLoading());
        time.timers.advance(100ms);
        QCOMPARE(*c.read(p).valueOrNull(), 42);
        QCOMPARE(loadingStates, (QList<bool>{true, false}));
    }

    // A failing task must not throw at the reader: read returns a value object in its error state,
    // from which the text can be taken.
    void futureProviderErrorsBecomeErrorValues()
    {
        ScopedVirtualTime time;
        const FutureProvider<int> p{"p", [](Ref) { return test::failAfter<int>(10ms, "load failed"); }};
        ProviderContainer c;
        auto sub = c.listen(p, [](const AsyncValue<int>&) {});
        time.timers.advance(10ms);
        const auto v = c.read(p);
        QVERIFY(v.hasError());
        QCOMPARE(v.errorOrNull()->text(), QStringLiteral("load failed"));
    }

    void rebuiltFutureDropsTheStaleResult()
    {
        ScopedVirtualTime time;
        // The number serves as both the delay and the result, so the value that arrives tells
        // which build it came from.
        const StateProvider<int> delay{"delay", [](Ref&) { return 100; }};
        const FutureProvider<int> p{"p", [&](Ref ref) {
                                        const int ms = ref.watch(delay);
                                        return test::valueAfter(ms, milliseconds(ms));
                                    }};
        ProviderContainer c;
        QList<int> values;
        auto sub = c.listen(p, [&](const AsyncValue<int>& v) {
            if (auto* x = v.valueOrNull())
                values << *x;
        });
        // Changed before any time passes: the build for 100 ms is already waiting and ends first,
        // at 100 ms, while the newer one needs 300 ms. Its result must be dropped, so only 300 is
        // heard.
        c.setState(delay, 300);
        time.timers.advance(1s);
        QCOMPARE(values, QList<int>{300});
    }

    // No virtual time is installed here, so the short delays really pass while await waits for the
    // future.
    void containerFutureAwaitsTheFirstValue()
    {
        const FutureProvider<int> p{"p", [](Ref) { return test::valueAfter(7, 20ms); }};
        ProviderContainer c;
        QCOMPARE(test::await(c.future(p)), 7);
        const FutureProvider<int> broken{"broken",
                                         [](Ref) { return test::failAfter<int>(5ms, "load failed"); }};
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, test::await(c.future(broken)));
    }

    // Events reach the provider during add and addError, with no time advanced. An error does not
    // end the stream: the next value replaces it.
    void streamProviderFollowsTheBroadcast()
    {
        Broadcast<int> source;
        int cancelled = 0;
        source.setOnCancel([&] { ++cancelled; });
        const StreamProvider<int> p{"p", [&](Ref&) { return source; }, AutoDispose{}};
        ScopedVirtualTime time;
        ProviderContainer c;
        {
            auto sub = c.listen(p, [](const AsyncValue<int>&) {});
            QVERIFY(c.read(p).isLoading());
            source.add(1);
            QCOMPARE(*c.read(p).valueOrNull(), 1);
            source.addError(ErrorInfo{std::make_exception_ptr(std::runtime_error("bad")), std::nullopt});
            QVERIFY(c.read(p).hasError());
            source.add(2);
            QCOMPARE(*c.read(p).valueOrNull(), 2);
        }
        time.timers.advance(0ms);
        // Disposing the provider must also let go of the source, which is seen here through the
        // callback the broadcast runs on cancelling.
        QCOMPARE(cancelled, 1);
    }

    // The broadcast replays its seed to a new subscriber, so the provider has a value on the very
    // first read and never needs to show loading.
    void streamProviderSeesAReplayedSeedAtOnce()
    {
        Broadcast<QString> source(Replay::Latest, QStringLiteral("stopped"));
        const StreamProvider<QString> p{"p", [&](Ref&) { return source; }};
        ProviderContainer c;
        QCOMPARE(*c.read(p).valueOrNull(), QStringLiteral("stopped"));
        QCOMPARE(test::await(c.future(p)), QStringLiteral("stopped"));
    }

    void listenerMayCancelItselfDuringNotification()
    {
        const StateProvider<int> s{"s", [](Ref&) { return 0; }};
        ProviderContainer c;
        std::optional<Subscription> first;
        int firstCalls = 0, secondCalls = 0;
        // The callback destroys its own subscription while it is running. The container must cope
        // with its listener list changing under it, and the second listener must still hear both
        // changes.
        first = c.listen(s, [&](int) {
            ++firstCalls;
            first.reset();
        });
        auto second = c.listen(s, [&](int) { ++secondCalls; });
        c.setState(s, 1);
        c.setState(s, 2);
        QCOMPARE(firstCalls, 1);
        QCOMPARE(secondCalls, 2);
    }

    void staleRefThrowsAfterRebuild()
    {
        const StateProvider<int> s{"s", [](Ref&) { return 0; }};
        std::optional<Ref> kept;
        const Provider<int> p{"p", [&](Ref& ref) {
                                  // Overwritten at each build, so after a change kept belongs to
                                  // the new build while the copy in old still belongs to the first
                                  // one.
                                  kept = ref;
                                  return ref.watch(s);
                              }};
        ProviderContainer c;
        auto sub = c.listen(p, [](int) {});
        Ref old = *kept;
        QVERIFY(old.mounted());
        c.setState(s, 1);
        QVERIFY(!old.mounted());
        QVERIFY(kept->mounted());
        // An outdated Ref refuses even a plain read, so code left over from an earlier build
        // cannot go on using the container unnoticed.
        QVERIFY_THROWS_EXCEPTION(ProviderError, old.read(s));
    }

    // A -> B, A -> C, D watches B and C: one change of A builds D once, from the new B and the new C.
    void diamondRebuildsOnceWithSettledValues()
    {
        const StateProvider<int> a{"a", [](Ref&) { return 10; }};
        const Provider<int> b{"b", [&](Ref& ref) { return ref.watch(a) * 10; }};
        const Provider<int> c{"c", [&](Ref& ref) { return ref.watch(a) + 10; }};
        int dBuilds = 0;
        const Provider<int> d{"d", [&](Ref& ref) {
                                  ++dBuilds;
                                  return ref.watch(b) + ref.watch(c);
                              }};
        ProviderContainer container;
        QList<int> heard;
        auto sub = container.listen(d, [&](int v) { heard << v; });
        QCOMPARE(container.read(d), 120);
        QCOMPARE(dBuilds, 1);
        // b goes from 100 to 200 and c from 20 to 30, so d must go from 120 to 230 in one step.
        // Rebuilding d right after b alone would show 220 for a moment and add a build.
        container.setState(a, 20);
        QCOMPARE(heard, QList<int>{230});
        QCOMPARE(dBuilds, 2);
        QCOMPARE(container.read(d), 230);
        QCOMPARE(dBuilds, 2);
    }

    // Everything on the path listens too: each listener hears each settled value once, in dependency order.
    void everyListenerOfADiamondHearsOnceInOrder()
    {
        const StateProvider<int> a{"a", [](Ref&) { return 1; }};
        const Provider<int> b{"b", [&](Ref& ref) { return ref.watch(a) * 100; }};
        const Provider<int> c{"c", [&](Ref& ref) { return ref.watch(a) + 100; }};
        const Provider<int> d{"d", [&](Ref& ref) { return ref.watch(b) + ref.watch(c); }};
        ProviderContainer container;
        QStringList heard;
        // The listeners are added in the order d, c, b, the reverse of the expected one, so the
        // result can only follow from the dependencies and not from the order of listening.
        auto subD = container.listen(d, [&](int v) { heard << QStringLiteral("d %1").arg(v); });
        auto subC = container.listen(c, [&](int v) { heard << QStringLiteral("c %1").arg(v); });
        auto subB = container.listen(b, [&](int v) { heard << QStringLiteral("b %1").arg(v); });
        container.setState(a, 2);
        QCOMPARE(heard, (QStringList{"b 200", "c 102", "d 302"}));
    }

    // A dependency that rebuilds to an equal value does not rebuild what depends on it.
    void equalValuesStopPropagation()
    {
        const StateProvider<int> a{"a", [](Ref&) { return 1; }};
        const Provider<bool> positive{"positive", [&](Ref& ref) { return ref.watch(a) > 0; }};
        int builds = 0;
        const Provider<QString> label{"label", [&](Ref& ref) {
                                          ++builds;
                                          return ref.watch(positive) ? QStringLiteral("up")
                                                                     : QStringLiteral("down");
                                      }};
        ProviderContainer container;
        auto sub = container.listen(label, [](const QString&) {});
        // Going from 1 to 5 rebuilds positive, but it stays true, so label is left alone. Only -1
        // flips it and causes the second build.
        container.setState(a, 5);
        QCOMPARE(builds, 1);
        container.setState(a, -1);
        QCOMPARE(builds, 2);
        QCOMPARE(container.read(label), QStringLiteral("down"));
    }

    // A listener that changes state during a flush joins that flush: what had not been rebuilt yet is rebuilt
    // once, from the latest state, and never from a mix of old and new.
    void changesFromListenersJoinTheFlushInProgress()
    {
        const StateProvider<int> a{"a", [](Ref&) { return 0; }};
        const Provider<int> b{"b", [&](Ref& ref) { return ref.watch(a) + 1; }};
        const Provider<int> c{"c", [&](Ref& ref) { return ref.watch(a) + ref.watch(b); }};
        ProviderContainer container;
        QList<int> heard;
        auto bounce = container.listen(b, [&](int v) {
            // The condition ends the exchange: the next value of b is 11, which does not change a
            // again.
            if (v == 2)
                container.setState(a, 10);
        });
        auto sub = container.listen(c, [&](int v) { heard << v; });
        // With a = 1, b becomes 2 and its listener sets a to 10 before c is rebuilt. b then
        // becomes 11 and c 10 + 11 = 21. Hearing 3 or 12 would mean that c had been built from an
        // outdated a or b.
        container.setState(a, 1);
        QCOMPARE(heard, QList<int>{21});
        QCOMPARE(container.read(b), 11);
    }

    void listenersHearErrors()
    {
        const StateProvider<int> input{"input", [](Ref&) { return 1; }};
        const Provider<int> checked{"checked", [&](Ref& ref) {
                                        const int v = ref.watch(input);
                                        if (v < 0)
                                            throw std::invalid_argument("negative");
                                        return v;
                                    }};
        ProviderContainer container;
        QStringList heard;
        // The second callback receives errors in place of values. The 3 that arrives after the
        // failure shows that an error does not end the subscription.
        auto sub = container.listen(
            checked, [&](int v) { heard << QString::number(v); },
            [&](const ErrorInfo& e) { heard << QStringLiteral("error: ") + e.text(); });
        container.setState(input, -1);
        container.setState(input, 3);
        QCOMPARE(heard, (QStringList{"error: negative", "3"}));

        // fireImmediately reports the current error at once.
        container.setState(input, -2);
        QStringList late;
        auto second = container.listen(
            checked, [&](int) { late << "value"; }, [&](const ErrorInfo& e) { late << e.text(); }, true);
        QCOMPARE(late, QStringList{"negative"});
    }

    // A dependent that failed because its dependency failed rebuilds when the dependency recovers.
    void dependentsRecoverWithTheirDependency()
    {
        const StateProvider<bool> broken{"broken", [](Ref&) { return true; }};
        const Provider<int> source{"source", [&](Ref& ref) {
                                       if (ref.watch(broken))
                                           throw std::runtime_error("down");
                                       return 4;
                                   }};
        // This build throws inside watch, yet its dependency on source must already be recorded,
        // or the recovery below would never reach it: once broken is false, 4 * 2 gives 8.
        const Provider<int> doubled{"doubled", [&](Ref& ref) { return ref.watch(source) * 2; }};
        ProviderContainer container;
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, container.read(doubled));
        container.setState(broken, false);
        QCOMPARE(container.read(doubled), 8);
    }

    void listenerWithoutErrorHandlerReportsTheError()
    {
        const StateProvider<int> input{"input", [](Ref&) { return 1; }};
        const Provider<int> checked{"checked", [&](Ref& ref) {
                                        if (ref.watch(input) < 0)
                                            throw std::invalid_argument("negative");
                                        return 1;
                                    }};
        QStringList reported;
        // With no error callback on the listener, the failure goes to this process-wide handler so
        // that it does not get lost.
        setUncaughtErrorHandler([&](const ErrorInfo& e) { reported << e.text(); });
        ProviderContainer container;
        auto sub = container.listen(checked, [](int) {});
        container.setState(input, -1);
        // The handler refers to locals of this test, so it is removed before a failing comparison
        // can leave the slot.
        setUncaughtErrorHandler({});
        QCOMPARE(reported, QStringList{"negative"});
    }

    // The listener throws twice, first on the immediate call with 0 and then on the change to 1.
    // Both errors go to the global handler, none comes out of listen or setState, and the listener
    // stays subscribed in between.
    void aListenerThatThrowsIsReportedAndKeepsListening()
    {
        const StateProvider<int> s{"s", [](Ref&) { return 0; }};
        ProviderContainer container;
        QStringList reported;
        setUncaughtErrorHandler([&](const ErrorInfo& e) { reported << e.text(); });
        QList<int> heard;
        auto sub = container.listen(
            s,
            [&](int v) {
                heard << v;
                throw std::runtime_error("listener failed");
            },
            true);
        container.setState(s, 1);
        setUncaughtErrorHandler({});
        QCOMPARE(heard, (QList<int>{0, 1}));
        QCOMPARE(reported, (QStringList{"listener failed", "listener failed"}));
    }

    void watchOutsideABuildIsRefused()
    {
#ifdef QT_NO_DEBUG
        // Compiled only where QT_NO_DEBUG is defined; other builds stop on an assertion that a
        // test cannot catch.
        const StateProvider<int> s{"s", [](Ref&) { return 1; }};
        std::optional<Ref> kept;
        const Provider<int> p{"p", [&](Ref& ref) {
                                  kept = ref;
                                  return 0;
                              }};
        ProviderContainer container;
        auto sub = container.listen(p, [](int){});
        // The Ref is still current, so the refusal below is not about a stale one: watch is tied
        // to a running build, while read stays allowed afterwards.
        QVERIFY(kept->mounted());
        QVERIFY_THROWS_EXCEPTION(ProviderError, kept->watch(s));
        // Nothing was recorded: a change of s does not rebuild p.
        QCOMPARE(kept->read(s), 1);
#else
        QSKIP("debug builds stop on the assertion instead");
#endif
    }

    void invalidatingDuringItsOwnBuildRebuildsOnceAfterIt()
    {
        int builds = 0;
        const Provider<int> p{"p", [&](Ref& ref) {
                                  // Only the first build invalidates itself; without this
                                  // condition each rebuild would ask for another. The running
                                  // build is allowed to finish, and the reader gets the 2 of the
                                  // second build, not the outdated 1.
                                  if (++builds == 1)
                                      ref.invalidateSelf();
                                  return builds;
                              }};
        ProviderContainer container;
        QCOMPARE(container.read(p), 2);
        QCOMPARE(builds, 2);
    }

    void futureFailsWhenTheContainerGoesAway()
    {
        ScopedVirtualTime time;
        const FutureProvider<int> slow{"slow", [](Ref) { return test::valueAfter(1, 1h); }};
        auto container = std::make_unique<ProviderContainer>();
        QCoro::Task<int> waiting = container->future(slow);
        std::optional<QString> failure;
        // The lambda captures nothing and gets all it needs as parameters, which are kept in the
        // coroutine frame. Captures would live in the temporary lambda object, which is gone once
        // this statement ends, while the coroutine is still waiting.
        auto watcher = [](QCoro::Task<int> task, std::optional<QString>* failure) -> QCoro::Task<> {
            try {
                co_await std::move(task);
            } catch (const ProviderError& e) {
                *failure = QString::fromUtf8(e.what());
            }
        }(std::move(waiting), &failure);
        QVERIFY(!failure);
        // Destroying the container must end the wait right away, with no time advanced, and the
        // error must name the provider that was being waited for.
        container.reset();
        QVERIFY(failure);
        QVERIFY(failure->contains(QStringLiteral("slow")));
        time.timers.advance(2h); // the abandoned build ends without touching anything
    }

    // The notifier is disposed while its build still waits; the build later resumes. Run under
    // AddressSanitizer.
    void asyncNotifierDisposedDuringItsBuildIsNotTouchedAfterwards()
    {
        ScopedVirtualTime time;
        const NotifierProvider<SlowAsyncNotifier> p{"slow", AutoDispose{}};
        {
            ProviderContainer container;
            {
                auto sub = container.listen(p, [](const AsyncValue<int>&) {});
                QVERIFY(container.read(p).isLoading());
            }
            time.timers.advance(0ms); // auto-dispose
            QVERIFY(!container.exists(p));
            QCOMPARE(SlowAsyncNotifier::alive, 1); // kept by its running build
            time.timers.advance(100ms);
            // The container still exists at this point, so it is the end of the build that frees
            // the notifier, not the clean-up of the container.
            QCOMPARE(SlowAsyncNotifier::alive, 0);
        }
        QCOMPARE(SlowAsyncNotifier::alive, 0);
    }

    void asyncNotifierRebuiltDuringItsBuildKeepsOnlyTheLatestResult()
    {
        ScopedVirtualTime time;
        const NotifierProvider<SlowAsyncNotifier> p{"slow"};
        ProviderContainer container;
        QList<bool> loading;
        auto sub = container.listen(p, [&](const AsyncValue<int>& v) { loading << v.isLoading(); });
        time.timers.advance(50ms);
        // The first build would end at 100 ms. Invalidating at 50 ms starts a second one that ends
        // at 150 ms, so the checks fall at 110 ms, when only the dropped result has come in, and
        // at 160 ms, when the new one is there.
        container.invalidate(p);
        time.timers.advance(60ms); // the first build ends: dropped
        QVERIFY(container.read(p).isLoading());
        time.timers.advance(50ms);
        QCOMPARE(*container.read(p).valueOrNull(), 7);
    }

    // Neither provider is auto-disposed or listened to, so the end of the container is the only
    // thing that can run their callbacks. Reading b is enough to build a as well.
    void disposingTheContainerRunsEveryDisposeCallback()
    {
        QStringList events;
        const Provider<int> a{"a", [&](Ref& ref) {
                                  ref.onDispose([&] { events << "a"; });
                                  return 1;
                              }};
        const Provider<int> b{"b", [&](Ref& ref) {
                                  ref.onDispose([&] { events << "b"; });
                                  return ref.watch(a) + 1;
                              }};
        {
            ProviderContainer c;
            QCOMPARE(c.read(b), 2);
        }
        // Compared by count and content only, so the order in which the container disposes its
        // providers is left open.
        QCOMPARE(events.size(), 2);
        QVERIFY(events.contains("a") && events.contains("b"));
    }
};

// No GUI is needed, so a QCoreApplication is enough. The .moc include below belongs to the
// Q_OBJECT class defined in this source file.
QTEST_GUILESS_MAIN(ProvidersTest)
#include "providers_test.moc"
