/*
 * Drives the add sheet's model and its WARP action, mostly against a real repository, with a local
 * HTTP server as the subscription host and timers that move when a test advances them. Before each
 * test, init builds the server, virtual time, the notifier fixture and the QML host in that order,
 * as the fixture needs the server's address, and cleanup takes them down in reverse. A test acts
 * on the model and then judges the outcome from outside: close signals, server requests,
 * repository rows, temp files and recorded notifications. Sockets and coroutines still need the
 * real event loop, so virtual advances are mixed with short real waits.
 */
#include "core/async/timer_source.h"
#include "core/notification/notification_context.h"
#include "core/router/route_classes.h"
#include "features/app/router/router_provider.h"
#include "features/config_option/notifier/warp_option_notifier.h"
#include "features/panel/notifier/auth_provider.h"
#include "features/profile/overview/add_profile_model.h"
#include "fixtures/await.h"
#include "fixtures/fake_singbox_service.h"
#include "fixtures/qml_test_helper.h"
#include "fixtures/real_profile_repository.h"
#include "fixtures/test_http_server.h"
#include "profile/notifier/notifier_fixture.h"
#include "singbox/service/singbox_service_provider.h"

#include <QDir>
#include <QSignalSpy>
#include <QTest>

using namespace zindle;
using namespace zindle::test;
using namespace std::chrono_literals;

namespace {

const QByteArray valid = R"({"outbounds":[{"type":"selector","tag":"select","outbounds":["direct"]},)"
                         R"({"type":"direct","tag":"direct"}]})";
const QString wait = u"info: Please wait while we register WARP."_qs;
// The WARP option notifier shows the presented failure.
const QString refused = u"error: Unexpected Error: WARP registration is not available in this core"_qs;

// Counts the toasts whose message is exactly this text, so the same message shown twice gives 2,
// which the test of overlapping wait toasts relies on.
int toastsWith(NotificationContext* context, const QString& text)
{
    int n = 0;
    ToastList* list = context->toasts();
    for (int row = 0; row < list->rowCount(); ++row)
        n += list->data(list->index(row), ToastList::MessageRole).toString() == text ? 1 : 0;
    return n;
}

// Matches by prefix because the QML engine adds a generated suffix to the class names of types
// written in QML. A popup that is closed but not yet deleted is still a child, so invisible ones
// are passed over.
QObject* openSheetPopup(NotificationContext* context, const char* type)
{
    for (QObject* child : context->children())
        if (QString::fromLatin1(child->metaObject()->className()).startsWith(QLatin1String(type))
            && child->property("visible").toBool())
            return child;
    return nullptr;
}

} // namespace

// The add sheet in virtual time against the real repository, the core service and the stand-in core.
class AddProfileSheetTest : public QObject
{
    Q_OBJECT

    RealProfileRepository env;
    std::unique_ptr<TestHttpServer> server;
    std::unique_ptr<ScopedVirtualTime> time;
    std::unique_ptr<NotifierFixture> f;
    std::unique_ptr<QmlTestHelper> qml;
    // Not owned here: it comes from the host that qml holds, so it is valid between init and
    // cleanup and is fetched anew for each test.
    NotificationContext* context = nullptr;

    const QStringList& shown() { return f->notifications->lines(); }
    QStringList tempFiles() const { return QDir(env.root.filePath("temp")).entryList(QDir::Files); }
    // A key that was never written counts as no consent.
    bool consentStored() { return f->store->getBool(WarpOptionNotifier::consentKey).value_or(false); }

private slots:
    void initTestCase() { QVERIFY(env.init()); }

