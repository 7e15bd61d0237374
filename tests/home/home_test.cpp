/*
 * Checks the view models of the home and proxies pages against a Fixture that supplies the
 * provider container, hand-driven timers and recorders for selections, dialogs and notifications.
 * A model test builds the Fixture, puts a model on its container, pushes state in through a
 * notifier, a stream or f.post(), and calls settle() so that the change reaches the model before
 * its properties are read. Time moves only when a test advances f.time.timers, so waits of seconds
 * cost nothing and limits can be hit to the millisecond. The rules in ProxyTileRules are static
 * and are tested without a Fixture. A slot ending in _data fills the table for the slot of the
 * same name, which Qt Test then runs once per row.
 */
#include "core/app_info/app_info.h"
#include "core/model/error_presenter.h"
#include "home/home_fixture.h"

#include <QtTest>

using namespace zindle;
using namespace zindle::test;
using namespace std::chrono_literals;

// Table cells travel through Qt's meta-type system, so the types held in addColumn and QFETCH must
// be known to it. The macro has to stand outside any namespace, hence the fully qualified names.
Q_DECLARE_METATYPE(zindle::AsyncValue<zindle::ConnectionStatus>)
Q_DECLARE_METATYPE(zindle::AsyncValue<QList<zindle::ProxyGroupEntity>>)

// The home page's view models: connection area, server card, node sheet, the update check after sign-in, and
// the proxy tile's rules.
class HomeTest : public QObject
{
    Q_OBJECT

private slots:
    // Connecting, disconnecting and loading share one look: busy, filled and not enabled. The
    // tooltip turns to "Disconnect" for the connected status alone; while disconnecting it already
    // reads "Connect".
    void powerButtonAndStatus_data()
    {
        QTest::addColumn<Status>("state");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<bool>("filled");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("tooltip");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("message");
        // The error row takes its expected texts from ErrorPresenter itself, so it checks that the
        // page shows what the presenter yields without pinning the wording here.
        const ConnectionFailure failure = ConnectionFailure(MissingPrivilege());
        const PresentedError presented = ErrorPresenter::errorToPair(failure);
        QTest::newRow("disconnected")
            << Status::data(ConnectionStatus::disconnected()) << false << false << true << "Connect"
            << "Not Connected"
            << "";
        // A failure carried inside a disconnected status changes nothing on the page: the
        // expectations equal the plain row above. Only a status that is itself an error, as in the
        // last row, fills the message.
        QTest::newRow("disconnected with failure")
            << Status::data(ConnectionStatus::disconnected(failure)) << false << false << true << "Connect"
            << "Not Connected"
            << "";
        QTest::newRow("connecting") << Status::data(ConnectionStatus::connecting()) << true << true << false
                                    << "Connect"
                                    << "Connecting"
                                    << "";
        QTest::newRow("connected") << Status::data(ConnectionStatus::connected()) << false << true << true
                                   << "Disconnect"
                                   << "Secure Connection"
                                   << "";
        QTest::newRow("disconnecting")
            << Status::data(ConnectionStatus::disconnecting()) << true << true << false << "Connect"
            << "Disconnecting"
            << "";
        // Before the first status arrives the page behaves as if it were connecting, so the button
        // cannot be pressed on an unknown state.
        QTest::newRow("loading") << Status::loading() << true << true << false << "Connect"
                                 << "Connecting"
                                 << "";
        QTest::newRow("error") << Status::error(failureInfo(failure)) << false << false << true << "Connect"
                               << presented.type << presented.message.value_or(QString());
    }
    void powerButtonAndStatus()
    {
        QFETCH(Status, state);
        Fixture f;
        HomePageModel page(*f.container);
        f.setConnection(state);
        QTEST(page.powerBusy(), "busy");
        QTEST(page.powerFilled(), "filled");
        QTEST(page.powerEnabled(), "enabled");
        QTEST(page.powerTooltip(), "tooltip");
        QTEST(page.statusText(), "status");
        QTEST(page.failureMessage(), "message");
        // The presented message is optional and falls back to an empty string, so the comparison
        // above would also pass with both sides empty. Fetching the expected text again rules that
        // out for the error row.
        QFETCH(QString, message);
        if (state.errorOrNull())
            QVERIFY2(!message.isEmpty(), "the failure's message shows under the status");
    }

