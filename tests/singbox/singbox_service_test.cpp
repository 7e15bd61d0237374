/*
 * Checks FFISingboxService against a scripted core that records the arguments of calls and answers
 * with replies set by the test. Calls are run as tasks, and their recorded arguments, results or
 * exceptions are compared. For streams, a test reads the port the service handed to the core,
 * posts raw messages to it as the core would, and compares what a Recorder collected. Posted
 * messages are delivered through the event loop, so those checks poll, while call counts and log
 * lines are read directly. init() gives each test a new service and a reset core.
 */
#include "fixtures/await.h"
#include "fixtures/fake_core/fake_core_control.h"
#include "fixtures/log_capture.h"
#include "singbox/model/singbox_model_error.h"
#include "singbox/service/ffi_singbox_service.h"
#include "singbox/service/port_registry.h"
#include "singbox/service/singbox_native_library.h"

#include <QDir>
#include <QTest>

using namespace zindle;
using zindle::test::FakeCore;
using zindle::test::LogCapture;

namespace {

using Groups = QList<SingboxOutboundGroup>;

// Every event a stream delivered, values in their text form and errors as "error: <text>".
template <typename T> struct Recorder
{
    // Declared before the subscription so that it is destroyed after it: the callbacks append here
    // for as long as the subscription lives.
    QStringList events;
    Subscription subscription;

    void listenTo(const Broadcast<T>& stream)
    {
        // The callbacks capture this, so a Recorder must stay at the same address once it listens.
        subscription
            = stream.listen([this](const T& value) { events << textOf(value); },
                            [this](const ErrorInfo& e) { events << QStringLiteral("error: ") + e.text(); });
    }
    static QString textOf(const T& value)
    {
        // Must be if constexpr: a QList has no toString(), so the other branch would not compile
        // for Groups. A list is reduced to tag=selected pairs, and kGroups becomes "proxy=a".
        if constexpr (std::is_same_v<T, Groups>) {
            QStringList tags;
            for (const auto& g : value)
                tags << g.tag() + u'=' + g.selected();
            return tags.join(u',');
        } else {
            return value.toString();
        }
    }
};

// QVERIFY returns only from this helper. A failed post marks the test as failed, but the calling
// slot carries on.
void post(qint64 port, const QByteArray& text)
{
    QVERIFY(PortRegistry::instance().post(port, text.constData()));
}

template <typename T> CoreResult<T> runTask(const CoreTask<T>& task)
{
    return test::await(task());
}

// The error a run raised, or "<none>".
template <typename T> QString raised(const CoreTask<T>& task)
{
    try {
        runTask(task);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    return QStringLiteral("<none>");
}

// Takes pointers because the coroutine goes on after the call returns: the task and the list must
// live until the run is over. The name is added only then, so the list shows the order of
// completion.
QCoro::Task<> track(const CoreTask<void>* task, const char* name, QStringList* finished)
{
    co_await (*task)();
    *finished << QString::fromLatin1(name);
}

QCoro::Task<> runStart(const CoreTask<void>* task, std::optional<QString>* error)
{
    try {
        co_await (*task)();
        *error = QStringLiteral("<none>");
    } catch (const NativeCoreError& e) {
        *error = QString::fromUtf8(e.what());
    }
}

// Keeps the whole result, so that a refusal by the core can be told from success once the optional
// is filled.
QCoro::Task<> runStop(const CoreTask<void>* task, std::optional<CoreResult<void>>* result)
{
    *result = co_await (*task)();
}

// One selector with "a" selected. The item carries a numeric url-test-delay because a message
// without one is turned into an error.
const char* kGroups
    = R"([{"tag":"proxy","type":"selector","selected":"a","items":[{"tag":"a","type":"socks","url-test-delay":5}]}])";

} // namespace

class SingboxServiceTest : public QObject
{
    Q_OBJECT

private:
    FakeCore m_core;
    // Read when the test object is built, before init() changes the process-wide current
    // directory, so cleanup() can restore it.
    QString m_startDir = QDir::currentPath();
    // Held by pointer so that a test can destroy the service early, while calls or listeners are
    // still around.
    std::unique_ptr<FFISingboxService> m_service;

