/*
 * Checks the notifiers behind the profile list: the active profile, the overview with its sort
 * order, the export to the clipboard and the manual update of one profile. The tests change the
 * fake repository or call a notifier, then read the providers again to see that the change came
 * through. Subscriptions stand in for the views and keep a provider watched while a test works
 * with it. Failures are expected in one of three forms: an error state, a returned error value or,
 * when a future is awaited, an exception.
 */
#include "core/analytics/analytics_service.h"
#include "features/profile/notifier/active_profile_notifier.h"
#include "features/profile/notifier/profiles_overview_notifier.h"
#include "features/profile/notifier/update_profile_notifier.h"
#include "fixtures/await.h"
#include "fixtures/log_capture.h"
#include "notifier_fixture.h"

#include <QTest>

using namespace zindle;
using namespace zindle::test;

namespace {

// Keeps the list's order, so a compare also checks the sorting.
QStringList idsOf(const QList<ProfileEntity>& profiles)
{
    QStringList ids;
    for (const ProfileEntity& p : profiles)
        ids << p.id();
    return ids;
}

// Returns a list and not a single id, so that two active profiles would show up as a failure.
QStringList activeIds(const QList<ProfileEntity>& profiles)
{
    QStringList ids;
    for (const ProfileEntity& p : profiles)
        if (p.active())
            ids << p.id();
    return ids;
}

// Awaits the provider's future, so an error state comes out as a thrown failure and not as an
// empty optional.
std::optional<ProfileEntity> activeNow(ProviderContainer& c)
{
    return await(c.future(activeProfileProvider));
}

// Counts the call before throwing, which proves that the export did reach analytics.
class ThrowingAnalytics final : public AnalyticsService
{
public:
    QCoro::Task<> logConfigExported() override
    {
        ++exports;
        throw std::runtime_error("analytics down");
        // Not reached; its presence turns the function into a coroutine, so the exception travels
        // in the task.
        co_return;
    }
    int exports = 0;
};

} // namespace

class ProfileStateTest : public QObject
{
    Q_OBJECT

private slots:
    // Walks one container through its states in order: nothing active, an active profile from the
    // store, a value set by hand, the store's next change, and at last a failure.
    void activeProfileFollowsTheStoreAndCanBeSet()
    {
        NotifierFixture f;
        ProviderContainer& c = *f.container;
        QCOMPARE(activeNow(c), std::nullopt);

        f.repository->setProfiles({remoteProfile("a", "A", true), localProfile("b", "B")});
        QCOMPARE(activeNow(c)->id(), QStringLiteral("a"));

        // The panel's import sets the profile it imported; the store's next change wins again.
        const ProfileEntity imported = remoteProfile("b2", "Imported", true);
        c.notifier(activeProfileProvider).setState(AsyncValue<std::optional<ProfileEntity>>::data(imported));
        QCOMPARE(activeNow(c), imported);
        f.repository->setProfiles({remoteProfile("a", "A"), localProfile("b", "B", true)});
        QCOMPARE(activeNow(c)->id(), QStringLiteral("b"));

        f.repository->publishActiveFailure(ProfileFailure::notFound());
        const auto state = c.read(activeProfileProvider);
        QVERIFY(state.hasError());
        // Readers awaiting it receive the repository's failure itself.
        try {
            activeNow(c);
            // QFAIL returns from the test and does not throw, so the handler below cannot swallow
            // it.
            QFAIL("the failure was not raised");
        } catch (const ProfileFailure& failure) {
            QVERIFY(failure.is<ProfileNotFoundFailure>());
        }
    }