    // The limit is exclusive: 600 itself gets the large ring of 244, anything below it 184. The
    // 599.5 row would fail if the height were rounded to 600 before the comparison.
    void compactBelow600PixelsOfHeight_data()
    {
        QTest::addColumn<qreal>("height");
        QTest::addColumn<bool>("compact");
        QTest::addColumn<int>("rings");
        QTest::newRow("599") << 599.0 << true << 184;
        QTest::newRow("599.5") << 599.5 << true << 184;
        QTest::newRow("600") << 600.0 << false << 244;
    }
    void compactBelow600PixelsOfHeight()
    {
        Fixture f;
        HomePageModel page(*f.container);
        QFETCH(qreal, height);
        page.setAvailableHeight(height);
        QTEST(page.compact(), "compact");
        QTEST(page.ringSize(), "rings");
    }

    // Walks one page through its four states in a row, so it also covers the transitions: each
    // event on the profile stream must replace what the previous one showed.
    void activeProfileChoosesWhatTheHomeShows()
    {
        Fixture f;
        HomePageModel page(*f.container);
        // Nothing has been emitted on the stream yet. "No active profile" is a value of its own,
        // sent as nullopt below, and must not be confused with this waiting state.
        QCOMPARE(page.profileState(), QStringLiteral("loading"));
        f.profiles.add(std::nullopt);
        f.settle();
        QCOMPARE(page.profileState(), QStringLiteral("empty"));
        // Choosing a profile: the same page switches to the connection area.
        f.profiles.add(ProfileEntity(LocalProfileEntity{.id = QStringLiteral("p1"),
                                                        .active = true,
                                                        .name = QStringLiteral("Home"),
                                                        .lastUpdate = {},
                                                        .testUrl = std::nullopt}));
        f.settle();
        QCOMPARE(page.profileState(), QStringLiteral("content"));
        // The error arrives after a profile was shown. The page must switch to the error state and
        // not keep the old content, and the exception's own text must be found in profileError().
        f.profiles.addError(
            ErrorInfo{std::make_exception_ptr(std::runtime_error("store closed")), std::nullopt});
        f.settle();
        QCOMPARE(page.profileState(), QStringLiteral("error"));
        QVERIFY(page.profileError().contains(QStringLiteral("store closed")));
    }

    void pressWhileBusyDoesNothing()
    {
        Fixture f;
        HomePageModel page(*f.container);
        f.setConnection(Status::data(ConnectionStatus::connecting()));
        page.toggle();
        f.settle();
        // Looks at the stored status and not at the page's texts: after the ignored press it must
        // still be Connecting, neither cancelled nor finished.
        QVERIFY(f.container->read(connectionNotifierProvider).valueOrNull()->is<Connecting>());
    }