    FFISingboxService& service() { return *m_service; }
    // The port is the second recorded argument, after the command number. If no such call was
    // recorded this gives 0, as value(1) is then an empty array.
    qint64 lastPort(const char* function) { return m_core.call(function).value(1).toLongLong(); }

private slots:
    // Qt Test calls this before each test function and each data row, so call counts do not carry
    // over.
    void init()
    {
        m_core.reset();
        qputenv("APP_UNDER_TEST", "");
        // The environment and the current directory are both set before the service exists, so its
        // init() already sees them.
        QDir::setCurrent(FakeCore::folder());
        m_service = std::make_unique<FFISingboxService>();
        test::await(service().init());
    }
    void cleanup()
    {
        // The service goes before the directory and environment it ran with are put back.
        // Resetting is also fine for tests that have destroyed it themselves.
        m_service.reset();
        QDir::setCurrent(m_startDir);
        qunsetenv("APP_UNDER_TEST");
    }

    void setupBeforeInitFailsAtCall()
    {
        // The shared service was initialised by init(); this one was not. Its setup() throws while
        // the task is being built, without waiting for a run, and watchStatus() throws as well. A
        // second init() on the shared service is refused in the same way.
        FFISingboxService fresh;
        QVERIFY_THROWS_EXCEPTION(std::logic_error, fresh.setup(Directories{}, false));
        QVERIFY_THROWS_EXCEPTION(std::logic_error, fresh.watchStatus());
        QVERIFY_THROWS_EXCEPTION(std::logic_error, test::await(service().init()));
    }

    void workerCallsHandTheirArgumentsOver()
    {
        LogCapture log;
        const auto setup = service().setup(Directories{"/base", "/tmp", "/work"}, true);
        QCOMPARE(m_core.callCount("setup"), 0); // deferred: nothing ran yet
        QVERIFY(runTask(setup).has_value());
        // Directories lists base, temp, work, but the core takes base, work, temp. Swapping the
        // two would still compile, so the order is pinned here, followed by the status port and
        // the flag as "1".
        QCOMPARE(m_core.call("setup"),
                 (QByteArrayList{"/base", "/work", "/tmp", QByteArray::number(service().statusPort()), "1"}));
        QCOMPARE(m_core.callCount("setupOnce"), 1);

        QVERIFY(runTask(service().validateConfigByPath("/p/a.json", "/tmp/t.json", false)).has_value());
        QCOMPARE(m_core.call("parse"), (QByteArrayList{"/p/a.json", "/tmp/t.json", "0"}));
        SingboxConfigOption options{};
        options.region = QStringLiteral("other");
        options.mixedPort = 2080;
        QVERIFY(runTask(service().changeOptions(options)).has_value());
        const QByteArray document = m_core.call("changeQuorvixOptions").value(0);
        // The core must get the options as compact JSON in a fixed key order, with no spaces or
        // line breaks.
        QCOMPARE(document, options.compact().toUtf8());
        QVERIFY(document.startsWith(R"({"region":"other","block-ads":false,)"));
        QVERIFY(!document.contains(' ') && !document.contains('\n'));
        QVERIFY(runTask(service().selectOutbound("proxy", "a")).has_value());
        QCOMPARE(m_core.call("selectOutbound"), (QByteArrayList{"proxy", "a"}));
        QVERIFY(runTask(service().urlTest("proxy")).has_value());
        QCOMPARE(m_core.call("urlTest"), QByteArrayList{"proxy"});

        // Text from the core comes back as the error of the result, not as an exception.
        m_core.setReply("urlTest", "group not found");
        QCOMPARE(runTask(service().urlTest("x")),
                 CoreResult<void>(std::unexpected(QStringLiteral("group not found"))));
        // Running a deferred call again repeats the work.
        const auto select = service().selectOutbound("g", "b");
        runTask(select);
        runTask(select);
        // One run with "proxy" and "a" above plus two runs of this task make three.
        QCOMPARE(m_core.callCount("selectOutbound"), 3);
    }