    // While the repository is still being created, the active profile must report an error and the
    // list operations must return one.
    void activeProfileIsAnErrorUntilTheRepositoryIsReady()
    {
        const OneShot<> ready;
        NotifierFixture f({profileRepositoryProvider.overrideWith([ready](Ref) {
            // The gate is passed as an argument and not captured. A coroutine copies its
            // parameters into its own frame, while captures live in the lambda object, which is
            // gone once the call returns and the coroutine is still suspended.
            return [](OneShot<> gate) -> QCoro::Task<std::shared_ptr<ProfileRepository>> {
                co_await gate;
                co_return std::shared_ptr<ProfileRepository>();
            }(ready);
        })});
        QVERIFY(f.container->read(activeProfileProvider).hasError());
        // The list operations fail rather than throw.
        auto& overview = f.container->notifier(profilesOverviewNotifierProvider);
        QVERIFY(!await(overview.deleteProfile(remoteProfile("a", "A"))).has_value());
        QVERIFY(!await(overview.selectActiveProfile("a")).has_value());
        // Released only after the checks, so the repository was pending for all of them.
        ready.complete();
    }

    // Goes through deleting an inactive profile, selecting another, deleting the active one and a
    // delete that fails. Deleting "b" leaves "a" active; deleting the active "c" leaves none, as
    // no other profile is promoted.
    void deletingAndSelectingKeepAtMostOneActive()
    {
        NotifierFixture f;
        ProviderContainer& c = *f.container;
        f.repository->setProfiles(
            {remoteProfile("a", "A", true), remoteProfile("b", "B"), localProfile("c", "C")});
        Subscription list = c.listen(profilesOverviewNotifierProvider, [](const auto&) {});
        auto& overview = c.notifier(profilesOverviewNotifierProvider);
        // Reads the list afresh at each call, so one helper serves before and after a change.
        const auto listNow = [&c] { return c.read(profilesOverviewNotifierProvider).requireValue(); };

        QVERIFY(await(overview.deleteProfile(remoteProfile("b", "B"))).has_value());
        QCOMPARE(activeIds(listNow()), QStringList{"a"});
        QCOMPARE(activeNow(c)->id(), QStringLiteral("a"));

        QVERIFY(await(overview.selectActiveProfile("c")).has_value());
        QCOMPARE(activeIds(listNow()), QStringList{"c"});
        // "c" was last in the list given to the store; being active now moves it to the front.
        QCOMPARE(idsOf(listNow()).first(), QStringLiteral("c"));

        QVERIFY(await(overview.deleteProfile(localProfile("c", "C", true))).has_value());
        QCOMPARE(activeIds(listNow()), QStringList{});
        QCOMPARE(activeNow(c), std::nullopt);

        f.repository->deleteFailure = ProfileFailure::notFound();
        // Captures from here on, so the warning can only come from the failing delete.
        LogCapture log;
        const auto failed = await(overview.deleteProfile(remoteProfile("a", "A")));
        QVERIFY(!failed && failed.error().is<ProfileNotFoundFailure>());
        QVERIFY(log.contains("ProfilesOverviewNotifier Warning: failed to delete profile"));
        // Covers the whole test: none of these operations shows a notification, the failing one
        // included.
        QVERIFY(f.notifications->lines().isEmpty());
    }

    // The active profile leads whatever the order, and only the rest is sorted. "z" is the oldest
    // and still comes first; by latest update "a" (now) precedes "m" (60 s ago).
    void sortChangesRestartTheListWithTheActiveFirst()
    {
        NotifierFixture f;
        ProviderContainer& c = *f.container;
        const QDateTime t0 = QDateTime::currentDateTime();
        f.repository->setProfiles({remoteProfile("m", "Mid", false, t0.addSecs(-60)),
                                   remoteProfile("z", "Zed", true, t0.addSecs(-120)),
                                   remoteProfile("a", "Alpha", false, t0)});
        QList<QStringList> seen;
        // States without a value are skipped, so seen holds only lists.
        Subscription list = c.listen(profilesOverviewNotifierProvider, [&seen](const auto& v) {
            if (const auto* l = v.valueOrNull())
                seen << idsOf(*l);
        });
        QCOMPARE(idsOf(c.read(profilesOverviewNotifierProvider).requireValue()),
                 (QStringList{"z", "a", "m"}));

        auto& sort = c.notifier(profilesOverviewSortNotifierProvider);
        // Changing the field keeps the mode: still descending, so Mid comes before Alpha until the
        // mode is toggled. No await stands between the change and the compare, so the new list
        // must be there at once.
        sort.changeSort(ProfilesSort::name);
        QCOMPARE(seen.last(), (QStringList{"z", "m", "a"}));
        sort.toggleMode();
        QCOMPARE(seen.last(), (QStringList{"z", "a", "m"}));
        QCOMPARE(c.read(profilesOverviewSortNotifierProvider),
                 (ProfilesSortSelection{ProfilesSort::name, SortMode::ascending}));
    }