    // The wait of 3 s starts at sign-in and is dropped by signing out or leaving the page. In the
    // first row the clock stands at 2999 ms, then reaches 3000 and the check runs; the further
    // 10000 ms must not bring a second one.
    void updateCheckAfterSignIn_data()
    {
        QTest::addColumn<QString>("script"); // steps: "in", "out", "leave", "<ms>" to advance
        QTest::addColumn<int>("checks");
        QTest::newRow("signing in checks once at 3 s") << "in 2999 1 10000" << 1;
        QTest::newRow("not before 3 s") << "in 2999" << 0;
        QTest::newRow("signing out within 3 s") << "in 2000 out 5000" << 0;
        QTest::newRow("leaving the page") << "in 2000 leave 5000" << 0;
        QTest::newRow("signed out: never") << "60000" << 0;
        // The first sign-in would be due at 3000 ms, but signing out at 1000 cancels it; the
        // second one is due at 4000. A wait left over from the first would raise the count to two.
        QTest::newRow("out and in again: one check") << "in 1000 out in 3000 10000" << 1;
    }
    void updateCheckAfterSignIn()
    {
        QFETCH(QString, script);
        Fixture f;
        HomePageModel page(*f.container);
        // Steps are split at single spaces, and every word other than the three known ones is read
        // as milliseconds. toInt() gives 0 for text that is no number, so a misspelt step would
        // silently advance no time.
        for (const QString& step : script.split(u' ')) {
            if (step == u"in")
                f.container->setState(authProvider, true);
            else if (step == u"out")
                f.container->setState(authProvider, false);
            else if (step == u"leave")
                page.setShown(false);
            else
                f.time.timers.advance(milliseconds(step.toInt()));
            // Settling after each step lets a sign-in or sign-out take effect before the next step
            // moves the clock; otherwise the wait could start at the wrong moment.
            f.settle();
        }
        // QTEST reads the column as the type of the actual value, so the size is cast to the
        // column's int.
        QTEST(static_cast<int>(f.updates->checks.size()), "checks");
        QVERIFY(!f.updates->checks.contains(true)); // never forced
    }

    // Here the sign-in comes before the page exists, so there is no change for it to observe. The
    // page must act on the current value while it is being built, which is why the pending flag is
    // read with no settle() in between.
    void signedInWhenThePageOpensChecksToo()
    {
        Fixture f;
        f.container->setState(authProvider, true);
        HomePageModel page(*f.container);
        QVERIFY(page.updateCheckPending());
        f.time.timers.advance(3s);
        f.settle();
        QCOMPARE(f.updates->checks.size(), 1);
    }

    // The page's automatic check is the app's update notifier, throttled and never forced.
    void updateCheckReachesTheUpdateNotifier()
    {
        // The result is read from the notifier's own lastCheck() and state, not from the recorded
        // f.updates->checks used by the tests above.
        Fixture f(true);
        f.container->setState(authProvider, true);
        HomePageModel page(*f.container);
        AppUpdateNotifier& updates = f.container->notifier(appUpdateNotifierProvider);
        f.time.timers.advance(2999ms);
        f.settle();
        QVERIFY(!updates.lastCheck());
        f.time.timers.advance(1ms);
        // The check finishes asynchronously, so QTRY_VERIFY keeps the event loop running until the
        // state leaves checking or its time runs out. That condition alone could hold before a
        // check began; lastCheck() on the next line shows that one took place.
        QTRY_VERIFY(updates.state().kind != AppUpdateState::Kind::checking);
        QVERIFY(updates.lastCheck());
        QCOMPARE(updates.state().kind, AppUpdateState::Kind::error); // no stored token here
    }

    // An offered release opens the new-version dialog once per offer, with the running version, while the
    // page is shown; the other outcomes open nothing.
    void offeredReleaseOpensTheDialog_data()
    {
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<int>("dialogs");
        QTest::newRow("available") << true << "available" << 1;
        QTest::newRow("available, page not shown") << false << "available" << 0;
        QTest::newRow("not available") << true << "notAvailable" << 0;
        QTest::newRow("error") << true << "error" << 0;
        QTest::newRow("checking") << true << "checking" << 0;
    }
    // The outcome is set straight on the notifier, so neither sign-in nor the 3 s wait plays a
    // part. Only the pair of outcome and shown flag decides whether a dialog is recorded.
    void offeredReleaseOpensTheDialog()
    {
        QFETCH(bool, shown);
        QFETCH(QString, outcome);
        Fixture f;
        HomePageModel page(*f.container);
        // Set before the outcome, because the page must already know whether it is shown when the
        // offer arrives.
        page.setShown(shown);
        AppUpdateNotifier& updates = f.container->notifier(appUpdateNotifierProvider);
        RemoteVersionEntity offered;
        offered.version = QStringLiteral("1.3.0");
        if (outcome == u"available")
            updates.setState(AppUpdateState::available(offered));
        else if (outcome == u"notAvailable")
            updates.setState(AppUpdateState::notAvailable());
        else if (outcome == u"error")
            updates.setState(AppUpdateState::failed(AppUpdateFailure::unexpected(std::nullopt)));
        else
            updates.setState(AppUpdateState::checking());
        f.settle();
        QTEST(static_cast<int>(f.dialogs->size()), "dialogs");
        // Rows that expect no dialog leave the list empty, and first() must not be called on an
        // empty list.
        if (!f.dialogs->isEmpty()) {
            // The running version is read from the app info, so the test needs no edit when the
            // version changes.
            const QString running = f.container->read(appInfoProvider).presentVersion();
            // The outer parentheses keep the comma inside the braces from splitting the macro's
            // arguments.
            QCOMPARE(f.dialogs->first(), (std::pair{running, QStringLiteral("1.3.0")}));
        }
    }