    void fullConfigReplies_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<CoreResult<QString>>("result");
        QTest::newRow("json") << QByteArray(R"({"outbounds":[]})")
                              << CoreResult<QString>(R"({"outbounds":[]})");
        // Only the word "error" is cut off, so the colon and the space stay in the message. The
        // warp call below cuts the colon too.
        QTest::newRow("error with colon")
            << QByteArray("error: bad file")
            << CoreResult<QString>(std::unexpected(QStringLiteral(": bad file")));
        // An empty reply counts as success with an empty config.
        QTest::newRow("empty") << QByteArray() << CoreResult<QString>(QString());
    }
    void fullConfigReplies()
    {
        QFETCH(QByteArray, reply);
        QFETCH(CoreResult<QString>, result);
        m_core.setReply("generateConfig", reply);
        QCOMPARE(runTask(service().generateFullConfigByPath("/p/a.json")), result);
    }

    void warpReplies()
    {
        LogCapture log;
        m_core.setReply("generateWarpConfig", "error: quota");
        const auto task = service().generateWarpConfig("licence", "old-id", "old-token");
        // Logged when the task is built: the line is already there although nothing has run.
        QCOMPARE(log.lines(), QStringList{"FFISingboxService Debug: generating warp config"});
        // Here the prefix removed is "error:", which leaves " quota" with its leading space.
        QCOMPARE(runTask(task), CoreResult<WarpAccount>(std::unexpected(QStringLiteral(" quota"))));
        QCOMPARE(m_core.call("generateWarpConfig"), (QByteArrayList{"licence", "old-id", "old-token"}));

        m_core.setReply("generateWarpConfig",
                        R"({"account-id":"i","access-token":"t","log":"l","config":{"a": 1}})");
        // The same task is run again and asks the core anew, so it sees the new reply. WarpAccount
        // holds the token first and the id second, unlike the JSON, and the config is written back
        // compact: {"a": 1} becomes {"a":1}.
        QCOMPARE(runTask(task), CoreResult<WarpAccount>(WarpAccount{"t", "i", "l", R"({"a":1})"}));
        // Without an access token the reply is unusable, and the run raises instead of returning
        // an error result. Text that is not JSON ends the same way.
        m_core.setReply("generateWarpConfig", R"({"account-id":"i","log":"l","config":{}})");
        QCOMPARE(raised(task), QStringLiteral("invalid response"));
        m_core.setReply("generateWarpConfig", "not json");
        QCOMPARE(raised(task), QStringLiteral("invalid response"));
        // Nothing of the account reached the log.
        for (const QString& line : log.lines())
            QVERIFY2(!line.contains("old-token") && !line.contains("licence"), qPrintable(line));
    }

    void statusStreamReplaysToLateListeners()
    {
        Recorder<SingboxStatus> first;
        first.listenTo(service().watchStatus());
        // A new listener gets the current status at once, without a turn of the event loop.
        QCOMPARE(first.events, QStringList{"SingboxStatus.stopped(alert: null, message: null)"});

        const qint64 port = service().statusPort();
        post(port, R"({"status":"Starting"})");
        post(port, R"({"status":"Started"})");
        // The replayed stopped status plus the two posted ones.
        QTRY_COMPARE(first.events.size(), 3);
        Recorder<SingboxStatus> late;
        late.listenTo(service().watchStatus());
        // Only the latest value is replayed, not the history: "Starting" is absent.
        QCOMPARE(late.events, QStringList{"SingboxStatus.started()"});

        post(port, R"({"status":"Stopped","alert":"EmptyConfiguration","message":"nothing to run"})");
        post(port, R"({"status":"Crashed"})");
        // These bytes are not valid UTF-8, which gives "invalid type". The next message is
        // readable text but broken JSON; its error wording is not fixed here, only the prefix.
        post(port, "\xff\xfe");
        post(port, "{");
        post(port, R"({"status":"Stopping"})");
        // The replayed started status plus five posted messages. The three bad ones arrive as
        // errors and do not end the stream, since the stopping status still follows.
        QTRY_COMPARE(late.events.size(), 6);
        QCOMPARE(late.events[1],
                 "SingboxStatus.stopped(alert: SingboxAlert.emptyConfiguration, message: nothing to run)");
        QCOMPARE(late.events[2], "error: unexpected status [{status: Crashed}]");
        QCOMPARE(late.events[3], "error: invalid type");
        QVERIFY(late.events[4].startsWith("error: "));
        QCOMPARE(late.events[5], "SingboxStatus.stopping()");

        // Messages keep arriving while nobody listens; an error that came last is what a new listener gets.
        first.subscription.cancel();
        late.subscription.cancel();
        post(port, R"({"status":"Started"})");
        post(port, R"({"status":"Wrong"})");
        // With no listener there is no event to count, so the test polls the stream's stored
        // latest entry until it is the error.
        QTRY_VERIFY(service().watchStatus().latest()
                    && std::holds_alternative<ErrorInfo>(*service().watchStatus().latest()));
        Recorder<SingboxStatus> third;
        third.listenTo(service().watchStatus());
        QCOMPARE(third.events, QStringList{"error: unexpected status [{status: Wrong}]"});
    }

