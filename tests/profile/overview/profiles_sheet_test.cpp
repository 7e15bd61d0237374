/*
 * Tests the profiles sheet and its tiles through their models, with a fake repository that records
 * calls and can be told to fail or to wait. The sheet, the sort model and the tiles share one
 * container and affect one another through its state, not through direct links, so results that
 * travel that way are polled for. Notifications are recorded as text lines, while dialogs open on
 * a real QML scaffold and are looked up there. The tile tests keep a sheet model alive beside the
 * tile and wait for hasProfile before they act.
 */
#include "core/async/timer_source.h"
#include "core/notification/notification_context.h"
#include "features/profile/notifier/profiles_update_notifier.h"
#include "features/profile/overview/profile_tile_model.h"
#include "features/profile/overview/profiles_overview_model.h"
#include "fixtures/await.h"
#include "fixtures/qml_test_helper.h"
#include "profile/notifier/notifier_fixture.h"
#include "utils/link_parsers.h"

#include <QSignalSpy>
#include <QTest>

using namespace zindle;
using namespace zindle::test;
using namespace std::chrono_literals;

namespace {

// Finds a visible popup among the direct children of the scaffold's context. The prefix match
// allows for the suffix that the QML engine adds to generated class names; null means that none is
// open.
QObject* openPopup(NotificationContext* context, const char* type)
{
    for (QObject* child : context->children())
        if (QString::fromLatin1(child->metaObject()->className()).startsWith(QLatin1String(type))
            && child->property("visible").toBool())
            return child;
    return nullptr;
}

// Remote profiles with figures, named so that the alphabetical order differs from the update order.
QList<ProfileEntity> threeProfiles()
{
    const QDateTime base = QDateTime::currentDateTime();
    // Newest first the updates run Bravo, Alpha, Charlie, at 10, 20 and 30 seconds ago. Charlie is
    // active and also the oldest, so its place at the top can't come from the sorting.
    RemoteProfileEntity b = remoteProfile(u"b"_qs, u"Bravo"_qs, false, base.addSecs(-10));
    // The port is there for the share link test, which checks that it survives.
    b.url = u"https://sub.example.com:8443/b?token=1"_qs;
    b.subInfo = SubscriptionInfo{1, 2, 100, base.addDays(30), std::nullopt, std::nullopt};
    const RemoteProfileEntity c = remoteProfile(u"c"_qs, u"Charlie"_qs, true, base.addSecs(-30));
    // The one local profile: it takes part in the sorting but is left out when subscriptions are
    // updated.
    const LocalProfileEntity a{u"a"_qs, false, u"Alpha"_qs, base.addSecs(-20), std::nullopt};
    return {ProfileEntity(b), ProfileEntity(c), ProfileEntity(a)};
}

} // namespace

class ProfilesSheetTest : public QObject
{
    Q_OBJECT

    // The updater's own cycles wait for virtual time that never comes.
    std::unique_ptr<ScopedVirtualTime> time;
    std::unique_ptr<NotifierFixture> f;
    std::unique_ptr<QmlTestHelper> qml;
    // A borrowed pointer from the host in qml, renewed in each init and not to be used after
    // cleanup.
    NotificationContext* context = nullptr;

    FakeProfileRepository& repo() { return *f->repository; }
    const QStringList& shown() { return f->notifications->lines(); }

private slots:
    void init()
    {
        // Virtual time is set up before the profiles are dated. Remaining days are counted whole,
        // so an expiry a moment short of 30 days would read as 29.
        time = std::make_unique<ScopedVirtualTime>();
        f = std::make_unique<NotifierFixture>();
        await(f->store->setBool(u"intro_completed"_qs, true));
        // A starting point only: tests that need another list replace it before they create their
        // models.
        repo().setProfiles(threeProfiles());
        qml = std::make_unique<QmlTestHelper>();
        QVERIFY(qml->loadData("import Zindle\nNotificationHost { root: true; width: 800; height: 600 }"));
        context = RootScaffold::stateKey().currentContext();
        QVERIFY(context);
    }
    void cleanup()
    {
        // The reverse of init, so the QML host is gone before the container, and the container
        // before virtual time.
        qml.reset();
        f.reset();
        time.reset();
    }