    // Follows one card through disconnected, connected without a list, connected with a list and
    // disconnected again. Text, tappable and loading must agree in each phase, and the list
    // provider must come to life only with the connection.
    void serverCardWatchesTheListOnlyWhileConnected()
    {
        Fixture f;
        ServerCardModel card(*f.container);
        QCOMPARE(card.text(), QStringLiteral("No Server Selected"));
        QVERIFY(!card.tappable());
        QVERIFY(!card.loading());
        // Building the card alone must not create the list provider; a card that watched it from
        // the start would fail here.
        QVERIFY(!f.container->exists(proxiesOverviewNotifierProvider));

        f.connect();
        f.settle();
        QVERIFY(card.watchingList());
        QVERIFY2(card.loading(), "a spinner until the first list");
        QCOMPARE(card.text(), QStringLiteral("No Server Selected"));
        QVERIFY(!card.tappable());

        // The selected JP is the second item, so the text below cannot come from simply taking the
        // first one.
        f.post({group(QStringLiteral("select"), QStringLiteral("JP"),
                      {item(QStringLiteral("HK")), item(QStringLiteral("JP"))})});
        f.settle();
        QVERIFY(!card.loading());
        QCOMPARE(card.text(), QStringLiteral("JP"));
        QVERIFY(card.tappable());
        QCOMPARE(card.groupTag(), QStringLiteral("select"));

        // Disconnecting has two effects at different times: the card drops the list at once, while
        // the provider itself stays alive for a while.
        f.setConnection(Status::data(ConnectionStatus::disconnected()));
        f.settle();
        QVERIFY(!card.watchingList());
        QCOMPARE(card.text(), QStringLiteral("No Server Selected"));
        QVERIFY(!card.tappable());
        // After 14 s the provider must still exist. The next advance brings the total to 15.01 s,
        // 10 ms past the limit, by which time it must be gone.
        f.time.timers.advance(14s);
        QVERIFY(f.container->exists(proxiesOverviewNotifierProvider));
        f.time.timers.advance(1s + 10ms);
        f.settle();
        QVERIFY2(!f.container->exists(proxiesOverviewNotifierProvider), "the list disposes 15 s later");
    }

    // The selection is matched against the full tag, and only the text shown is shortened: "Osaka
    // §3" finds its item and reads "Osaka". A selection such as "zz" that matches no tag falls
    // back to the first item, "a".
    void currentOutbound_data()
    {
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QStringList>("tags");
        QTest::addColumn<QString>("text");
        QTest::newRow("selected item") << "b" << QStringList{"a", "b"} << "b";
        QTest::newRow("selection names no item: the first") << "zz" << QStringList{"a", "b"} << "a";
        QTest::newRow("auto in any case") << "Auto" << QStringList{"Auto", "b"} << "Auto Select";
        QTest::newRow("suffix without space") << "Osaka §3" << QStringList{"x", "Osaka §3"} << "Osaka";
        QTest::newRow("empty group") << "a" << QStringList{} << "No Server Selected";
    }
    void currentOutbound()
    {
        QFETCH(QString, selected);
        QFETCH(QStringList, tags);
        Fixture f;
        ServerCardModel card(*f.container);
        f.connect();
        QList<ProxyItemEntity> items;
        for (const QString& tag : tags)
            items << item(tag);
        // A second group that has an item is always posted too. In the empty-group row the card
        // must still say that no server is selected, which shows that it does not move on to later
        // groups.
        f.post({group(QStringLiteral("select"), selected, items),
                group(QStringLiteral("later"), QStringLiteral("c"), {item(QStringLiteral("c"))})});
        f.settle();
        QTEST(card.text(), "text");
        // The card can be tapped exactly when the first group has items, even if the selection
        // itself matched none of them.
        QCOMPARE(card.tappable(), !tags.isEmpty());
    }

