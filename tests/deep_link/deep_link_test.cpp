// Links from URL schemes: the Linux handler entry and its tools, delivery by scheme, the notifier with the
// real link parser, and the single-instance channel the links travel on.
#include "core/async/timer_source.h"
#include "features/deep_link/notifier/deep_link_notifier.h"
#include "fixtures/await.h"
#include "fixtures/fake_url_scheme_service.h"
#include "fixtures/log_capture.h"
#include "platform/auto_start/desktop_entry.h"
#include "platform/single_instance/single_instance.h"
#include "platform/url_scheme/url_scheme_service.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>
#include <future>

using namespace zindle;
using namespace zindle::platform;
using zindle::test::FakeUrlSchemeService;

namespace {

// A file that cannot be opened reads as empty, so a missing entry shows up as a failed comparison
// in the test that asked for it.
QString readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The inner URL is percent-encoded so that its own "&" does not split the outer query: "%26b%3D1"
// decodes to "&b=1" and stays part of the url parameter. "%20" in the name becomes a blank.
const QString kClashLink = QStringLiteral(
    "clash://install-config?url=https%3A%2F%2Fexample.com%2Fsub%3Ftoken%3Da%26b%3D1&name=My%20Work");
const ProfileLink kClashProfile{QStringLiteral("My Work"),
                                QStringLiteral("https://example.com/sub?token=a&b=1")};

// Sends from another thread: the server answers on this thread's event loop.
std::future<bool> sendAsync(const QString& path, const QString& text)
{
    // Path and text are copied into the task, so it does not depend on the caller's strings. A
    // future from std::async blocks in its destructor until the thread ends, so pass it to
    // waitFor, which keeps the event loop running, before letting it go.
    return std::async(std::launch::async, [path, text] { return sendInstanceMessage(path, text); });
}

// Polls without blocking and runs the event loop between the polls, since the server that has to
// answer lives on this thread. False means either that the send failed or that five seconds
// passed. A ready result is taken out of the future, so call this once for each future.
bool waitFor(std::future<bool>& result)
{
    QElapsedTimer waited;
    waited.start();
    while (result.wait_for(std::chrono::seconds(0)) != std::future_status::ready && waited.elapsed() < 5000)
        QTest::qWait(10);
    // The loop also ends on the timeout, so readiness is checked again: get() on an unfinished
    // future would block the very thread the answer depends on.
    return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready && result.get();
}

// The desktop's tools as the tests script them: coroutines of their own, called from plain lambdas (a
// capturing coroutine lambda keeps its captures in the closure, which the service may drop mid-call).
QCoro::Task<std::optional<QString>> otherClientHandlesClash(QStringList* calls, QString program,
                                                            QStringList arguments)
{
    *calls << program + u' ' + arguments.join(u' ');
    // For "query default x-scheme-handler/clash", argument 0 is the verb and argument 2 the
    // handler type. Clash gets a desktop file name ending in a newline, as a tool prints it; other
    // schemes get an empty answer, which means that nobody handles them. value() returns an empty
    // string for a missing argument, so short calls are fine.
    if (arguments.value(0) == QStringLiteral("query"))
        co_return arguments.value(2) == QStringLiteral("x-scheme-handler/clash")
            ? QStringLiteral("other-client.desktop\n")
            : QString();
    co_return QString();
}

QCoro::Task<std::optional<QString>> missingTool(QStringList* calls, QString program, QStringList arguments)
{
    *calls << program + u' ' + arguments.join(u' ');
    // No value says that the tool gave no answer at all, unlike the empty string, which is an
    // answer naming no handler.
    co_return std::nullopt;
}

// Shared between a test and the slowTool coroutines, which keep a plain pointer to it. It must
// outlive the last running one.
struct SlowTools
{
    QStringList calls;
    int running = 0;
    int mostAtOnce = 0;
};

QCoro::Task<std::optional<QString>> slowTool(SlowTools* tools, QString program, QStringList arguments)
{
    tools->calls << program + u' ' + arguments.join(u' ');
    // Counts itself in before suspending and keeps the highest count seen. Two overlapping calls
    // would leave mostAtOnce at 2 for good, even after both had ended.
    tools->mostAtOnce = std::max(tools->mostAtOnce, ++tools->running);
    co_await zindle::sleep(std::chrono::milliseconds(30));
    // Runs after the pause, possibly when the service that made the call is already gone, so it
    // touches only the test's own counters.
    --tools->running;
    co_return QString();
}

} // namespace