    // ----- the sheet -----

    void anEmptyStoreShowsNoTiles()
    {
        repo().setProfiles({});
        ProfilesOverviewModel sheet(*f->container);
        // An empty list could also mean that nothing has arrived yet, so the end of loading is
        // awaited before the lists are compared.
        QTRY_VERIFY(!sheet.loading());
        QCOMPARE(sheet.profileIds(), QStringList());
        QCOMPARE(sheet.listError(), QString());
    }

    void theActiveProfileLeadsEveryOrder()
    {
        ProfilesOverviewModel sheet(*f->container);
        // Never connected to the sheet: a tap here changes state in the container, and the sheet
        // follows it.
        ProfilesSortModel sort(*f->container);
        // Charlie leads as the active profile, then Bravo at 10 seconds and Alpha at 20, the most
        // recent first.
        QTRY_COMPARE(sheet.profileIds(), QStringList({u"c"_qs, u"b"_qs, u"a"_qs}));
        QCOMPARE(sort.by(), u"lastUpdate"_qs);
        QVERIFY(sort.descending());
        QCOMPARE(sort.modeName(), u"descending"_qs);

        // Tapping the selected row turns the direction.
        sort.tapRow(u"lastUpdate"_qs);
        QVERIFY(!sort.descending());
        // Oldest first now: Alpha at 20 seconds comes before Bravo at 10. Charlie stays on top,
        // whichever way the rest is turned.
        QTRY_COMPARE(sheet.profileIds(), QStringList({u"c"_qs, u"a"_qs, u"b"_qs}));
        // The other row takes the selection and keeps the direction.
        sort.tapRow(u"name"_qs);
        QCOMPARE(sort.by(), u"name"_qs);
        QVERIFY(!sort.descending());
        // Alphabetically Alpha also comes before Bravo, so the list equals the one before; the
        // change of key is what by() shows, and the turn to descending below tells the two apart.
        QTRY_COMPARE(sheet.profileIds(), QStringList({u"c"_qs, u"a"_qs, u"b"_qs}));
        sort.toggleMode();
        QCOMPARE(sort.modeName(), u"descending"_qs);
        QTRY_COMPARE(sheet.profileIds(), QStringList({u"c"_qs, u"b"_qs, u"a"_qs}));
    }

    void aReopenedSheetStartsAtTheDefaultOrder()
    {
        {
            // The inner scope destroys both models, which stands for closing the sheet.
            ProfilesOverviewModel sheet(*f->container);
            ProfilesSortModel sort(*f->container);
            sort.tapRow(u"name"_qs);
            QCOMPARE(sort.by(), u"name"_qs);
        }
        // Disposal waits for the timer source.
        time->timers.advance(1ms);
        ProfilesOverviewModel sheet(*f->container);
        ProfilesSortModel sort(*f->container);
        QCOMPARE(sort.by(), u"lastUpdate"_qs);
        QVERIFY(sort.descending());
        // The rows are static and need no model. Their order is that of the menu, with the default
        // first.
        QCOMPARE(ProfilesSortModel::rows().size(), 2);
        QCOMPARE(ProfilesSortModel::rows()[0].toMap()[u"label"_qs].toString(), u"Recently Updated"_qs);
        QCOMPARE(ProfilesSortModel::rows()[1].toMap()[u"label"_qs].toString(), u"Alphabetically"_qs);
    }