    // The streams do not keep themselves alive: once the service and every listener are gone, so are they.
    void streamsGoWithTheServiceAndTheirListeners()
    {
        LogCapture log;
        // Weak references let the test see when a stream is gone without keeping it alive.
        const auto status = service().watchStatus().weakRef();
        Broadcast<SingboxStats>::WeakRef stats;
        Broadcast<QList<SingboxOutboundGroup>>::WeakRef active;
        {
            // The handles and the listener end with this scope. If the service itself owned the
            // stats or active-groups stream, the checks after it would fail; the status stream is
            // owned by the service and survives until the reset.
            Recorder<SingboxStats> listener;
            const auto stream = service().watchStats();
            stats = stream.weakRef();
            listener.listenTo(stream);
            const auto unlistened = service().watchActiveGroups();
            active = unlistened.weakRef();
        }
        QVERIFY(!stats.lock());
        QVERIFY(!active.lock());
        QVERIFY(status.lock());
        m_service.reset();
        QVERIFY(!status.lock());
    }

    void statsStreamIsSharedAndStartsAfresh()
    {
        LogCapture log;
        // Compared as a difference, because the status port is already open by now.
        const std::size_t openBefore = PortRegistry::instance().openPortCount();
        const auto stream = service().watchStats();
        // While the stream is live, a second watch returns the same one and starts no second
        // client.
        QVERIFY(service().watchStats() == stream);
        QCOMPARE(m_core.callCount("startCommandClient"), 1);
        QCOMPARE(m_core.call("startCommandClient").value(0), "1");
        const qint64 port = lastPort("startCommandClient");

        Recorder<SingboxStats> a, b;
        a.listenTo(stream);
        b.listenTo(stream);
        post(
            port,
            R"({"connections-in":1,"connections-out":2,"uplink":3.5,"downlink":4,"uplink-total":5,"downlink-total":6})");
        // Listeners get the text after "error:", while the log line keeps the raw message.
        post(port, "error:core hiccup");
        // A number sent as a string does not pass as a number, but the message still produces an
        // event.
        post(port, R"({"connections-in":"1"})");
        QTRY_COMPARE(b.events.size(), 3);
        QCOMPARE(a.events, b.events);
        // Fractions are cut, not rounded: the uplink of 3.5 arrives as 3.
        QCOMPARE(a.events[0],
                 "SingboxStats(connectionsIn: 1, connectionsOut: 2, uplink: 3, downlink: 4, "
                 "uplinkTotal: 5, downlinkTotal: 6)");
        QCOMPARE(a.events[1], "error: core hiccup");
        QVERIFY(log.contains(
            "FFISingboxService Error: [service stats client] error received: error:core hiccup"));

        // The client runs for as long as one listener is left. Only the second cancel stops it and
        // closes its port.
        a.subscription.cancel();
        QCOMPARE(m_core.callCount("stopCommandClient"), 0);
        b.subscription.cancel();
        QCOMPARE(m_core.callCount("stopCommandClient"), 1);
        QCOMPARE(m_core.call("stopCommandClient"), QByteArrayList{"1"});
        QVERIFY(log.contains("FFISingboxService Debug: stopping stats command client"));
        QCOMPARE(PortRegistry::instance().openPortCount(), openBefore);

        const auto again = service().watchStats();
        // A stream that has ended is not handed out again, even though the old handle is still
        // held; the new one has its own client and port.
        QVERIFY(!(again == stream));
        QCOMPARE(m_core.callCount("startCommandClient"), 2);
        QVERIFY(lastPort("startCommandClient") != port);
        // Listening again to the stream that ended does not touch the new client.
        Recorder<SingboxStats> stale;
        stale.listenTo(stream);
        stale.subscription.cancel();
        // Still the one stop from before: cancelling on the ended stream must not send a stop,
        // because the same command number now belongs to the new client.
        QCOMPARE(m_core.callCount("stopCommandClient"), 1);
    }