// Makes the optional known to Qt's meta-type system, which test data columns and QFETCH need.
Q_DECLARE_METATYPE(std::optional<ProfileLink>)

class DeepLinkTest : public QObject
{
    Q_OBJECT

private slots:
    void launchLinkIsTheFirstClaimedArgument_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("link");
        QTest::newRow("none") << QStringList{QStringLiteral("zindle")} << QString();
        QTest::newRow("clash") << QStringList{QStringLiteral("zindle"), kClashLink} << kClashLink;
        QTest::newRow("after an option") << QStringList{QStringLiteral("zindle"), QStringLiteral("--verbose"),
                                                        QStringLiteral("sing-box://x")}
                                         << QStringLiteral("sing-box://x");
        // The scheme is not one of those claimed, so the argument is passed over, and the result
        // is empty when nothing else follows.
        QTest::newRow("foreign scheme")
            << QStringList{QStringLiteral("zindle"), QStringLiteral("https://a.b/c")} << QString();
        // Argument 0 is the program's own name and is skipped even if it looks like a link with a
        // claimed scheme.
        QTest::newRow("program name ignored") << QStringList{QStringLiteral("zindle://x")} << QString();
        // Schemes are matched without regard to case, yet the link is handed on exactly as it was
        // written.
        QTest::newRow("upper-case scheme")
            << QStringList{QStringLiteral("zindle"), QStringLiteral("ClashMeta://y")}
            << QStringLiteral("ClashMeta://y");
    }
    void launchLinkIsTheFirstClaimedArgument()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, link);
        QCOMPARE(launchLinkFrom(arguments), link);
    }

    void linuxRegistrationWritesEntryAndLeavesForeignDefaults()
    {
        QTemporaryDir data;
        // Set before any service exists, so that the desktop entry is written under the temporary
        // folder and not into the user's own applications.
        qputenv("XDG_DATA_HOME", data.path().toUtf8());
        QStringList calls;
        // Another client already handles clash links.
        ToolRunner fake = [&calls](QString program, QStringList arguments) {
            return otherClientHandlesClash(&calls, std::move(program), std::move(arguments));
        };
        // The blank and the dollar sign both need quoting in an Exec line, so this path fails the
        // check below unless the quoting can be undone again.
        const QString executable = QStringLiteral("/opt/My Apps/zin$dle");
        LinuxUrlSchemeService service(executable, fake);
        for (const QString& scheme : claimedUrlSchemes())
            test::await(service.registerScheme(scheme));
        // Awaiting registerScheme does not wait for the desktop's tools. The calls are complete
        // only when claiming() turns false, so the recorded list must not be compared earlier.
        QTRY_VERIFY(!service.claiming());

        const QString path = data.path() + QStringLiteral("/applications/zindle.desktop");
        QCOMPARE(LinuxUrlSchemeService::desktopEntryPath(), path);
        const QString text = readFile(path);
        // Splitting undoes the quoting, so the path must come back as one argument, followed by
        // the placeholder that the desktop replaces with the link.
        QCOMPARE(splitExecValue(desktopEntryValue(text, QStringLiteral("Exec"))),
                 (QStringList{executable, QStringLiteral("%u")}));
        QCOMPARE(desktopEntryValue(text, QStringLiteral("MimeType")),
                 QStringLiteral("x-scheme-handler/clash;x-scheme-handler/clashmeta;x-scheme-handler/sing-box;"
                                "x-scheme-handler/zindle;"));
        QProcess validate;
        validate.start(QStringLiteral("desktop-file-validate"), {path});
        // This runs the real validator. Where it is not installed the process never starts, the
        // wait returns false and the test fails here.
        QVERIFY(validate.waitForFinished(10000));
        QCOMPARE(QString::fromUtf8(validate.readAll()), QString());
        QCOMPARE(validate.exitCode(), 0);

        const QString folder = data.path() + QStringLiteral("/applications");
        // The order is part of the check: the database update comes first, then scheme by scheme.
        // Clash is queried but not claimed, because another client answered. The next two are
        // queried and then claimed. The app's own scheme is claimed without a query. That makes 1
        // + 1 + 2 + 2 + 1 = 7 calls.
        QCOMPARE(calls,
                 (QStringList{
                     QStringLiteral("update-desktop-database ") + folder,
                     QStringLiteral("xdg-mime query default x-scheme-handler/clash"),
                     QStringLiteral("xdg-mime query default x-scheme-handler/clashmeta"),
                     QStringLiteral("xdg-mime default zindle.desktop x-scheme-handler/clashmeta"),
                     QStringLiteral("xdg-mime query default x-scheme-handler/sing-box"),
                     QStringLiteral("xdg-mime default zindle.desktop x-scheme-handler/sing-box"),
                     QStringLiteral("xdg-mime default zindle.desktop x-scheme-handler/zindle"),
                 }));

        // The next start with the same executable leaves the entry and the database alone.
        calls.clear();
        // A new service over the same folder finds the entry with the same executable, so the
        // claim of the one scheme is the only call left.
        LinuxUrlSchemeService again(executable, fake);
        test::await(again.registerScheme(QStringLiteral("zindle")));
        QTRY_VERIFY(!again.claiming());
        QCOMPARE(calls,
                 QStringList{QStringLiteral("xdg-mime default zindle.desktop x-scheme-handler/zindle")});
        // A moved executable rewrites it.
        calls.clear();
        LinuxUrlSchemeService moved(QStringLiteral("/usr/bin/zindle"), fake);
        test::await(moved.registerScheme(QStringLiteral("zindle")));
        QTRY_VERIFY(!moved.claiming());
        // Only the first call is compared: a rewritten entry has to be followed by a database
        // update before anything is claimed.
        QCOMPARE(calls.first(), QStringLiteral("update-desktop-database ") + folder);
        QCOMPARE(splitExecValue(desktopEntryValue(readFile(path), QStringLiteral("Exec"))).first(),
                 QStringLiteral("/usr/bin/zindle"));

        // A failing query is no proof that nobody handles the scheme.
        calls.clear();
        ToolRunner missing = [&calls](QString program, QStringList arguments) {
            return missingTool(&calls, std::move(program), std::move(arguments));
        };
        LinuxUrlSchemeService noTools(QStringLiteral("/usr/bin/zindle"), missing);
        test::await(noTools.registerScheme(QStringLiteral("clash")));
        QTRY_VERIFY(!noTools.claiming());
        // The query is the only call. Without an answer the scheme is left alone, so no "default"
        // call may follow.
        QCOMPARE(calls, QStringList{QStringLiteral("xdg-mime query default x-scheme-handler/clash")});
        // Environment variables belong to the whole process, so the redirection is taken back
        // before the next test.
        qunsetenv("XDG_DATA_HOME");
    }

    // The desktop's tools are slow (tenths of a second each, seconds when they hang): registering does not
    // wait for them, links of the scheme arrive at once, the schemes are claimed one after the other, and a
    // service gone while a tool runs is not touched when the tool ends.
    void linuxRegistrationDoesNotWaitForTheDesktop()
    {
        QTemporaryDir data;
        qputenv("XDG_DATA_HOME", data.path().toUtf8());
        SlowTools tools;
        QStringList& calls = tools.calls;
        ToolRunner slow = [&tools](QString program, QStringList arguments) {
            return slowTool(&tools, std::move(program), std::move(arguments));
        };
        {
            auto service = std::make_unique<LinuxUrlSchemeService>(QStringLiteral("/usr/bin/zindle"), slow);
            QStringList delivered;
            service->addListener([&delivered](const QString& link) { delivered << link; });
            for (const QString& scheme : claimedUrlSchemes())
                test::await(service->registerScheme(scheme));
            QVERIFY(service->claiming());
            // No tool has been started although the registrations have been awaited, which shows
            // that the calls wait for the event loop to run.
            QVERIFY(calls.isEmpty());
            // Delivered while the claims are still pending, and it reaches the listener within the
            // call itself, with no event loop run in between.
            service->deliver(kClashLink);
            QCOMPARE(delivered, QStringList{kClashLink});

            QTRY_VERIFY_WITH_TIMEOUT(!service->claiming(), 5000);
            // One call more than in the test above: slowTool answers every query with an empty
            // string, so clash is claimed too. That gives 1 + 2 + 2 + 2 + 1 = 8.
            QCOMPARE(calls.size(), 8);
            QCOMPARE(tools.mostAtOnce, 1);
            QCOMPARE(calls.last(), QStringLiteral("xdg-mime default zindle.desktop x-scheme-handler/zindle"));

            // Gone with a tool still running.
            calls.clear();
            // The entry for this executable already exists, so no database update comes first, and
            // the single call waited for below is the query for clash.
            auto again = std::make_unique<LinuxUrlSchemeService>(QStringLiteral("/usr/bin/zindle"), slow);
            test::await(again->registerScheme(QStringLiteral("clash")));
            QTRY_COMPARE(calls.size(), 1);
            // The query has started and pauses for 30 ms, so the service is normally destroyed
            // while its tool is still running.
            again.reset();
        }
        // Longer than the tool's 30 ms, so the abandoned call can end while tools still exists.
        // Afterwards nothing runs, and the count is still 1: the claim that would follow the query
        // was not made.
        QTest::qWait(100);
        QCOMPARE(tools.running, 0);
        QCOMPARE(calls.size(), 1);
        qunsetenv("XDG_DATA_HOME");
    }

    void initialState_data()
    {
        QTest::addColumn<QString>("launchLink");
        QTest::addColumn<std::optional<ProfileLink>>("state");
        // The link as the log shows it: without the subscription URL it carries.
        QTest::addColumn<QString>("logged");
        QTest::newRow("normal start") << QString() << std::optional<ProfileLink>() << QString();
        QTest::newRow("install link")
            << kClashLink << std::optional<ProfileLink>(kClashProfile) << "clash://install-config/***";
        // One of the app's own links that carries no profile: it is logged as the initial payload,
        // but the state stays empty.
        QTest::newRow("payment return") << QStringLiteral("zindle://payment/callback?order=1")
                                        << std::optional<ProfileLink>() << "zindle://payment/***";
    }
    void initialState()
    {
        QFETCH(QString, launchLink);
        QFETCH(std::optional<ProfileLink>, state);
        QFETCH(QString, logged);
        // Installed before the notifier is built, because the initial payload is logged during its
        // build.
        test::LogCapture log;
        auto service = std::make_shared<FakeUrlSchemeService>();
        service->setInitialLink(launchLink);
        ProviderContainer container{
            {overrideWith(urlSchemeServiceProvider, std::shared_ptr<UrlSchemeService>(service))}};
        QCOMPARE(test::await(container.future(deepLinkNotifierProvider)), state);
        // Building the notifier registers all claimed schemes, in their listed order and once
        // each.
        QCOMPARE(service->registrations, claimedUrlSchemes());
        const QStringList payloads = log.lines().filter(QStringLiteral("initial payload"));
        // Without a launch link there must be no payload line at all, not a line with empty
        // brackets.
        QCOMPARE(
            payloads,
            logged.isEmpty()
                ? QStringList()
                : QStringList{QStringLiteral("DeepLinkNotifier Debug: initial payload: [%1]").arg(logged)});
    }

    void receivedLinks()
    {
        test::LogCapture log;
        auto service = std::make_shared<FakeUrlSchemeService>();
        ProviderContainer container{
            {overrideWith(urlSchemeServiceProvider, std::shared_ptr<UrlSchemeService>(service))}};
        // Awaiting the future builds the notifier. From then on it listens, and the links
        // delivered below change its state within the call.
        QCOMPARE(test::await(container.future(deepLinkNotifierProvider)), std::optional<ProfileLink>());

        service->deliver(kClashLink);
        QCOMPARE(container.read(deepLinkNotifierProvider).requireValue(),
                 std::optional<ProfileLink>(kClashProfile));
        QVERIFY(log.contains(
            QStringLiteral("DeepLinkNotifier Debug: url received: [clash://install-config/***]")));

        // The shop's return address without a trade number is no profile link either: dropped, state kept.
        const QString payment = QStringLiteral("zindle://payment/callback");
        service->deliver(payment);
        QVERIFY(log.contains(QStringLiteral("DeepLinkNotifier Debug: url received: [zindle://payment/***]")));
        QVERIFY(log.contains(
            QStringLiteral("DeepLinkNotifier Debug: payment link dropped: [zindle://payment/***]")));
        // Must stay above the delivery of the unknown host, which does log this line. The log is
        // not cleared in between.
        QVERIFY(!log.contains(QStringLiteral("DeepLinkNotifier Debug: link was not valid")));
        QCOMPARE(container.read(deepLinkNotifierProvider).requireValue(),
                 std::optional<ProfileLink>(kClashProfile));
        // A claimed scheme with an unknown host passes the filter by scheme and is turned down by
        // the notifier, unlike the https link further down.
        service->deliver(QStringLiteral("zindle://other-host/x"));
        QVERIFY(log.contains(QStringLiteral("DeepLinkNotifier Debug: link was not valid")));

        // Another scheme never reaches the handler.
        log.clear();
        service->deliver(QStringLiteral("https://example.com/x"));
        QVERIFY(log.lines().filter(QStringLiteral("url received")).isEmpty());

        const QString next
            = QStringLiteral("sing-box://import-remote-profile?url=https%3A%2F%2Fb.example%2Fp#Second");
        service->deliver(next);
        QCOMPARE(container.read(deepLinkNotifierProvider).requireValue(), LinkParser::deep(next));
        // The expected state above comes from the parser itself, so this makes sure that the
        // comparison was made with a real profile and not with an empty result.
        QVERIFY(LinkParser::deep(next).has_value());

        // Disposed with its container: the listener is gone.
        container.invalidate(deepLinkNotifierProvider);
    }

    // A link handed over while start-up still registers the schemes (nobody listens yet) reaches the notifier
    // once it listens; a link of another scheme is not kept.
    void linkBeforeTheListenerIsKept()
    {
        test::LogCapture log;
        auto service = std::make_shared<FakeUrlSchemeService>();
        // Both links arrive before the container exists, so no listener can take them yet.
        service->deliver(kClashLink);
        service->deliver(QStringLiteral("https://example.com/x"));
        ProviderContainer container{
            {overrideWith(urlSchemeServiceProvider, std::shared_ptr<UrlSchemeService>(service))}};
        // The future ends with the launch link's result, which is empty here. The kept link
        // follows as a separate delivery, so the next check has to wait for it.
        QCOMPARE(test::await(container.future(deepLinkNotifierProvider)), std::optional<ProfileLink>());
        QTRY_COMPARE(container.read(deepLinkNotifierProvider).requireValue(),
                     std::optional<ProfileLink>(kClashProfile));
        // One line, not two: the clash link was delivered once, and the https link was dropped.
        QCOMPARE(log.lines().filter(QStringLiteral("url received")).size(), 1);
        container.invalidate(deepLinkNotifierProvider);
    }

    void singleInstanceTakesMessagesAndDropsBadOnes()
    {
        QTemporaryDir runtime;
        const QString path = runtime.filePath(QStringLiteral("zindle-test.sock"));
        // A socket file left by a dead instance.
        QFile stale(path);
        // A plain file takes the place of the dead socket. Its path is occupied but nobody answers
        // there, so the new instance has to clear it before it can listen.
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.close();

        SingleInstance first(path);
        // False means that no running instance took the message, so this one has become the
        // listener.
        QVERIFY(!first.forwardOrListen(QString()));
        QVERIFY(first.isListening());
        QVERIFY((QFile::permissions(path) & (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup)) == 0);
        QSignalSpy received(&first, &SingleInstance::messageReceived);

        auto sent = sendAsync(path, kClashLink);
        QVERIFY(waitFor(sent));
        QCOMPARE(received.size(), 1);
        QCOMPARE(received.takeFirst().at(0).toString(), kClashLink);

        auto empty = sendAsync(path, QString());
        QVERIFY(waitFor(empty));
        // An empty text is a valid message: it is acknowledged and reported like the others, only
        // without content.
        QCOMPARE(received.takeFirst().at(0).toString(), QString());

        // Too long to send at all.
        QVERIFY(!encodeInstanceMessage(QString(kMaxInstanceMessage + 1, u'a')));
        // Exactly the limit must pass, while one character more was refused above. The letter
        // takes one byte in UTF-8, so characters and bytes count the same here.
        auto largest = sendAsync(path, QString(kMaxInstanceMessage, u'a'));
        QVERIFY(waitFor(largest));
        QCOMPARE(received.takeFirst().at(0).toString().size(), kMaxInstanceMessage);

        // A header announcing too much, bytes that are not UTF-8, and trailing bytes: closed without answer.
        QByteArray tooLong(4, 0);
        // A message starts with its length as four bytes in big-endian order. This header
        // announces one byte more than allowed and only 16 bytes follow, so the refusal has to
        // come from the header and not from a complete body.
        qToBigEndian<quint32>(quint32(kMaxInstanceMessage + 1), tooLong.data());
        tooLong += QByteArray(16, 'x');
        QByteArray notUtf8(4, 0);
        // The length of 2 is right, so only the content can be the reason for refusal: the byte
        // 0xff does not occur in UTF-8.
        qToBigEndian<quint32>(2u, notUtf8.data());
        notUtf8 += QByteArray("\xff\xfe", 2);
        // A complete, valid message with five surplus bytes. It must be dropped as a whole, not
        // delivered as "ok" with the rest ignored.
        const QByteArray trailing = *encodeInstanceMessage(QStringLiteral("ok")) + QByteArray("extra");
        const QList<QByteArray> cases{tooLong, notUtf8, trailing};
        for (const QByteArray& bytes : cases) {
            // Writes raw bytes to the socket, past the encoder that would refuse them. It runs on
            // its own thread because the server needs this thread's event loop.
            auto answered = std::async(std::launch::async, [path, bytes] {
                QLocalSocket socket;
                socket.connectToServer(path);
                if (!socket.waitForConnected(2000))
                    return QByteArray("no connection");
                socket.write(bytes);
                socket.waitForBytesWritten(2000);
                // Comes back early when the server closes the connection, which is the expected
                // outcome. Anything the server did send would end up in the returned reply.
                socket.waitForReadyRead(2000);
                QByteArray reply = socket.readAll();
                if (socket.state() == QLocalSocket::ConnectedState)
                    socket.waitForDisconnected(2000);
                return reply + socket.readAll();
            });
            // The four waits in the task take at most 2 seconds each, so 8 seconds cover even the
            // slowest course.
            QTRY_VERIFY_WITH_TIMEOUT(answered.wait_for(std::chrono::seconds(0)) == std::future_status::ready,
                                     8000);
            // Empty means connected and closed without an answer. A failed connection returns a
            // text of its own and cannot pass for it.
            QCOMPARE(answered.get(), QByteArray());
        }
        // None of the three cases may have been reported as a message either.
        QCOMPARE(received.size(), 0);

        // Still answering.
        auto after = sendAsync(path, QStringLiteral("zindle://x"));
        QVERIFY(waitFor(after));
        QCOMPARE(received.size(), 1);

        // Nothing listens once it is gone.
        QVERIFY(!sendInstanceMessage(runtime.filePath(QStringLiteral("other.sock")), QString(),
                                     std::chrono::milliseconds(200)));
    }

    void socketPathIsPerConfigurationAndPrivate()
    {
        QTemporaryDir home;
        QDir().mkpath(home.filePath(QStringLiteral("run")));
        // Owner-only rights are what make the runtime folder acceptable, so they are set
        // explicitly and do not depend on the umask.
        QFile::setPermissions(home.filePath(QStringLiteral("run")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", home.filePath(QStringLiteral("run")).toUtf8());
        qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("a")).toUtf8());
        const QString a = singleInstanceSocketPath();
        qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("b")).toUtf8());
        const QString b = singleInstanceSocketPath();
        // The runtime folder is the same for both calls, so the difference comes from the
        // configuration folder alone. Two configurations can therefore run side by side.
        QVERIFY(a != b);
        QVERIFY(a.startsWith(home.filePath(QStringLiteral("run/zindle-"))));
        // A runtime folder others can reach is not used: the config folder, made private, is.
        QFile::setPermissions(home.filePath(QStringLiteral("run")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
                                  | QFile::ExeOther | QFile::WriteOther);
        const QString fallback = singleInstanceSocketPath();
        // XDG_CONFIG_HOME still points to "b", so the fallback has to lie there.
        QVERIFY2(fallback.startsWith(home.filePath(QStringLiteral("b/"))), qPrintable(fallback));
        // The folder that holds the socket must have been created by now, with neither read nor
        // write rights for others.
        QCOMPARE(QFile::permissions(QFileInfo(fallback).absolutePath())
                     & (QFile::ReadOther | QFile::WriteOther),
                 QFile::Permissions());
        qunsetenv("XDG_CONFIG_HOME");
        qunsetenv("XDG_RUNTIME_DIR");
    }
};

// Creates a QCoreApplication, so the tests need no display but still have the event loop that
// timers, sockets and processes depend on.
QTEST_GUILESS_MAIN(DeepLinkTest)
#include "deep_link_test.moc"