    // Two items share the selected tag, with delays 1 and 2, and the later one must win. This
    // differs from the fallback for an unmatched selection, which takes the first item.
    void lastOfSeveralMatchingItemsIsCurrent()
    {
        ProxyGroupEntity g = group(QStringLiteral("g"), QStringLiteral("a"),
                                   {item(QStringLiteral("a"), 1), item(QStringLiteral("a"), 2)});
        QCOMPARE(ServerCardModel::currentOutbound(g)->urlTestDelay, 2);
    }

    // The sheet is given its group tag before any list exists and must look the group up anew with
    // each post, so selection, delays and even the group's disappearance show up without reopening
    // it.
    void sheetFollowsTheLiveList()
    {
        Fixture f;
        f.connect();
        NodeSheetModel sheet(*f.container);
        sheet.setGroupTag(QStringLiteral("select"));
        f.post({group(QStringLiteral("select"), QStringLiteral("HK"),
                      {item(QStringLiteral("HK"), 120), item(QStringLiteral("JP"))})});
        f.settle();
        QCOMPARE(sheet.items().size(), 2);
        QVERIFY(sheet.items()[0].toMap()[QStringLiteral("selected")].toBool());
        QCOMPARE(sheet.emptyText(), QString());

        f.post({group(QStringLiteral("select"), QStringLiteral("JP"),
                      {item(QStringLiteral("HK"), 120), item(QStringLiteral("JP"), 80)})});
        f.settle();
        QVERIFY(sheet.items()[1].toMap()[QStringLiteral("selected")].toBool());
        QCOMPARE(sheet.items()[1].toMap()[QStringLiteral("delay")].toLongLong(), 80);

        // The last group with the sheet's tag.
        f.post({group(QStringLiteral("select"), QStringLiteral("HK"), {item(QStringLiteral("HK"))}),
                group(QStringLiteral("select"), QStringLiteral("US"),
                      {item(QStringLiteral("US")), item(QStringLiteral("CA"))})});
        f.settle();
        // Two groups now carry the tag "select". Two items starting with US mean that the last
        // group was used whole: the first would give one item, a merge of both three.
        QCOMPARE(sheet.items().size(), 2);
        QCOMPARE(sheet.items()[0].toMap()[QStringLiteral("tag")].toString(), QStringLiteral("US"));

        // No group has the sheet's tag any more. The items must vanish rather than stay from the
        // previous list, and only then does the empty text appear.
        f.post({group(QStringLiteral("other"), QStringLiteral("x"), {item(QStringLiteral("x"))})});
        f.settle();
        QVERIFY(sheet.items().isEmpty());
        QCOMPARE(sheet.emptyText(), QStringLiteral("No Proxies Available"));
    }