    // Choosing the field already in use changes nothing, toggling twice gets back to the start,
    // and the selection lives only as long as something watches it.
    void sortSelectionOperations()
    {
        NotifierFixture f;
        ProviderContainer& c = *f.container;
        const ProfilesSortSelection initial{ProfilesSort::lastUpdate, SortMode::descending};
        {
            Subscription watching = c.listen(profilesOverviewSortNotifierProvider, [](const auto&) {});
            auto& sort = c.notifier(profilesOverviewSortNotifierProvider);
            QCOMPARE(c.read(profilesOverviewSortNotifierProvider), initial);
            sort.changeSort(ProfilesSort::lastUpdate);
            QCOMPARE(c.read(profilesOverviewSortNotifierProvider), initial);
            sort.toggleMode();
            QCOMPARE(c.read(profilesOverviewSortNotifierProvider).mode, SortMode::ascending);
            sort.toggleMode();
            QCOMPARE(c.read(profilesOverviewSortNotifierProvider), initial);
            // Leaves a selection other than the initial one, otherwise the fresh start checked
            // below could not be told from a kept state.
            sort.changeSort(ProfilesSort::name);
        }
        // Nothing watched it any more: the next reader starts afresh.
        QTRY_VERIFY(!c.exists(profilesOverviewSortNotifierProvider));
        QCOMPARE(c.read(profilesOverviewSortNotifierProvider), initial);
        QCOMPARE(present(ProfilesSort::lastUpdate), QStringLiteral("Recently Updated"));
        QCOMPARE(present(ProfilesSort::name), QStringLiteral("Alphabetically"));
    }

    // Three exports in turn: the configuration cannot be generated, the clipboard refuses the
    // text, and both succeed. The first must leave the clipboard as it was.
    void exportPutsTheConfigurationOnTheClipboard()
    {
        NotifierFixture f;
        ProviderContainer& c = *f.container;
        f.repository->setProfiles({remoteProfile("a", "A", true)});
        Subscription list = c.listen(profilesOverviewNotifierProvider, [](const auto&) {});
        auto& overview = c.notifier(profilesOverviewNotifierProvider);

        f.clipboard->content = QStringLiteral("before");
        f.repository->generateFailure = ProfileFailure::invalidConfig(QStringLiteral("no outbounds"));
        const auto failed = await(overview.exportConfigToClipboard(remoteProfile("a", "A")));
        QVERIFY(!failed && failed.error().is<ProfileInvalidConfigFailure>());
        QCOMPARE(f.clipboard->content, QStringLiteral("before"));
        f.repository->generateFailure.reset();
        f.clipboard->failWrites = true;
        const auto unwritable = await(overview.exportConfigToClipboard(remoteProfile("a", "A")));
        // A failed clipboard write is reported as an unexpected failure, apart from the
        // repository's own failures.
        QVERIFY(!unwritable && unwritable.error().is<ProfileUnexpectedFailure>());
        f.clipboard->failWrites = false;

        // Analytics that fails (or was never set up) does not stop the export.
        ThrowingAnalytics analytics;
        AnalyticsService::setInstance(&analytics);
        const auto exported = await(overview.exportConfigToClipboard(remoteProfile("a", "A")));
        // Cleared before the checks, since analytics is a local object and a failing check ends
        // the test at once.
        AnalyticsService::setInstance(nullptr);
        QVERIFY(exported.has_value());
        QCOMPARE(analytics.exports, 1);
        QCOMPARE(f.clipboard->content.value_or(QString()), f.repository->generatedConfig);
    }