    void aListFailureShowsTheErrorAndTheButtonsStillWork()
    {
        // Set before the sheet is created, because the sheet starts watching the list as it is
        // built.
        repo().watchAllFailure = ProfileFailure::unexpected();
        ProfilesOverviewModel sheet(*f->container);
        QTRY_VERIFY(!sheet.listError().isEmpty());
        QCOMPARE(sheet.listError(), u"Unexpected Error"_qs);
        QCOMPARE(sheet.profileIds(), QStringList());
        repo().watchAllFailure.reset();
        // The same sheet is used on, without being reopened: a failed list must not block the
        // update of the stored profiles.
        sheet.updateSubscriptions();
        // Two of the three, as Alpha is local and has no subscription to fetch.
        QTRY_COMPARE(repo().updated.size(), 2);
    }

    void updaterResultsToastByNameOnlyWhileOpen()
    {
        // Held by pointer so that it can be destroyed halfway through the test.
        auto sheet = std::make_unique<ProfilesOverviewModel>(*f->container);
        // Failures are set by profile id, so Charlie fails while Bravo goes through in the same
        // run.
        repo().updateFailures.emplace(u"c"_qs, ProfileFailure::unexpected());
        sheet->updateSubscriptions();
        QTRY_COMPARE(shown().size(), 2);
        // In the order the profiles were updated.
        const QString first = repo().updated[0] == u"b"_qs ? u"success: \"Bravo\" Updated Successfully"_qs
                                                           : u"error: Failed to Update \"Charlie\""_qs;
        // The expected first line is derived from the repository's own record, so the test demands
        // matching order without fixing which profile goes first.
        QCOMPARE(shown()[0], first);
        QVERIFY(shown().contains(u"success: \"Bravo\" Updated Successfully"_qs));
        QVERIFY(shown().contains(u"error: Failed to Update \"Charlie\""_qs));

        sheet.reset();
        f->notifications->clear();
        // A result is put straight into the notifier's state after the sheet has gone. With no
        // sheet listening, it must pass without a toast.
        f->container->notifier(foregroundProfilesUpdateNotifierProvider)
            .setState(
                AsyncValue<std::optional<ProfileUpdateResult>>::data(ProfileUpdateResult{u"Late"_qs, true}));
        QTest::qWait(20);
        QCOMPARE(shown(), QStringList());
    }

    // ----- the tile -----

    void tileFigures()
    {
        ProfilesOverviewModel sheet(*f->container);
        ProfileTileModel remote(*f->container, u"b"_qs);
        QTRY_VERIFY(remote.hasProfile());
        QVERIFY(remote.showsTraffic());
        // The wall clock stands still in virtual time.
        QCOMPARE(remote.remainingText(), u"30 Days Remaining"_qs);
        QVERIFY(!remote.remainingIsError());
        QCOMPARE(remote.nameLabel(), u"Select \"Bravo\" as Active Profile"_qs);
        ProfileTileModel active(*f->container, u"c"_qs);
        // No wait is needed here: the first tile has its profile already, so the list has been
        // delivered.
        QVERIFY(active.active());
        // Charlie is built without subscription figures, and so the traffic part is hidden.
        QVERIFY(!active.showsTraffic());
        QCOMPARE(active.nameLabel(), u"Active Profile Name: \"Charlie\"."_qs);
    }

    void tappingTiles()
    {
        ProfilesOverviewModel sheet(*f->container);
        ProfileTileModel active(*f->container, u"c"_qs);
        ProfileTileModel other(*f->container, u"b"_qs);
        QTRY_VERIFY(other.hasProfile());
        QSignalSpy activeClosed(&active, &ProfileTileModel::closeRequested);
        QSignalSpy otherClosed(&other, &ProfileTileModel::closeRequested);
        // A tap on the active profile is a no-op: no selecting state, no repository call and no
        // request to close.
        active.select();
        QVERIFY(!active.selecting());
        QTest::qWait(20);
        QCOMPARE(repo().selected, QStringList());
        QCOMPARE(activeClosed.count(), 0);

        other.select();
        QTRY_COMPARE(otherClosed.count(), 1);
        QCOMPARE(repo().selected, QStringList({u"b"_qs}));
        // The close request and the active flag arrive separately, since the flag comes back
        // through the watched list, so it gets its own wait.
        QTRY_VERIFY(other.active());
    }