    void refusedCommandClientRaisesAndLeavesNoPort_data()
    {
        QTest::addColumn<int>("which");
        QTest::addColumn<QString>("line");
        // The three streams log a refusal under different names and wording, so each row carries
        // its own line.
        QTest::newRow("stats") << 0
                               << "FFISingboxService Error: error starting status command: no core running";
        QTest::newRow("groups")
            << 1 << "FFISingboxService.watchGroups Error: error starting group command: no core running";
        QTest::newRow("active groups")
            << 2 << "FFISingboxService.[ActiveGroupsClient] Error: error starting: no core running";
    }
    void refusedCommandClientRaisesAndLeavesNoPort()
    {
        QFETCH(int, which);
        QFETCH(QString, line);
        LogCapture log;
        // The returned stream is dropped at once, so no listener is involved in what follows.
        auto watch = [&] {
            if (which == 0)
                service().watchStats();
            else if (which == 1)
                service().watchGroups();
            else
                service().watchActiveGroups();
        };
        const std::size_t openBefore = PortRegistry::instance().openPortCount();
        m_core.setReply("startCommandClient", "no core running");
        QString error;
        try {
            watch();
        } catch (const SingboxCoreError& e) {
            // If nothing is thrown the string stays empty and the comparison below fails.
            error = QString::fromUtf8(e.what());
        }
        QCOMPARE(error, QStringLiteral("no core running"));
        QVERIFY(log.contains(line));
        // The port is opened before the client is started, as its number is an argument of that
        // call, so a refusal has to close it again.
        QCOMPARE(PortRegistry::instance().openPortCount(), openBefore);

        m_core.setReply("startCommandClient", "");
        watch();
        // The refused stream is not remembered: the second watch asks the core again.
        QCOMPARE(m_core.callCount("startCommandClient"), 2);
        // The port remains open although the stream handle was dropped, since there was no
        // listener whose cancel would stop the client.
        QCOMPARE(PortRegistry::instance().openPortCount(), openBefore + 1);
    }

    void groupsStreamMapsMessages()
    {
        LogCapture log;
        const auto stream = service().watchGroups();
        QVERIFY(service().watchGroups() == stream);
        const qint64 port = lastPort("startCommandClient");
        QCOMPARE(m_core.call("startCommandClient").value(0), "5");
        Recorder<Groups> groups;
        groups.listenTo(stream);
        // Five messages, five events in the order posted: a good list, an error from the core, an
        // item without its delay, JSON of the wrong shape, and bytes that are not UTF-8. One
        // faulty item turns its whole message into an error; no partial list is delivered.
        post(port, kGroups);
        post(port, "error:not running");
        post(port, R"([{"tag":"x","items":[{"tag":"a"}]}])");
        post(port, R"({"tag":"not a list"})");
        post(port, "\xff");
        QTRY_COMPARE(groups.events.size(), 5);
        QCOMPARE(groups.events[0], "proxy=a");
        QCOMPARE(groups.events[1], "error: not running");
        QCOMPARE(groups.events[2], "error: [url-test-delay] is not a number");
        QCOMPARE(groups.events[3], "error: groups are not a list");
        QCOMPARE(groups.events[4], "error: invalid type");
        QVERIFY(log.contains("FFISingboxService.watchGroups Error: error received: error:not running"));

        groups.subscription.cancel();
        QVERIFY(log.contains("FFISingboxService.watchGroups Debug: stopping"));
        // The stop call carries only the command number, not the port.
        QCOMPARE(m_core.call("stopCommandClient"), QByteArrayList{"5"});
    }