    // A reconnect needs both: the profile is active and its update succeeded. A failed update of
    // the active profile leaves the connection alone and opens a dialog.
    void manualUpdateReconnectsOnlyTheActiveProfile_data()
    {
        QTest::addColumn<bool>("active");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QStringList>("reconnects");
        QTest::addColumn<QString>("shown");
        QTest::newRow("active") << true << false << QStringList{"p"}
                                << "success: Profile Updated Successfully";
        QTest::newRow("inactive") << false << false << QStringList{}
                                  << "success: Profile Updated Successfully";
        QTest::newRow("active, failing")
            << true << true << QStringList{} << "dialog: Failed to Update Profile";
    }

    void manualUpdateReconnectsOnlyTheActiveProfile()
    {
        QFETCH(bool, active);
        QFETCH(bool, fails);
        QFETCH(QStringList, reconnects);
        QFETCH(QString, shown);
        NotifierFixture f;
        ProviderContainer& c = *f.container;
        const RemoteProfileEntity profile = remoteProfile("p", "P", active);
        // "q" takes the opposite flag, so exactly one profile is active in each row. In the
        // inactive row a reconnect set off by some other active profile would be noticed.
        f.repository->setProfiles({profile, remoteProfile("q", "Q", !active)});
        // Failures are keyed by profile id; "q" would still update.
        if (fails)
            f.repository->updateFailures.emplace("p",
                                                 ProfileFailure::invalidConfig(QStringLiteral("refused")));
        Subscription menu = c.listen(updateProfileProvider("p"), [](const auto&) {});

        // The update returns no value, so success is judged by the provider's state, the
        // reconnects and the notifications.
        await(c.notifier(updateProfileProvider("p")).updateProfile(profile));
        QCOMPARE(*f.reconnects, reconnects);
        QCOMPARE(f.notifications->lines(), QStringList{shown});
        if (fails)
            QCOMPARE(f.notifications->dialogs().first().message, QStringLiteral("Invalid Configs\nrefused"));
        QCOMPARE(c.read(updateProfileProvider("p")).hasError(), fails);
    }

    // While the gate holds the first update, a second call must return without reaching the
    // repository, reconnecting or notifying.
    void aSecondManualUpdateDuringOneIsDropped()
    {
        NotifierFixture f;
        ProviderContainer& c = *f.container;
        const RemoteProfileEntity profile = remoteProfile("p", "P", true);
        f.repository->setProfiles({profile});
        Subscription menu = c.listen(updateProfileProvider("p"), [](const auto&) {});
        auto& notifier = c.notifier(updateProfileProvider("p"));
        // Equal ids must lead to the same notifier. With one notifier per call, the second update
        // would not know of the first.
        QCOMPARE(&notifier, &c.notifier(updateProfileProvider(QStringLiteral("p"))));

        const OneShot<> gate;
        f.repository->gate = gate;
        QCoro::Task<> first = notifier.updateProfile(profile);
        await(notifier.updateProfile(profile), std::chrono::milliseconds(1000));
        // The fake notes the id before it waits at the gate, so one entry here means the first
        // update has begun and the second was not passed on.
        QCOMPARE(f.repository->updated, QStringList{"p"});
        gate.complete();
        await(std::move(first));
        QCOMPARE(f.repository->updated, QStringList{"p"});
        QCOMPARE(*f.reconnects, QStringList{"p"});
        QCOMPARE(f.notifications->lines().size(), 1);
    }
};

QTEST_GUILESS_MAIN(ProfileStateTest)
#include "profile_state_test.moc"