    void aFailedSelectToastsAndStays()
    {
        // The failure must reach the user as a toast and leave the sheet open, so that another
        // profile can be picked.
        repo().selectFailure = ProfileFailure::unexpected();
        ProfilesOverviewModel sheet(*f->container);
        ProfileTileModel other(*f->container, u"b"_qs);
        QTRY_VERIFY(other.hasProfile());
        QSignalSpy closed(&other, &ProfileTileModel::closeRequested);
        other.select();
        QTRY_COMPARE(shown(), QStringList({u"error: Unexpected Error"_qs}));
        QCOMPARE(closed.count(), 0);
    }

    void shareLinkToClipboardAndQr()
    {
        ProfilesOverviewModel sheet(*f->container);
        ProfileTileModel tile(*f->container, u"b"_qs);
        QTRY_VERIFY(tile.hasProfile());
        // The expected link comes from the same generator, so the checks below are about where the
        // link goes and not about its format.
        const QString link
            = LinkParser::generateSubShareLink(u"https://sub.example.com:8443/b?token=1"_qs, u"Bravo"_qs);
        QVERIFY(link.contains(u":8443"_qs));
        tile.trigger(u"copyLink"_qs);
        // Copying a link finishes within the call, which is why it is compared without polling.
        QCOMPARE(f->clipboard->content, link);
        QCOMPARE(shown(), QStringList({u"info: Exported to Clipboard"_qs}));

        tile.trigger(u"qrCode"_qs);
        QObject* qr = nullptr;
        QTRY_VERIFY((qr = openPopup(context, "QrCodeDialog")));
        // The code carries the same link as the clipboard, and the profile's name is the caption.
        QCOMPARE(qr->property("data").toString(), link);
        QCOMPARE(qr->property("message").toString(), u"Bravo"_qs);
        QCOMPARE(qr->property("codeWidth").toInt(), 268);
        QCOMPARE(qr->property("backgroundColor").value<QColor>(), QColor(Qt::white));
        QMetaObject::invokeMethod(qr, "close");
    }

    void anUnparsableLinkDoesNothing()
    {
        RemoteProfileEntity broken = remoteProfile(u"x"_qs, u"Broken"_qs);
        // This text gives no share link, so both actions have to end quietly, with no clipboard
        // write, toast or dialog.
        broken.url = u"not a url"_qs;
        repo().setProfiles({ProfileEntity(broken)});
        ProfilesOverviewModel sheet(*f->container);
        ProfileTileModel tile(*f->container, u"x"_qs);
        QTRY_VERIFY(tile.hasProfile());
        tile.trigger(u"copyLink"_qs);
        tile.trigger(u"qrCode"_qs);
        QTest::qWait(20);
        // The clipboard starts with no value, so nullopt means that it was never written.
        QCOMPARE(f->clipboard->content, std::nullopt);
        QCOMPARE(shown(), QStringList());
        QVERIFY(!openPopup(context, "QrCodeDialog"));
    }

    void aLocalProfileOffersNoUpdateNorLink()
    {
        ProfilesOverviewModel sheet(*f->container);
        ProfileTileModel tile(*f->container, u"a"_qs);
        QTRY_VERIFY(tile.hasProfile());
        // The menu of a local profile has neither entry, but trigger takes any key, so the model
        // has to ignore these two by itself.
        tile.trigger(u"update"_qs);
        tile.trigger(u"copyLink"_qs);
        QTest::qWait(20);
        QCOMPARE(repo().updated, QStringList());
        QCOMPARE(f->clipboard->content, std::nullopt);
    }