    void init()
    {
        // The repository is shared by the whole class, so rows left by the test before are removed
        // first; otherwise the exact row counts below would depend on the test order.
        for (const auto& entry : await(env.db->select(env.db->profileEntries())))
            QVERIFY(await(env.repo->deleteById(entry.id).run()));
        server = std::make_unique<TestHttpServer>();
        HttpReplySpec reply = HttpReplySpec::ok(valid);
        reply.headers.append(std::pair<QByteArray, QByteArray>("profile-title", "Subscription"));
        server->setReply(reply);
        time = std::make_unique<ScopedVirtualTime>();
        // The fixture gets the shared repository and service, and the WARP test configuration is
        // redirected to the local server, so the requests of a WARP add can be counted like those
        // of a subscription.
        f = std::make_unique<NotifierFixture>(std::vector<Override>{
            profileRepositoryProvider.overrideWithValue(std::shared_ptr<ProfileRepository>(env.repo)),
            singboxServiceProvider.overrideWithValue(std::shared_ptr<SingboxService>(env.service)),
            warpTestConfigUrlProvider.overrideWithValue(server->url(u"/warp"_qs))});
        qml = std::make_unique<QmlTestHelper>();
        QVERIFY(qml->loadData("import Zindle\nNotificationHost { root: true; width: 800; height: 600 }"));
        context = RootScaffold::stateKey().currentContext();
        QVERIFY(context);
    }
    void cleanup()
    {
        // The reverse of the order in init: the QML host goes before the container, and both go
        // while virtual time is still in place.
        qml.reset();
        f.reset();
        time.reset();
        server.reset();
    }

    void theRoutesUrlIsAddedAt200Milliseconds()
    {
        AddProfileModel sheet(*f->container);
        sheet.setUrl(server->url(u"/sub"_qs));
        QSignalSpy closed(&sheet, &AddProfileModel::closeRequested);
        // One millisecond short of the delay. The real wait after it runs the event loop, so a
        // request sent too early would reach the server and be counted.
        time->timers.advance(199ms);
        QTest::qWait(20);
        QCOMPARE(server->requestCount(), 0);
        QVERIFY(!sheet.adding());
        time->timers.advance(1ms);
        // 199 + 1 = 200 ms: the add starts within the advance itself, so no wait is needed here,
        // while the download that follows runs over a real socket and has to be polled for.
        QVERIFY(sheet.adding());
        QTRY_COMPARE(closed.count(), 1);
        QVERIFY(!sheet.adding());
        QCOMPARE(env.rowCount(), 1);
        QCOMPARE(server->requestCount(), 1);
        // Once per sheet.
        time->timers.advance(1000ms);
        QTest::qWait(20);
        QCOMPARE(server->requestCount(), 1);
    }

    void aSheetWithoutUrlAddsNothing()
    {
        AddProfileModel sheet(*f->container);
        time->timers.advance(1000ms);
        QTest::qWait(20);
        QVERIFY(!sheet.adding());
        QCOMPARE(server->requestCount(), 0);
    }

    void cancelDuringAStalledDownloadLeavesNothing()
    {
        HttpReplySpec stalled = HttpReplySpec::ok(valid);
        // The reply never completes by itself, which keeps the add running until the test cancels
        // it.
        stalled.mode = HttpReplySpec::Mode::stall;
        stalled.stallAfter = 10;
        server->setReply(stalled);
        AddProfileModel sheet(*f->container);
        sheet.setUrl(server->url(u"/sub"_qs));
        QSignalSpy closed(&sheet, &AddProfileModel::closeRequested);
        time->timers.advance(200ms);
        // The request must have arrived before the cancel, so that a running download is cancelled
        // and not one that has yet to start.
        QTRY_COMPARE(server->requestCount(), 1);
        QVERIFY(sheet.adding());
        // The clipboard button does nothing while an add runs.
        f->clipboard->content = server->url(u"/other"_qs);
        sheet.addFromClipboard();
        QTest::qWait(20);
        QCOMPARE(server->requestCount(), 1);

        sheet.cancel();
        QTRY_VERIFY(!sheet.adding());
        // The server sees its connection closed, which shows that the transfer itself was ended
        // and not just the flag cleared.
        QTRY_COMPARE(server->closedConnectionCount(), 1);
        QTest::qWait(20);
        // A cancel is silent and complete: no row, no partial file, no notification, and the sheet
        // is not asked to close.
        QCOMPARE(env.rowCount(), 0);
        QCOMPARE(tempFiles(), QStringList());
        QCOMPARE(shown(), QStringList());
        QCOMPARE(closed.count(), 0);
    }

