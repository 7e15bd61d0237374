/*
 * Drives the add-profile notifier against fakes and checks what comes out at three places: the
 * outcome returned, the calls the repository recorded and the notifications shown. A test builds
 * its own NotifierFixture, presets the fake repository with a failure, a gate or some profiles,
 * starts an add and then compares. Most tests go through addNow, which waits for the end; the
 * tests about overlap and disposal hold the task themselves and keep the repository waiting on a
 * gate while they look at the state in between.
 */
#include "core/analytics/analytics_service.h"
#include "core/preferences/general_preferences.h"
#include "features/profile/notifier/add_profile_notifier.h"
#include "fixtures/await.h"
#include "notifier_fixture.h"

#include <QTest>

using namespace zindle;
using namespace zindle::test;

// addColumn and QFETCH carry values by metatype. The macro specialises a Qt template, so it stands
// at global scope, outside the anonymous namespace.
Q_DECLARE_METATYPE(std::optional<zindle::ProfileFailure>)

namespace {

// Notes the import kind before it throws, so a test can tell a call that failed from a call that
// was not made.
class ThrowingImportAnalytics final : public AnalyticsService
{
public:
    QCoro::Task<> logConfigImported(QString configType) override
    {
        imported << configType;
        throw std::runtime_error("analytics down");
        // Never reached, but it makes the function a coroutine: the exception is then kept in the
        // task and raised where the task is awaited, not at the call.
        co_return;
    }
    QStringList imported;
};

// Fetches the notifier anew on each call and blocks until the add has ended. It holds no
// subscription, so a test that reads the provider's state afterwards listens to it first.
AddProfileOutcome addNow(ProviderContainer& c, const QString& text)
{
    return await(c.notifier(addProfileProvider).add(text));
}

} // namespace

class AddProfileTest : public QObject
{
    Q_OBJECT

private slots:
    // Each row gives the failure the repository returns, the lines shown and the dialog text. An
    // invalid URL gets a plain error line, the other failures a dialog. An empty message means
    // that there is no dialog to look into.
    void showsItsOutcome_data()
    {
        QTest::addColumn<std::optional<ProfileFailure>>("failure");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QString>("message");
        // Row values must have the exact type of their column, hence the spelled-out optional even
        // where there is no failure.
        QTest::newRow("success") << std::optional<ProfileFailure>()
                                 << QStringList{"success: Profile Saved Successfully"} << "";
        QTest::newRow("invalid URL") << std::optional<ProfileFailure>(ProfileFailure::invalidUrl())
                                     << QStringList{"error: Invalid URL"} << "";
        QTest::newRow("refused by the core")
            << std::optional<ProfileFailure>(
                   ProfileFailure::invalidConfig(QStringLiteral("unknown outbound")))
            << QStringList{"dialog: Failed to Add Profile"} << "Invalid Configs\nunknown outbound";
        QTest::newRow("unexpected") << std::optional<ProfileFailure>(ProfileFailure::unexpected())
                                    << QStringList{"dialog: Failed to Add Profile"} << "Unexpected Error";
    }

    void showsItsOutcome()
    {
        QFETCH(std::optional<ProfileFailure>, failure);
        QFETCH(QStringList, shown);
        QFETCH(QString, message);
        NotifierFixture f;
        ProviderContainer& c = *f.container;
        f.repository->addFailure = failure;
        // Held to the end of the test, so the provider is still being watched when its state is
        // read after the add.
        Subscription sheet = c.listen(addProfileProvider, [](const auto&) {});

        const AddProfileOutcome outcome = addNow(c, QStringLiteral("https://sub.example.com/s"));
        QCOMPARE(outcome.kind, failure ? AddProfileOutcome::Kind::failed : AddProfileOutcome::Kind::done);
        QCOMPARE(f.notifications->lines(), shown);
        // Rows without a dialog leave the list empty, and first() needs at least one entry.
        if (!message.isEmpty())
            QCOMPARE(f.notifications->dialogs().first().message, message);
        const auto state = c.read(addProfileProvider);
        QCOMPARE(state.hasError(), failure.has_value());
        if (!failure)
            QVERIFY(state.valueOrNull()->has_value());
    }