    void refusedSwitchShowsItsSnackBar_data()
    {
        QTest::addColumn<bool>("refuse");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("refused") << true << QStringList{QStringLiteral("error: Failed to switch node")};
        QTest::newRow("accepted: nothing") << false << QStringList{};
    }
    // On the server card an accepted switch stays silent, unlike on the proxies page, where
    // success is announced as well.
    void refusedSwitchShowsItsSnackBar()
    {
        QFETCH(bool, refuse);
        Fixture f;
        ServerCardModel card(*f.container);
        f.connect();
        f.post({group(QStringLiteral("select"), QStringLiteral("HK"),
                      {item(QStringLiteral("HK")), item(QStringLiteral("JP"))})});
        f.settle();
        f.proxies->refuse = refuse;
        card.switchTo(QStringLiteral("select"), QStringLiteral("JP"));
        // Alternates time and settling so that timers started by the work of one step can still
        // fire in a later one. The accepted row needs the same ten seconds to show that no message
        // turns up late.
        for (int i = 0; i < 10; ++i) {
            f.time.timers.advance(1s);
            f.settle();
        }
        // The request is recorded whether or not it is refused, and a single entry shows that a
        // refusal is not tried again within those ten seconds.
        QCOMPARE(f.proxies->selections, QStringList{QStringLiteral("select/JP")});
        QTEST(f.notifications->lines(), "shown");
    }

    void proxiesPageContent_data()
    {
        QTest::addColumn<Groups>("list");
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("tiles");
        const QList<ProxyGroupEntity> two{
            group(QStringLiteral("select"), QStringLiteral("b"),
                  {item(QStringLiteral("a")), item(QStringLiteral("b"))}),
            group(QStringLiteral("later"), QStringLiteral("c"), {item(QStringLiteral("c"))})};
        // The first group alone decides the page's content: when it is empty the page is empty,
        // although the later group has an item.
        const QList<ProxyGroupEntity> firstEmpty{
            group(QStringLiteral("select"), {}, {}),
            group(QStringLiteral("later"), QStringLiteral("c"), {item(QStringLiteral("c"))})};
        QTest::newRow("loading") << Groups::loading() << "loading"
                                 << "" << 0;
        QTest::newRow("not connected") << Groups::error(
            ErrorInfo{std::make_exception_ptr(ProxyFailure::serviceNotRunning()), std::nullopt})
                                       << "error"
                                       << "Service is Not Running" << 0;
        QTest::newRow("no groups") << Groups::data({}) << "empty"
                                   << "" << 0;
        QTest::newRow("first group empty, later ones not") << Groups::data(firstEmpty) << "empty"
                                                           << "" << 0;
        QTest::newRow("tiles of the first group only") << Groups::data(two) << "tiles"
                                                       << "" << 2;
    }
    void proxiesPageContent()
    {
        QFETCH(Groups, list);
        Fixture f;
        f.connect();
        ProxiesPageModel page(*f.container);
        f.settle();
        // The state is set directly on the list notifier, after a settle() that gives the work
        // started by connecting and building the page its turn. The connection stays up in every
        // row, so the "not connected" row tests the error value alone.
        f.container->notifier(proxiesOverviewNotifierProvider).setState(list);
        f.settle();
        QTEST(page.content(), "content");
        QTEST(page.listErrorText(), "message");
        QTEST(page.items()->count(), "tiles");
    }