    void anEmptyClipboardIsJudgedByTheCore()
    {
        AddProfileModel sheet(*f->container);
        QSignalSpy closed(&sheet, &AddProfileModel::closeRequested);
        // No content at all, which is not the same as an empty string. The add still runs and ends
        // in the failure dialog, with the sheet left open.
        f->clipboard->content.reset();
        sheet.addFromClipboard();
        QTRY_COMPARE(shown(), QStringList({u"dialog: Failed to Add Profile"_qs}));
        QTRY_VERIFY(!sheet.adding());
        QCOMPARE(closed.count(), 0);
        QCOMPARE(env.rowCount(), 0);
    }

    // The sheet closes first, then the new profile's page is pushed on the router, over what was under it.
    void manualEntryClosesThenPushes()
    {
        f->container->setState(authProvider, true);
        // The subscription is held in a local, so the router provider stays listened to until the
        // test ends.
        Subscription routing = f->container->listen(routerProvider, [](const std::shared_ptr<Router>&) {});
        const auto router = f->container->read(routerProvider);
        (void)router->push(AddProfileRoute{}.location());
        AddProfileModel sheet(*f->container);
        QStringList order;
        // Plays the part of the sheet: it notes the location at the moment of closing and then
        // pops. Seeing /add there proves that the new page has not been pushed yet.
        connect(&sheet, &AddProfileModel::closeRequested, this, [&order, router] {
            order << router->location();
            router->pop();
        });
        sheet.addManually();
        QCOMPARE(order, QStringList({u"/add"_qs}));
        QCOMPARE(router->location(), u"/profiles/new"_qs);
        // The stack went from / and /add to / and then / with /profiles/new, so one pop leads back
        // to / and not to the sheet.
        router->pop();
        QCOMPARE(router->location(), u"/"_qs);
    }

    void warpAction_data()
    {
        // The answer is the name of the method invoked on the dialog, so a new row must use one
        // that the dialog has.
        QTest::addColumn<QString>("answer"); // agree, decline, dismiss
        QTest::addColumn<QString>("region");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("declined") << "decline"
                                  << "other" << 0 << QStringList();
        QTest::newRow("dismissed") << "close"
                                   << "other" << 0 << QStringList();
        // Two registrations are tried and both are refused, giving two pairs of wait and refused,
        // and the fifth line is the outcome of the add. Nothing is fetched from the server in this
        // region.
        QTest::newRow("agreed, cn: the built-in text, refused")
            << "agree"
            << "cn" << 0 << QStringList({wait, refused, wait, refused, u"dialog: Failed to Add Profile"_qs});
        QTest::newRow("agreed, elsewhere: the test configuration")
            << "agree"
            << "other" << 1
            << QStringList({wait, refused, wait, refused, u"success: Profile Saved Successfully"_qs});
    }
    void warpAction()
    {
        QFETCH(QString, answer);
        QFETCH(QString, region);
        QFETCH(int, rows);
        QFETCH(QStringList, lines);
        await(f->store->setString(u"region"_qs, region));
        AddProfileModel sheet(*f->container);
        QSignalSpy closed(&sheet, &AddProfileModel::closeRequested);
        sheet.addWarp();
        // The sheet closes first.
        QCOMPARE(closed.count(), 1);
        QObject* dialog = nullptr;
        // The assignment sits inside the macro so that the lookup is repeated until the dialog
        // appears, and the pointer found is kept.
        QTRY_VERIFY((dialog = openSheetPopup(context, "WarpLicenseAgreementModal")));
        QMetaObject::invokeMethod(dialog, answer.toLatin1().constData());
        // With no lines expected there is nothing to poll for, so a fixed wait gives an unwanted
        // notification time to show up.
        if (lines.isEmpty()) {
            QTest::qWait(50);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(shown().size(), lines.size(), 10000);
        }
        QCOMPARE(shown(), lines);
        QCOMPARE(consentStored(), answer == u"agree"_qs);
        QCOMPARE(env.rowCount(), rows);
        // The row count serves as the request count too: the one case that stores a profile is
        // also the one that downloads, so both are 1 there and 0 elsewhere.
        QCOMPARE(server->requestCount(), rows);
        if (rows == 1)
            QVERIFY(server->requests()[0].path.startsWith("/warp"));
    }