    void groupClientsPauseAroundLifecycleCalls()
    {
        LogCapture log;
        Recorder<Groups> groups;
        groups.listenTo(service().watchGroups());
        const qint64 port = lastPort("startCommandClient");

        // A failed start leaves the client stopped.
        m_core.setReply("start", "bad config");
        // The client is stopped before the core is asked to start and is resumed only on success,
        // so after this failure there is one stop and still one start.
        QCOMPARE(runTask(service().start("/p/a.json", false)),
                 CoreResult<void>(std::unexpected(QStringLiteral("bad config"))));
        QCOMPARE(m_core.call("stopCommandClient"), QByteArrayList{"5"});
        QCOMPARE(m_core.callCount("startCommandClient"), 1);
        // The flag is inverted in the log: false passed to start() means the memory limit is on,
        // and true passed to restart() below means it is off.
        QVERIFY(log.contains("FFISingboxService Debug: starting, memory limit: [true]"));

        m_core.setReply("start", "");
        // A successful restart resumes it on the same port; the listener, still there, receives again.
        QVERIFY(runTask(service().restart("/p/a.json", true)).has_value());
        QCOMPARE(m_core.call("restart"), (QByteArrayList{"/p/a.json", "1"}));
        QVERIFY(log.contains("FFISingboxService Debug: restarting, memory limit: [false]"));
        // One start from the watch and one from the resume. Reusing the port is what keeps the
        // existing listener connected.
        QCOMPARE(m_core.callCount("startCommandClient"), 2);
        QCOMPARE(m_core.call("startCommandClient"), (QByteArrayList{"5", QByteArray::number(port)}));
        QCOMPARE(m_core.callCount("stopCommandClient"), 1); // not running during the failed start's aftermath
        post(port, kGroups);
        QTRY_COMPARE(groups.events, QStringList{"proxy=a"});

        // Stop pauses it and does not resume; a refused pause or resume is only logged.
        m_core.setReply("stopCommandClient", "busy");
        // The core's refusal to stop the client does not fail the stop itself.
        QVERIFY(runTask(service().stop()).has_value());
        QVERIFY(log.contains("FFISingboxService Warning: error stopping group client: busy"));
        QCOMPARE(m_core.callCount("startCommandClient"), 2);
        m_core.setReply("startCommandClient", "later");
        // The start has already succeeded, so a refused resume leaves its result unchanged.
        QVERIFY(runTask(service().start("/p/a.json", false)).has_value());
        QVERIFY(log.contains("FFISingboxService Warning: error restarting group client: later"));
    }

    void lifecycleRunsInRunOrderWithoutOverlap()
    {
        Recorder<Groups> groups;
        groups.listenTo(service().watchGroups());
        // Created in one order, run in the other: the queue follows the runs.
        const auto start = service().start("/p/a.json", false);
        const auto stop = service().stop();
        QStringList finished;
        // The three runs are launched without waiting for one another, so they queue in this
        // order. The same stop task is run twice.
        auto runningStop = track(&stop, "stop", &finished);
        auto runningStart = track(&start, "start", &finished);
        auto runningStop2 = track(&stop, "stop again", &finished);
        QTRY_COMPARE(finished.size(), 3);
        QCOMPARE(finished, (QStringList{"stop", "start", "stop again"}));
        QCOMPARE(m_core.callCount("stop"), 2);
        // Had the last stop begun before the start had resumed the groups client, the client would still be
        // running now and stopped only once.
        QCOMPARE(m_core.callCount("startCommandClient"), 2);
        QCOMPARE(m_core.callCount("stopCommandClient"), 2);
        groups.subscription.cancel();
        // The client is already paused, so cancelling sends no further stop.
        QCOMPARE(m_core.callCount("stopCommandClient"), 2);
    }

    // The service goes while its start runs on a worker: the outcome still reaches the runner, and nothing
    // of the service is touched after (it would resume the group client).
    void serviceDestroyedWhileALifecycleCallRunsTouchesNothingAfter()
    {
        Recorder<Groups> groups;
        groups.listenTo(service().watchGroups());
        const auto start = service().start("/p/a.json", false);
        const auto stop = service().stop();
        // Calling the task begins the run straight away; it is awaited only after the service has
        // been destroyed.
        QCoro::Task<CoreResult<void>> running = start();
        m_service.reset();
        QVERIFY(test::await(std::move(running)).has_value());
        // The single start is the one from the watch; a resume would have made it two.
        QCOMPARE(m_core.callCount("startCommandClient"), 1);
        // This task was built while the service lived but is first run after it is gone, so it
        // raises before any work is done.
        QCOMPARE(raised(stop), QStringLiteral("the core service is gone"));
        // The listener has outlived the service, so its cancel runs with no service behind it.
        groups.subscription.cancel();
    }