    // A delay result changes its tile's row alone; a switch changes the two rows it concerns.
    void proxiesPageChangesRowsInPlace()
    {
        Fixture f;
        f.connect();
        ProxiesPageModel page(*f.container);
        // Checks the model's signals and indexes on every change and reports a breach as a test
        // failure, beyond what the explicit comparisons below cover.
        QAbstractItemModelTester tester(page.items(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Varies only the selection and the delay of b; a and c keep 10 and 30. Each later post
        // therefore changes one thing, and any extra signal points to a needless update.
        const auto post = [&](const QString& selected, qint64 delayOfB) {
            f.post({group(QStringLiteral("select"), selected,
                          {item(QStringLiteral("a"), 10), item(QStringLiteral("b"), delayOfB),
                           item(QStringLiteral("c"), 30)})});
            f.settle();
        };
        post(QStringLiteral("a"), 0);
        QCOMPARE(page.items()->count(), 3);
        // The spies are created after the first fill, so the signals that bring in the three rows
        // are not counted.
        QSignalSpy resets(page.items(), &QAbstractItemModel::modelReset);
        QSignalSpy changes(page.items(), &QAbstractItemModel::dataChanged);

        post(QStringLiteral("a"), 80);
        QCOMPARE(resets.count(), 0);
        QCOMPARE(changes.count(), 1);
        QCOMPARE(changes[0][0].toModelIndex().row(), 1);
        // The third argument of dataChanged lists the changed roles. One entry means that only the
        // delay was announced, not the whole row.
        QCOMPARE(changes[0][2].value<QList<int>>().size(), 1);
        QCOMPARE(page.items()->get(1).value(QStringLiteral("delay")).toLongLong(), 80);

        changes.clear();
        // The selection moves from a to c while b keeps 80: row 0 loses the mark, row 2 gains it,
        // and row 1 must stay silent. The signals are expected in row order.
        post(QStringLiteral("c"), 80);
        QCOMPARE(resets.count(), 0);
        QCOMPARE(changes.count(), 2);
        QCOMPARE(changes[0][0].toModelIndex().row(), 0);
        QCOMPARE(changes[1][0].toModelIndex().row(), 2);
        QVERIFY(page.items()->get(2).value(QStringLiteral("selected")).toBool());
    }

    // The button needs a list with content and no test in progress. A loaded but empty list is not
    // enough, while a list kept during a reload is.
    void delayTestButtonRule_data()
    {
        QTest::addColumn<Groups>("list");
        QTest::addColumn<bool>("testing");
        QTest::addColumn<bool>("enabled");
        const Groups one = Groups::data(
            {group(QStringLiteral("select"), QStringLiteral("a"), {item(QStringLiteral("a"))})});
        QTest::newRow("a list") << one << false << true;
        QTest::newRow("while a test runs") << one << true << false;
        QTest::newRow("no list yet") << Groups::loading() << false << false;
        QTest::newRow("an empty list") << Groups::data({}) << false << false;
        QTest::newRow("reloading: the kept list counts") << Groups::reloading(one) << false << true;
        QTest::newRow("not connected") << Groups::error(
            ErrorInfo{std::make_exception_ptr(ProxyFailure::serviceNotRunning()), std::nullopt})
                                       << false << false;
    }
    void delayTestButtonRule()
    {
        QFETCH(Groups, list);
        QFETCH(bool, testing);
        Fixture f;
        f.connect();
        ProxiesPageModel page(*f.container);
        f.settle();
        // A reload follows a list.
        if (list.isLoading() && list.previous())
            f.container->notifier(proxiesOverviewNotifierProvider).setState(Groups::data(*list.previous()));
        // For the reloading row the old list has just been set as plain data. Settling here lets
        // the page see it as a state of its own before the reload replaces it.
        f.settle();
        f.container->notifier(proxiesOverviewNotifierProvider).setState(list);
        f.container->notifier(isTestingNotifierProvider).setTesting(testing);
        f.settle();
        QTEST(page.delayTestEnabled(), "enabled");
    }

    void secondTapWhileSwitchingDoesNothing_data()
    {
        QTest::addColumn<bool>("refuse");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("accepted") << false
                                  << QStringList{QStringLiteral("success: Node switched successfully")};
        QTest::newRow("refused") << true << QStringList{QStringLiteral("error: Failed to switch node")};
    }
    // The second tap must be dropped, not queued: only the request for b may be recorded, whether
    // that request is accepted or refused.
    void secondTapWhileSwitchingDoesNothing()
    {
        QFETCH(bool, refuse);
        Fixture f;
        f.connect();
        ProxiesPageModel page(*f.container);
        f.post({group(QStringLiteral("select"), QStringLiteral("a"),
                      {item(QStringLiteral("a")), item(QStringLiteral("b"))})});
        f.settle();
        f.proxies->refuse = refuse;
        page.select(QStringLiteral("b"));
        // Read directly after select() with no settle(), so the flag must be raised within the
        // call itself. Otherwise a quick second tap could slip through.
        QVERIFY(page.switching());
        QVERIFY(!page.delayTestEnabled());
        page.select(QStringLiteral("a"));
        // Stops as soon as the switch ends. The bound of ten rounds keeps a switch that never ends
        // from hanging the test, and the check after the loop then fails instead.
        for (int i = 0; i < 10 && page.switching(); ++i) {
            f.settle();
            f.time.timers.advance(1s);
        }
        // The loop can end right after a time step, so this lets the work of that step finish
        // before the notifications are read.
        f.settle();
        QVERIFY(!page.switching());
        QCOMPARE(f.proxies->selections, QStringList{QStringLiteral("select/b")});
        QTEST(f.notifications->lines(), "shown");
    }

    // The rows sit on both sides of each limit: 2999 is fast and 3000 slow, 65000 is still slow
    // and 65001 failed. Zero means untested, not very fast. Untested and failed marks carry an
    // invalid QColor, so whoever draws them must supply a colour.
    void delayMarks_data()
    {
        QTest::addColumn<qint64>("delay");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QColor>("colour");
        using K = ProxyTileRules::DelayKind;
        // Each delay runs in both themes. The theme may change the colour but never the kind, and
        // its name in the row label keeps the labels unique.
        for (const bool dark : {false, true}) {
            const char* theme = dark ? "dark" : "light";
            QTest::addRow("0 ms %s", theme) << qint64(0) << dark << int(K::untested) << QColor();
            QTest::addRow("2999 ms %s", theme)
                << qint64(2999) << dark << int(K::fast) << QColor(dark ? 0xFF65D48E : 0xFF138448);
            QTest::addRow("3000 ms %s", theme)
                << qint64(3000) << dark << int(K::slow) << QColor(dark ? 0xFFF5B351 : 0xFFA85C00);
            QTest::addRow("65000 ms %s", theme)
                << qint64(65000) << dark << int(K::slow) << QColor(dark ? 0xFFF5B351 : 0xFFA85C00);
            QTest::addRow("65001 ms %s", theme) << qint64(65001) << dark << int(K::failed) << QColor();
        }
    }
    void delayMarks()
    {
        QFETCH(qint64, delay);
        QFETCH(bool, dark);
        const ProxyTileRules::DelayMark mark = ProxyTileRules::delayMarkFor(delay, dark);
        // The kind is compared as an int, so the enum need not be made known to the meta-type
        // system.
        QTEST(int(mark.kind), "kind");
        QTEST(mark.colour, "colour");
    }

    // The text is cut at the § sign and the space before it goes too, so "Tokyo § 2" and "Osaka
    // §3" both end cleanly. "Auto" counts in any case but only as the whole tag, which is why
    // "autobahn" stays as it is.
    void tileTexts_data()
    {
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QString>("text");
        QTest::newRow("AUTO") << "AUTO"
                              << "Auto Select";
        QTest::newRow("suffix with space") << "Tokyo § 2"
                                           << "Tokyo";
        QTest::newRow("suffix without space") << "Osaka §3"
                                              << "Osaka";
        QTest::newRow("auto inside a name") << "autobahn"
                                            << "autobahn";
    }
    void tileTexts()
    {
        QFETCH(QString, tag);
        QTEST(ProxyTileRules::tileText(tag), "text");
    }

    // Pins the widths at which the layout changes: 679 still gives one column and 680 gives two. A
    // width of 30 yields 0, so code that divides by the column count must allow for zero.
    void columns_data()
    {
        QTest::addColumn<qreal>("width");
        QTest::addColumn<int>("columns");
        QTest::newRow("679: list") << 679.0 << 1;
        QTest::newRow("680: two") << 680.0 << 2;
        QTest::newRow("1000: three") << 1000.0 << 3;
        QTest::newRow("narrower than the margins") << 30.0 << 0;
    }
    void columns()
    {
        QFETCH(qreal, width);
        QTEST(ProxyTileRules::columnsFor(width), "columns");
    }
};

QTEST_MAIN(HomeTest)
#include "home_test.moc"