    void aSecondWarpActionSkipsTheConsent()
    {
        await(f->store->setBool(WarpOptionNotifier::consentKey, true));
        await(f->store->setString(u"region"_qs, u"other"_qs));
        // The whole action is awaited, so the checks below see its final state. The dialog must be
        // absent although nobody answered it.
        await(AddProfileModal::addProfileModal(*f->container), 10000ms);
        QVERIFY(!openSheetPopup(context, "WarpLicenseAgreementModal"));
        QCOMPARE(env.rowCount(), 1);
        QCOMPARE(shown().first(), wait);
    }

    // Each registration's wait toast stays up however long it runs and closes 100 ms after it has ended,
    // through the real toasts on the root scaffold and a core that answers when told.
    void theWaitToastIsHeldWhileEachRegistrationRuns()
    {
        const QString text = u"Please wait while we register WARP."_qs;
        auto core = std::make_shared<FakeSingboxService>();
        // Registrations stay pending until releaseWarp. Just one reply is queued, so the first
        // succeeds and the second fails.
        core->holdWarp = true;
        core->warpReplies = {WarpAccount{u"token-1"_qs, u"account-1"_qs, {}, u"{}"_qs}};
        // A second fixture beside f, with the real notification controller in place of the
        // recording one, so that toasts land on the scaffold behind context.
        NotifierFixture g({inAppNotificationControllerProvider.overrideWithValue(
                               std::make_shared<InAppNotificationController>()),
                           singboxServiceProvider.overrideWithValue(std::shared_ptr<SingboxService>(core))});
        await(g.store->setBool(WarpOptionNotifier::consentKey, true));
        // Kept and not awaited yet, because the test has to release the core while the action is
        // under way.
        QCoro::Task<> action = AddProfileModal::addProfileModal(*g.container);
        QTRY_COMPARE(core->warpCalls.size(), 1);
        QCOMPARE(toastsWith(context, text), 1);
        time->timers.advance(10s);
        QTest::qWait(20);
        QCOMPARE(toastsWith(context, text), 1);

        // The first ends: its toast restarts its 100 ms while the second's comes up, held in turn.
        core->releaseWarp();
        QTRY_COMPARE(core->warpCalls.size(), 2);
        // Two at once: the first is living out its last 100 ms and the second has just come up.
        QCOMPARE(toastsWith(context, text), 2);
        time->timers.advance(99ms);
        QCOMPARE(toastsWith(context, text), 2);
        time->timers.advance(1ms);
        QCOMPARE(toastsWith(context, text), 1);
        time->timers.advance(10s);
        QTest::qWait(20);
        QCOMPARE(toastsWith(context, text), 1);

        // The second fails (no reply left): its error toast shows and the wait toast goes 100 ms later.
        core->releaseWarp();
        await(std::move(action), 10000ms);
        QVERIFY(toastsWith(context, u"Unexpected Error: unsupported"_qs) == 1);
        // The error toast is already up while the wait toast still has its 100 ms to run.
        QCOMPARE(toastsWith(context, text), 1);
        time->timers.advance(100ms);
        QCOMPARE(toastsWith(context, text), 0);
    }
};

QTEST_MAIN(AddProfileSheetTest)
#include "add_profile_sheet_test.moc"