    // The stored URL must carry flag=meta as one whole parameter, once. With no query it starts
    // one with "?", after token=1 it is joined with "&", and flag=metadata does not count as a
    // match, so the parameter is still added. The install link is first reduced to its
    // percent-decoded url parameter.
    void flagsSubscriptionUrlsOnce_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("stored");
        QTest::newRow("no query") << "https://sub.example.com/s"
                                  << "https://sub.example.com/s?flag=meta";
        QTest::newRow("a query") << "https://sub.example.com/s?token=1"
                                 << "https://sub.example.com/s?token=1&flag=meta";
        QTest::newRow("already flagged") << "https://sub.example.com/s?token=1&flag=meta"
                                         << "https://sub.example.com/s?token=1&flag=meta";
        QTest::newRow("flag first") << "https://sub.example.com/s?flag=meta&token=1"
                                    << "https://sub.example.com/s?flag=meta&token=1";
        QTest::newRow("another flag value") << "https://sub.example.com/s?flag=metadata"
                                            << "https://sub.example.com/s?flag=metadata&flag=meta";
        QTest::newRow("install link") << "clash://install-config?url=https%3A%2F%2Fsub.example.com%2Fs&name=N"
                                      << "https://sub.example.com/s?flag=meta";
    }

    void flagsSubscriptionUrlsOnce()
    {
        QFETCH(QString, text);
        QFETCH(QString, stored);
        NotifierFixture f;
        QCOMPARE(addNow(*f.container, text).kind, AddProfileOutcome::Kind::done);
        // The size is checked before the index is used; a failed compare leaves the test here.
        QCOMPARE(f.repository->addedByUrl.size(), 1);
        QCOMPARE(f.repository->addedByUrl[0].url, stored);
        QVERIFY(f.repository->addedByUrl[0].hadCancelToken);
    }

    // The truth table of "preference on, or nothing active yet": only an active profile together
    // with the preference off keeps the new profile inactive.
    void decidesMarkAsActive_data()
    {
        QTest::addColumn<bool>("activeExists");
        QTest::addColumn<bool>("preference");
        QTest::addColumn<bool>("markAsActive");
        QTest::newRow("no active, preference off") << false << false << true;
        QTest::newRow("no active, preference on") << false << true << true;
        QTest::newRow("active, preference off") << true << false << false;
        QTest::newRow("active, preference on") << true << true << true;
    }

    void decidesMarkAsActive()
    {
        QFETCH(bool, activeExists);
        QFETCH(bool, preference);
        QFETCH(bool, markAsActive);
        NotifierFixture f;
        await(f.store->setBool(QStringLiteral("mark_new_profile_active"), preference));
        // Profile "a" exists in every row and only its active flag varies, so the "no active" rows
        // cover a store that has profiles but none active.
        f.repository->setProfiles({remoteProfile("a", "A", activeExists)});
        // A share link is stored by content and not by URL, which is why addedByContent is read
        // below.
        addNow(*f.container, QStringLiteral("vless://u@h.example:1#Node"));
        QCOMPARE(f.repository->addedByContent.size(), 1);
        QCOMPARE(f.repository->addedByContent[0].markAsActive, markAsActive);
    }

    // Replays the notifier's random source with the same seed, so the digits must be drawn in the
    // same order and with the same bound, 0 to 8. The first add meets no clash and must draw
    // nothing; the second takes d1, the third d2 and then d3. One extra draw anywhere would shift
    // all later names.
    void keepsLocalNamesApartWithSeededDigits()
    {
        NotifierFixture f;
        ProviderContainer& c = *f.container;
        QRandomGenerator expected(NotifierFixture::seed);
        const QString d1 = QString::number(expected.bounded(9));
        const QString d2 = QString::number(expected.bounded(9));
        const QString d3 = QString::number(expected.bounded(9));

        const QString text = QStringLiteral("trojan://p@h.example:1#Node");
        addNow(c, text);
        addNow(c, text);
        QCOMPARE(f.repository->addedByContent[0].name, QStringLiteral("Node"));
        QCOMPARE(f.repository->addedByContent[1].name, "Node" + d1);

        // A name whose first digit clashes again gets a second one.
        f.repository->setProfiles({localProfile("x", "Node"), localProfile("y", "Node" + d2)});
        addNow(c, text);
        QCOMPARE(f.repository->addedByContent[2].name, "Node" + d2 + d3);
    }

    // Adding comes before deleting, so a refused configuration leaves the user with the old
    // profile. The first half checks the order of the two calls, the second half that a failed add
    // deletes nothing.
    void replacesTheWarpProfileOnlyOnceTheNewOneIsStored()
    {
        NotifierFixture f;
        ProviderContainer& c = *f.container;
        f.repository->setProfiles({localProfile("old", "Zindle WARP", true)});
        addNow(c, AddProfile::builtInWarpProfile);
        QCOMPARE(f.repository->addedByContent.last().name, QStringLiteral("Zindle WARP"));
        const QStringList order
            = f.repository->calls.filter(QRegularExpression("^(addByContent|deleteById)"));
        QCOMPARE(order, (QStringList{"addByContent Zindle WARP", "deleteById old"}));

        // Puts the old profile back and empties the record of deletions, since the first half has
        // already replaced it.
        f.repository->setProfiles({localProfile("old", "Zindle WARP", true)});
        f.repository->deleted.clear();
        f.repository->addFailure = ProfileFailure::invalidConfig(QStringLiteral("warp is not supported"));
        QCOMPARE(addNow(c, AddProfile::builtInWarpProfile).kind, AddProfileOutcome::Kind::failed);
        QCOMPARE(f.repository->deleted, QStringList{});
        QVERIFY(f.repository->byName("Zindle WARP"));
    }

    void aSecondAddDuringOneIsDropped()
    {
        NotifierFixture f;
        ProviderContainer& c = *f.container;
        Subscription sheet = c.listen(addProfileProvider, [](const auto&) {});
        auto& notifier = c.notifier(addProfileProvider);
        // The repository gets a copy of the gate, yet completing this one releases it: copies
        // share one state.
        const OneShot<> gate;
        f.repository->gate = gate;
        QCoro::Task<AddProfileOutcome> first = notifier.add(QStringLiteral("https://sub.example.com/one"));
        QVERIFY(c.read(addProfileProvider).isLoading());
        // Awaited while the gate is still closed, with a bound of 1000 ms: a dropped add must
        // return at once and not queue behind the first.
        const AddProfileOutcome second = await(notifier.add(QStringLiteral("https://sub.example.com/two")),
                                               std::chrono::milliseconds(1000));
        QCOMPARE(second.kind, AddProfileOutcome::Kind::dropped);
        gate.complete();
        // A task cannot be copied, so it is moved into await.
        QCOMPARE(await(std::move(first)).kind, AddProfileOutcome::Kind::done);
        QCOMPARE(f.repository->addedByUrl.size(), 1);
        QCOMPARE(f.notifications->lines().size(), 1);
    }

    // One add by URL and one by content, each meeting an analytics call that throws; both must
    // still end as done.
    void reportsTheImportKindAndIgnoresAnalyticsFailures()
    {
        NotifierFixture f;
        ThrowingImportAnalytics analytics;
        AnalyticsService::setInstance(&analytics);
        const auto url = addNow(*f.container, QStringLiteral("https://sub.example.com/s"));
        const auto content = addNow(*f.container, QStringLiteral("vless://u@h.example:1#N"));
        // The service holds a plain pointer to a local object. It is cleared before the compares,
        // because a failing compare returns from the test at once and would leave the pointer
        // dangling.
        AnalyticsService::setInstance(nullptr);
        QCOMPARE(url.kind, AddProfileOutcome::Kind::done);
        QCOMPARE(content.kind, AddProfileOutcome::Kind::done);
        QCOMPARE(analytics.imported, (QStringList{"url", "content"}));
    }

    // Invalidating the provider in mid-add does not stop the add: its task still ends as done. Its
    // result must not reach the user or the fresh state that took its place.
    void disposalDuringAnAddShowsNothing()
    {
        NotifierFixture f;
        ProviderContainer& c = *f.container;
        const OneShot<> gate;
        f.repository->gate = gate;
        std::optional<Subscription> sheet = c.listen(addProfileProvider, [](const auto&) {});
        QCoro::Task<AddProfileOutcome> adding
            = c.notifier(addProfileProvider).add(QStringLiteral("vless://u@h:1"));
        // The add sheet's Cancel.
        c.invalidate(addProfileProvider);
        // valueOrNull gives a pointer to an optional. A non-null pointer means the fresh state is
        // data and not loading; the optional inside, checked at the end, stays empty as long as no
        // profile was added.
        QVERIFY(c.read(addProfileProvider).valueOrNull());
        gate.complete();
        QCOMPARE(await(std::move(adding)).kind, AddProfileOutcome::Kind::done);
        QVERIFY(f.notifications->lines().isEmpty());
        QCOMPARE(c.read(addProfileProvider).valueOrNull()->has_value(), false);
    }
};

// Runs the tests under a QCoreApplication: there is an event loop for the coroutines, but no
// display is needed.
QTEST_GUILESS_MAIN(AddProfileTest)
#include "add_profile_test.moc"