    void lifecycleFailureReachesOnlyItsRunner()
    {
        // A null reply raises an exception, unlike an error text, which becomes an error result.
        m_core.setNullReply("start"); // unreadable reply: the run raises
        const auto start = service().start("/p/a.json", false);
        const auto stop = service().stop();
        std::optional<QString> startError;
        std::optional<CoreResult<void>> stopResult;
        auto a = runStart(&start, &startError);
        // Queued behind the failing start, this stop must still run: an exception in one run may
        // not block the queue or leak into the next.
        auto b = runStop(&stop, &stopResult);
        QTRY_VERIFY(startError && stopResult);
        QVERIFY(*startError != "<none>");
        QVERIFY(stopResult->has_value());

        m_core.setReply("stop", "not running");
        m_core.setReply("start", "");
        // The same two task objects are used again, which shows that the earlier exception left
        // neither them nor the queue stuck.
        QCOMPARE(runTask(stop), CoreResult<void>(std::unexpected(QStringLiteral("not running"))));
        QVERIFY(runTask(start).has_value());
    }

    void olderActiveGroupsStreamLeavesTheNewerClientAlone()
    {
        LogCapture log;
        Recorder<Groups> older, newer;
        older.listenTo(service().watchActiveGroups());
        const qint64 olderPort = lastPort("startCommandClient");
        // Unlike stats and groups, a second watch here is not shared: it opens its own stream,
        // client and port.
        newer.listenTo(service().watchActiveGroups());
        const qint64 newerPort = lastPort("startCommandClient");
        QVERIFY(olderPort != newerPort);
        QCOMPARE(m_core.call("startCommandClient").value(0), "13");

        older.subscription.cancel();
        QVERIFY(log.contains("FFISingboxService.[ActiveGroupsClient] Debug: stopping"));
        // Both clients use the command number 13, so a stop sent for the older stream would end
        // the newer one. The older stream logs that it is stopping but leaves the core alone.
        QCOMPARE(m_core.callCount("stopCommandClient"), 0);

        // The newer stream's client is paused and resumed on its own port.
        QVERIFY(runTask(service().restart("/p/a.json", false)).has_value());
        QCOMPARE(m_core.call("stopCommandClient"), QByteArrayList{"13"});
        // The resume uses the newer port. This is the third start, after one for each watch.
        QCOMPARE(m_core.call("startCommandClient"), (QByteArrayList{"13", QByteArray::number(newerPort)}));
        post(newerPort, kGroups);
        post(newerPort, "error:gone");
        QTRY_COMPARE(newer.events, (QStringList{"proxy=a", "error: gone"}));
        QVERIFY(log.contains("FFISingboxService.[ActiveGroupsClient] Error: error:gone"));

        m_core.setReply("stopCommandClient", "already stopped");
        newer.subscription.cancel();
        // One stop from the pause during restart and one from this cancel. The refusal is logged
        // and does not reach the caller.
        QCOMPARE(m_core.callCount("stopCommandClient"), 2);
        QVERIFY(
            log.contains("FFISingboxService.[ActiveGroupsClient] Error: failed stopping: already stopped"));
        // Nothing is remembered any more: a later start resumes no active-groups client.
        m_core.setReply("stopCommandClient", "");
        QVERIFY(runTask(service().start("/p/a.json", false)).has_value());
        // Still three starts and two stops, so the start found no client to pause or resume.
        QCOMPARE(m_core.callCount("startCommandClient"), 3);
        QCOMPARE(m_core.callCount("stopCommandClient"), 2);
    }
};

// Supplies a main() with a QCoreApplication, whose event loop delivers the posted messages without
// a GUI.
QTEST_GUILESS_MAIN(SingboxServiceTest)
#include "singbox_service_test.moc"