    void exportConfigToasts()
    {
        ProfilesOverviewModel sheet(*f->container);
        ProfileTileModel tile(*f->container, u"a"_qs);
        QTRY_VERIFY(tile.hasProfile());
        tile.trigger(u"exportConfig"_qs);
        QTRY_COMPARE(shown(), QStringList({u"success: Configuration Copied to Clipboard"_qs}));
        QCOMPARE(f->clipboard->content, repo().generatedConfig);
        // The failure is set between two exports on the same tile. The second one adds its own
        // line, so the first result stays at index 0.
        repo().generateFailure = ProfileFailure::unexpected();
        tile.trigger(u"exportConfig"_qs);
        QTRY_COMPARE(shown().size(), 2);
        QCOMPARE(shown()[1], u"error: Unexpected Error"_qs);
    }

    void editPushesTheDetailsPage()
    {
        ProfilesOverviewModel sheet(*f->container);
        ProfileTileModel tile(*f->container, u"b"_qs);
        QTRY_VERIFY(tile.hasProfile());
        // The tile does not navigate itself. It emits the path with the profile's id, which lets
        // this test run without a router.
        QSignalSpy pushed(&tile, &ProfileTileModel::pushRequested);
        tile.trigger(u"edit"_qs);
        QCOMPARE(pushed.count(), 1);
        QCOMPARE(pushed[0][0].toString(), u"/profiles/b"_qs);
    }

    void deleteAsksFirst_data()
    {
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<bool>("fail");
        QTest::newRow("cancelled") << false << false;
        QTest::newRow("confirmed") << true << false;
        QTest::newRow("confirmed, failing") << true << true;
    }
    void deleteAsksFirst()
    {
        QFETCH(bool, confirm);
        QFETCH(bool, fail);
        // Set before the tile is told to delete; the failing row still goes through the
        // confirmation.
        if (fail)
            repo().deleteFailure = ProfileFailure::unexpected();
        ProfilesOverviewModel sheet(*f->container);
        ProfileTileModel tile(*f->container, u"b"_qs);
        QTRY_VERIFY(tile.hasProfile());
        tile.trigger(u"delete"_qs);
        QObject* dialog = nullptr;
        QTRY_VERIFY((dialog = openPopup(context, "ConfirmationDialog")));
        QCOMPARE(dialog->property("title").toString(), u"Delete"_qs);
        QCOMPARE(dialog->property("message").toString(), u"Delete Profile Permanently?"_qs);
        // The flag covers the time while the question is open, not just the deletion, and that is
        // what holds off a second tap.
        QVERIFY(tile.deleting());
        // A second tap while asking opens nothing more.
        tile.trigger(u"delete"_qs);
        QMetaObject::invokeMethod(dialog, confirm ? "accept" : "reject");
        QTRY_VERIFY(!tile.deleting());
        // The fake records the call even when it is set to fail, so both confirmed rows expect b
        // here.
        QCOMPARE(repo().deleted, confirm ? QStringList({u"b"_qs}) : QStringList());
        // A failed deletion is reported in an alert dialog and not as a toast, so the dialog is
        // there exactly when fail is set, and the toast list below stays empty in all three rows.
        QCOMPARE(openPopup(context, "CustomAlertDialog") != nullptr, fail);
        QCOMPARE(shown(), QStringList());
    }

    void updateIsIgnoredWhileItRuns()
    {
        // The gate holds updates inside the repository until complete is called, which leaves time
        // for a second tap.
        repo().gate.emplace();
        ProfilesOverviewModel sheet(*f->container);
        ProfileTileModel tile(*f->container, u"b"_qs);
        QTRY_VERIFY(tile.hasProfile());
        tile.trigger(u"update"_qs);
        // The first update must have reached the gate before the second tap, or the tap would not
        // meet a running one.
        QTRY_COMPARE(repo().updated, QStringList({u"b"_qs}));
        tile.trigger(u"update"_qs);
        repo().gate->complete();
        // One toast and one recorded update: the second tap was dropped, not queued for later.
        QTRY_COMPARE(shown().size(), 1);
        QCOMPARE(repo().updated, QStringList({u"b"_qs}));
    }
};

QTEST_MAIN(ProfilesSheetTest)
#include "profiles_sheet_test.moc"
