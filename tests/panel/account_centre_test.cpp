/*
 * Runs the account view model and the page models of the account centre, the rewards page and the
 * drawer against a fake panel. Each test starts with a fresh environment from makeApp(), signs in
 * by storing a token the panel issued, then builds a page model on the container and waits for its
 * state to settle. Results are checked on three sides: the model's own properties, the requests
 * that reached the panel, and the messages shown. Late answers are held back on virtual time.
 */
#include "core/async/task_helpers.h"
#include "core/localization/locale_preferences.h"
#include "core/notification/message_area.h"
#include "core/router/router.h"
#include "features/app/router/router_provider.h"
#include "features/panel/data/balance_service.h"
#include "features/panel/data/invite_code_service.h"
#include "features/panel/data/panel_credentials.h"
#include "features/panel/data/user_service.h"
#include "features/panel/notifier/auth_provider.h"
#include "features/panel/service/in_app_purchase_service.h"
#include "features/panel/views/user_info/account_store.h"
#include "features/panel/views/user_info/rewards_page_model.h"
#include "features/panel/views/user_info/user_info_page_model.h"
#include "features/panel/views/user_info/user_info_view_model.h"
#include "features/shell/adaptive_root_scaffold_model.h"
#include "fixtures/fake_text_clipboard.h"
#include "fixtures/recording_analytics.h"
#include "panel_test_app.h"

#include <QSignalSpy>
#include <QTest>

using namespace zindle;
using namespace zindle::test;
using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

// Lets a test data column hold this type. The declaration must come before code that uses the type
// in a QVariant.
Q_DECLARE_METATYPE(std::optional<qint64>)
#include "fixtures/shared_meta_types.h"
Q_DECLARE_METATYPE(zindle::MessageTone)

namespace {

const QString email = QStringLiteral("me@example.com");
// A fixed local noon that the expiry tests count from, so their day counts do not depend on when
// they run.
const QDateTime now(QDate(2025, 6, 1), QTime(12, 0));

// Gives the form in which the panel states an expiry: seconds since the epoch. Negative arguments
// lie in the past.
qint64 secondsFromNow(qint64 seconds)
{
    return now.toSecsSinceEpoch() + seconds;
}

// A store that says the app came from it and recovers what the test sets.
class FakeAccountStore final : public AccountStore
{
public:
    bool installed = true;
    QList<QVariantMap> records;
    // When set, recovery throws with this text and the records are not returned.
    std::optional<QString> failure;
    // Counted before a possible throw, so failed attempts are included.
    int recoveries = 0;

    QCoro::Task<bool> isInstalledFromStore(ScreenHandle, ProviderContainer*) override { co_return installed; }
    QCoro::Task<QList<QVariantMap>> recoverUnverifiedOrders(ScreenHandle, ProviderContainer*) override
    {
        ++recoveries;
        if (failure)
            throw std::runtime_error(failure->toStdString());
        co_return records;
    }
};

// The given language, as if the user had chosen it.
class FixedLocale final : public LocalePreferences
{
public:
    explicit FixedLocale(AppLocale locale)
        : m_locale(locale)
    { }
    AppLocale build(Ref&) override { return m_locale; }

private:
    AppLocale m_locale;
};

// Makes an order with nothing but its status, the one field these tests vary.
QVariantMap record(const QString& status)
{
    return QVariantMap{{QStringLiteral("status"), status}};
}

} // namespace

// The account centre and the rewards page against the fake panel: the account view model, the page rules,
// the store's restore flow, the transfer and the invite codes.
class AccountCentreTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<PanelTestApp> app;
    // The test keeps shared ownership of what it puts into the container, so it can set and read
    // the fakes while the models use them.
    std::shared_ptr<Router> router;
    std::shared_ptr<FakeClipboard> clipboard;
    std::shared_ptr<FakeAccountStore> store;

    void makeApp(std::vector<Override> more = {})
    {
        // One environment at a time: the old one's end resets the panel client's process-wide state.
        app.reset();
        // New fakes for each environment, so the clipboard and the recovery count start empty even
        // when a test builds a second one.
        router = std::make_shared<Router>();
        clipboard = std::make_shared<FakeClipboard>();
        store = std::make_shared<FakeAccountStore>();
        // The test's own overrides stay in the list and the common ones are added after them, so a
        // caller should not pass a second override for these three providers.
        more.push_back(routerProvider.overrideWithValue(router));
        more.push_back(textClipboardProvider.overrideWithValue(clipboard));
        more.push_back(accountStoreProvider.overrideWithValue(store));
        app = std::make_unique<PanelTestApp>(std::nullopt, std::move(more));
    }
    ProviderContainer& container() { return *app->container; }
    UserInfoViewModel& viewModel()
    {
        return container().notifier<UserInfoViewModel>(userInfoViewModelProvider);
    }
    // The info record is used only when the account is first added; signing in a known user again
    // leaves its record as it was. The token is stored before this returns, so a fetch made next
    // is an authorised one.
    void signIn(const QString& who, Json info = Json::object())
    {
        if (!app->panel.hasUser(who))
            app->panel.addUser(who, QStringLiteral("pw"), std::move(info));
        await(storeToken(app->panel.signIn(who)));
    }
    // The view model made and its first fetch answered.
    const UserInfoState& settled()
    {
        viewModel();
        // On failure QTRY_VERIFY runs a plain return, which would not compile in a function that
        // returns a reference. Inside the lambda it leaves just the lambda, and the failure is
        // still recorded.
        [&] { QTRY_VERIFY(!viewModel().isLoading()); }();
        return viewModel().state();
    }
    // Runs one more fetch to its end and gives the caller's result, which is empty when the panel
    // refuses or the answer cannot be read.
    std::optional<UserInfo> fetchNow() { return app->env.finish(viewModel().fetchUserInfo()); }
    int requestsTo(const QByteArray& method, const QString& path) const
    {
        return app->panel.countOf(method, path);
    }
    // Reads the message area of the container, where the page models put their messages. Calls
    // given app->screen() are checked through app->messages instead.
    [[nodiscard]] std::optional<SnackMessage> shownMessage() const
    {
        return app->container->read(messageAreaProvider)->current();
    }

private Q_SLOTS:
    // Runs before every test function and every data row, so no account, token or request count
    // carries over.
    void init() { makeApp(); }
    void cleanup()
    {
        // The environment goes first because its container was given the router.
        app.reset();
        router.reset();
    }

    // Remaining time: whole days toward zero, the badge texts and when a plan counts as permanent.
    void expiry_data()
    {
        QTest::addColumn<qint64>("offset"); // seconds from now to the expiry
        QTest::addColumn<QString>("badge");
        QTest::addColumn<bool>("permanent");
        // 36 hours are 1.5 days, cut toward zero to 1. At 12 hours the same cut gives 0, and the
        // badge then leaves the number out.
        QTest::newRow("36 h ago") << qint64(-36 * 3600) << "Expired 1 days" << false;
        QTest::newRow("12 h ago") << qint64(-12 * 3600) << "Expired" << false;
        // Less than a day ahead also cuts to 0, but it reads as remaining time, not as expired.
        QTest::newRow("5 h ahead") << qint64(5 * 3600) << "0 days" << false;
        QTest::newRow("999 days") << qint64(999) * 86400 << "999 days" << false;
        // The limit is inclusive: exactly 1000 whole days already count as permanent, while 999
        // still show a number.
        QTest::newRow("1000 days") << qint64(1000) * 86400 << "No Expiration" << true;
    }
    void expiry()
    {
        QFETCH(qint64, offset);
        QFETCH(QString, badge);
        QFETCH(bool, permanent);
        QCOMPARE(UserInfoPageModel::_getExpirationText(secondsFromNow(offset), now), badge);
        QCOMPARE(UserInfoPageModel::_isPermanentPlan(secondsFromNow(offset), now), permanent);
    }

    void formatsTheLocalDate()
    {
        // Half past midnight local time. In a zone ahead of UTC the UTC date is still the day
        // before, so formatting in UTC would give 2026-03-06 there.
        const QDateTime local(QDate(2026, 3, 7), QTime(0, 30));
        QCOMPARE(UserInfoPageModel::_formatTimestamp(local.toSecsSinceEpoch()), QStringLiteral("2026-03-07"));
    }

    // The card's plan row: the date line only below 1000 days, nothing about expiry without a plan.
    void planRow_data()
    {
        QTest::addColumn<bool>("withPlan");
        QTest::addColumn<std::optional<qint64>>("offset");
        QTest::addColumn<QString>("expiryLine");
        QTest::addColumn<QString>("badge");
        // The expected date comes from the page's own formatter, since the local date of a moment
        // depends on the machine's time zone. The format itself is checked in the test above.
        const QString date999 = UserInfoPageModel::_formatTimestamp(secondsFromNow(qint64(999) * 86400));
        QTest::newRow("999 days") << true << std::optional<qint64>(qint64(999) * 86400)
                                  << "Expires At: " + date999 << "999 days";
        QTest::newRow("1000 days") << true << std::optional<qint64>(qint64(1000) * 86400) << QString()
                                   << "No Expiration";
        // No expiry is not the same as a distant one: the badge stays empty instead of saying "No
        // Expiration".
        QTest::newRow("plan without expiry") << true << std::optional<qint64>() << QString() << QString();
        QTest::newRow("expiry without plan")
            << false << std::optional<qint64>(qint64(10) * 86400) << QString() << QString();
    }
    void planRow()
    {
        QFETCH(bool, withPlan);
        QFETCH(std::optional<qint64>, offset);
        QFETCH(QString, expiryLine);
        QFETCH(QString, badge);
        // Fields that do not apply are left out of the record altogether, so these rows test
        // absent keys and not null values.
        Json info = Json::object();
        if (withPlan)
            info["plan"] = Json{{"id", 1}, {"name", "Pro"}};
        if (offset)
            info["expired_at"] = secondsFromNow(*offset);
        signIn(email, info);
        UserInfoPageModel page(container());
        // The clock is set before the page's values are read. With the real date the 999 day row
        // would drift away from its expected badge.
        page.setClock([] { return now; });
        QTRY_VERIFY(page.hasUser() && !page.loading());
        QCOMPARE(page.hasPlan(), withPlan);
        QCOMPARE(page.planName(), withPlan ? QStringLiteral("Pro") : QString());
        QCOMPARE(page.expiryLine(), expiryLine);
        QCOMPARE(page.badge(), badge);
    }

    void planNames_data()
    {
        QTest::addColumn<AppLocale>("locale");
        QTest::addColumn<Json>("plan");
        QTest::addColumn<QString>("shown");
        const Json both{{"name", "基础"}, {"name_en", "Basic"}, {"name_tw", "基礎"}};
        const Json none{{"name", "基础"}};
        // An absent translation falls back to the plain name, while one that is present but empty
        // is shown as it is, so the two need separate rows.
        const Json empty{{"name", "基础"}, {"name_en", ""}, {"name_tw", ""}};
        QTest::newRow("en") << AppLocale::en << both << "Basic";
        QTest::newRow("en, name_en absent") << AppLocale::en << none << "基础";
        QTest::newRow("en, name_en empty") << AppLocale::en << empty << "";
        QTest::newRow("zhCn") << AppLocale::zhCn << both << "基础";
        QTest::newRow("zhTw") << AppLocale::zhTw << both << "基礎";
        QTest::newRow("zhTw, name_tw absent") << AppLocale::zhTw << none << "基础";
        QTest::newRow("zhTw, name_tw empty") << AppLocale::zhTw << empty << "";
    }
    void planNames()
    {
        QFETCH(AppLocale, locale);
        QFETCH(Json, plan);
        QFETCH(QString, shown);
        // Replaces the environment init() made, because the language has to be in place before the
        // page model reads it. The lambda copies the locale and can make a new notifier whenever
        // the container asks for one.
        makeApp({localePreferencesProvider.overrideWith(
            [locale] { return std::make_unique<FixedLocale>(locale); })});
        signIn(email, Json{{"plan", plan}});
        UserInfoPageModel page(container());
        QTRY_VERIFY(page.hasPlan());
        QCOMPARE(page.planName(), shown);
    }

    // Signed in: the record, the plan and the analytics user id; without a token nothing changes.
    void viewModelLoadsTheUser()
    {
        // Made before the sign-in, so it is already recording when the first fetch reports the
        // user id.
        RecordingAnalytics analytics;
        signIn(email, Json{{"plan", Json{{"id", 3}, {"name", "Pro"}}}});
        const UserInfoState& state = settled();
        QVERIFY(state.userInfo);
        QCOMPARE(state.userInfo->email, email);
        QCOMPARE(state.plan->name, QStringLiteral("Pro"));
        QCOMPARE(analytics.userId, "uuid-" + email);
        // The provider must deliver the same record and plan as the view model's state, joined in
        // a pair.
        const UserInfoPair pair = app->env.finish(container().future(userInfoProvider));
        QCOMPARE(pair.first->email, email);
        QCOMPARE(pair.second->id, qint64(3));

        // With the token gone, a fetch returns the user already held and sends nothing, which the
        // unchanged request count shows.
        await(deleteToken());
        const int before = requestsTo("GET", UserService::infoPath);
        QCOMPARE(fetchNow()->email, email);
        QCOMPARE(viewModel().plan()->name, QStringLiteral("Pro"));
        QCOMPARE(requestsTo("GET", UserService::infoPath), before);
    }

    void failureAfterSuccessClearsTheUserAndKeepsThePlan()
    {
        signIn(email, Json{{"plan", Json{{"id", 3}, {"name", "Pro"}}}});
        QVERIFY(settled().userInfo);
        // Replaces the panel's answer to the next fetch with a server error. The test then expects
        // the user to be dropped while the view model still holds the plan; the provider's pair
        // gives out neither of them.
        app->panel.script("GET", UserService::infoPath, PanelAnswer::refusal(500, QStringLiteral("down")));
        QVERIFY(!fetchNow());
        QVERIFY(!viewModel().userInfo());
        QCOMPARE(viewModel().plan()->name, QStringLiteral("Pro"));
        const UserInfoPair pair = app->env.finish(container().future(userInfoProvider));
        QVERIFY(!pair.first);
        QVERIFY(!pair.second);
    }

    void aWrongShapeShowsNoUser()
    {
        signIn(email);
        QVERIFY(settled().userInfo);
        // The request succeeds but the email is a number, so reading the record fails. The outcome
        // must be the same as for a refused request: no user, and an empty email on the page.
        app->panel.script("GET", UserService::infoPath, PanelAnswer::data(Json{{"email", 5}}));
        QVERIFY(!fetchNow());
        UserInfoPageModel page(container());
        QTRY_VERIFY(!page.loading());
        QVERIFY(!page.hasUser());
        QCOMPARE(page.email(), QString());
    }

    // A logout and another account's sign-in never show the first account, also when its fetch answers last.
    void anotherAccountNeverSeesTheFirst()
    {
        const QString other = QStringLiteral("second@example.com");
        // The test switches the signed-in state itself, because storing a token does not go
        // through the login flow.
        container().setState(authProvider, true);
        signIn(email);
        QCOMPARE(settled().userInfo->email, email);

        QStringList seen;
        // Listening starts after the first account has settled, so an address recorded here was
        // published later. The returned subscription is kept in a variable for as long as changes
        // should be seen.
        Subscription watch = container().listen(userInfoProvider, [&](const AsyncValue<UserInfoPair>& v) {
            if (const UserInfoPair* p = v.valueOrNull(); p && p->first)
                seen.append(p->first->email);
        });
        // The first account's next answer comes late.
        app->panel.script("GET", UserService::infoPath,
                          PanelAnswer::data(Json{{"email", email.toStdString()}}).after(5s));
        // Started without being awaited, since its answer is held back for 5 s of virtual time.
        // The next line waits until the panel has the request: number 2, after the one settled()
        // waited for.
        detached(viewModel().fetchUserInfo());
        QTRY_COMPARE(requestsTo("GET", UserService::infoPath), 2);

        // The logout is the changed state followed by the raised revision. User and plan must be
        // gone at once, before any new answer comes.
        container().setState(authProvider, false);
        raiseAccountStateRevision(container());
        QVERIFY(!viewModel().userInfo());
        QVERIFY(!viewModel().plan());

        signIn(other);
        container().setState(authProvider, true);
        raiseAccountStateRevision(container());
        QTRY_VERIFY(viewModel().userInfo() && !viewModel().isLoading());
        // Passes the 5 s delay, so the first account's answer is now released. The short real wait
        // gives it time to travel back and be handled.
        app->env.time->advance(6s);
        QTest::qWait(50);
        QCOMPARE(viewModel().userInfo()->email, other);
        // The second account was published once and the first not at all. A late answer taken as
        // current would have added the first address to the list.
        QCOMPARE(seen, QStringList{other});
    }

    // The container goes while a fetch waits for the panel: the answer finds no view model to update, and the
    // caller gets no user.
    void containerGoneWhileFetching()
    {
        signIn(email);
        QVERIFY(settled().userInfo);
        app->panel.script("GET", UserService::infoPath,
                          PanelAnswer::data(Json{{"email", email.toStdString()}}).after(5s));
        // Keeps the running task outside the container, so its result can still be read after the
        // container is gone.
        TestRun<std::optional<UserInfo>> fetching(viewModel().fetchUserInfo());
        // The container may be destroyed only once the request is on its way; otherwise this would
        // test a fetch that never started.
        QTRY_COMPARE(requestsTo("GET", UserService::infoPath), 2);
        app->container.reset();
        app->env.time->advance(5s);
        QTRY_VERIFY(fetching.done());
        // Losing the container is not an error for the caller: the task completes without an
        // exception and with an empty result.
        QVERIFY(!fetching.failed());
        QVERIFY(!fetching.value());
    }

    void drawerHeaderFollowsTheAccount()
    {
        container().setState(authProvider, true);
        // The expiry is taken from the real clock because no fixed clock is set on this model. Ten
        // days ahead keeps it clear of the expired and permanent cases.
        signIn(email, Json{{"expired_at", QDateTime::currentSecsSinceEpoch() + 10 * 86400}});
        AdaptiveRootScaffoldModel drawer(container());
        QTRY_COMPARE(drawer.email(), email);
        QVERIFY(!drawer.expiryDate().isEmpty());
        container().setState(authProvider, false);
        QTRY_VERIFY(!drawer.hasAccount());
    }

    void avatar_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("shown");
        // Only http and https addresses that name a host are passed on; the rest become an empty
        // string. The three slashes in the last row leave the host empty, so it is dropped
        // although its scheme is allowed.
        QTest::newRow("https") << "https://cdn.example.com/a.png"
                               << "https://cdn.example.com/a.png";
        QTest::newRow("http") << "http://cdn.example.com/a.png"
                              << "http://cdn.example.com/a.png";
        QTest::newRow("none") << ""
                              << "";
        QTest::newRow("file") << "file:///home/me/.ssh/id_rsa"
                              << "";
        QTest::newRow("qrc") << "qrc:/Zindle/x.png"
                             << "";
        QTest::newRow("data") << "data:image/png;base64,AAAA"
                              << "";
        QTest::newRow("no host") << "https:///a.png"
                                 << "";
    }
    void avatar()
    {
        QFETCH(QString, url);
        QFETCH(QString, shown);
        QCOMPARE(UserInfoPageModel::safeAvatarUrl(url), shown);
    }

    void avatarLetter()
    {
        // An empty email gives no first letter, so the page falls back to a question mark. The
        // avatar address is still offered next to it.
        signIn(email, Json{{"email", ""}, {"avatar_url", "https://cdn.example.com/a.png"}});
        UserInfoPageModel page(container());
        QTRY_VERIFY(page.hasUser());
        QCOMPARE(page.avatarLetter(), QStringLiteral("?"));
        QCOMPARE(page.avatarUrl(), QStringLiteral("https://cdn.example.com/a.png"));
    }

    void changePasswordNeedsTheToken()
    {
        UserInfoPageModel page(container());
        QSignalSpy opened(&page, &UserInfoPageModel::changePasswordRequested);
        page.changePassword();
        // Until a message appears there is no value, so a blank message is compared instead and
        // the retry goes on rather than reading an empty optional.
        QTRY_COMPARE(shownMessage().value_or(SnackMessage{}).text, QStringLiteral("No access token found."));
        QCOMPARE(opened.count(), 0);

        await(storeToken(QStringLiteral("T-secret")));
        // The same page object works once a token is stored, so the token is looked up at each
        // call. The signal hands it on as its first argument.
        page.changePassword();
        QTRY_COMPARE(opened.count(), 1);
        QCOMPARE(opened.at(0).at(0).toString(), QStringLiteral("T-secret"));
    }

    void restorePurchasesOnlyFromTheStore()
    {
        // The app's own store layer: not installed from a store, so the row never shows.
        app.reset();
        router = std::make_shared<Router>();
        // Built by hand and not by makeApp(), because makeApp() would override the store provider
        // with the fake.
        app = std::make_unique<PanelTestApp>(std::nullopt,
                                             std::vector<Override>{routerProvider.overrideWithValue(router)});
        {
            // The page goes before its container does.
            UserInfoPageModel real(container());
            // Waits for the page's actions to be ready first. Before that, a hidden row could just
            // mean that the store has not answered yet.
            QTRY_COMPARE(real.actionState(), QStringLiteral("ready"));
            QVERIFY(!real.showRestorePurchases());
        }
        InAppPurchaseService::_reset();

        // Brings the fake store back, which says the app was installed from it, so this page must
        // show the row.
        makeApp();
        UserInfoPageModel fromStore(container());
        QTRY_COMPARE(fromStore.actionState(), QStringLiteral("ready"));
        QVERIFY(fromStore.showRestorePurchases());
    }

    void recoverOrders_data()
    {
        QTest::addColumn<QList<QVariantMap>>("records");
        QTest::addColumn<std::optional<QString>>("failure");
        QTest::addColumn<QString>("result");
        QTest::addColumn<MessageTone>("tone");
        QTest::addColumn<bool>("refreshed");
        // One recovered order among others is enough for success, and success is the only outcome
        // that triggers a refresh.
        QTest::newRow("recovered") << QList<QVariantMap>{record("skipped"), record("recovered")}
                                   << std::optional<QString>() << "Purchase restored. Refreshing data..."
                                   << MessageTone::notice << true;
        QTest::newRow("nothing found")
            << QList<QVariantMap>{record("failed"), record("not_purchased")} << std::optional<QString>()
            << "No purchases found that need restoration" << MessageTone::orange << false;
        // An empty list is reported just like a list in which nothing was recovered.
        QTest::newRow("none at all") << QList<QVariantMap>{} << std::optional<QString>()
                                     << "No purchases found that need restoration" << MessageTone::orange
                                     << false;
        QTest::newRow("error") << QList<QVariantMap>{} << std::optional<QString>(QStringLiteral("store gone"))
                               << "Error restoring purchases: store gone" << MessageTone::error << false;
    }
    void recoverOrders()
    {
        QFETCH(QList<QVariantMap>, records);
        QFETCH(std::optional<QString>, failure);
        QFETCH(QString, result);
        QFETCH(MessageTone, tone);
        QFETCH(bool, refreshed);
        store->records = records;
        store->failure = failure;
        int refreshes = 0;
        // Called directly with the test's screen and a counting callback, so messages, clears and
        // refreshes can be counted without a page.
        await(UserInfoPageModel::_recoverOrders(app->screen(), &container(), [&] { ++refreshes; }));
        QCOMPARE(app->progressMessages, QStringList{QStringLiteral("Checking store purchase records...")});
        QVERIFY(app->looks.first() == std::make_pair(MessageTone::blue, std::chrono::milliseconds(10s)));
        // The progress message is allowed up to 10 s but is cleared once the store has answered.
        // The result follows it, which makes two messages in all.
        QCOMPARE(app->clears, 1);
        QCOMPARE(app->messages.size(), 2);
        QCOMPARE(app->messages.last(), result);
        QVERIFY(app->looks.last().first == tone);
        QCOMPARE(refreshes, refreshed ? 1 : 0);
    }

    void recoveryOfAGoneScreenShowsNothing()
    {
        store->records = {record("recovered")};
        ScreenHandle screen = app->screen();
        // The screen ends before the recovery starts. The store is still asked, but the handle no
        // longer leads to a screen, so neither the progress nor the result is shown and nothing is
        // cleared.
        app->screenLife.end();
        await(UserInfoPageModel::_recoverOrders(screen, &container(), [] {}));
        QCOMPARE(store->recoveries, 1);
        QVERIFY(app->messages.isEmpty());
        QCOMPARE(app->clears, 0);
    }

    void amounts_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<std::optional<qint64>>("cents");
        QTest::newRow("12") << "12" << std::optional<qint64>(1200);
        QTest::newRow("spaces") << " 7 " << std::optional<qint64>(700);
        // Whole units are multiplied by 100 and must fit a signed 32-bit number, whose largest
        // value is 2147483647. 21474836 gives 2147483600 and fits; one more gives 2147483700 and
        // is refused.
        QTest::newRow("largest") << "21474836" << std::optional<qint64>(2147483600);
        // Zero is refused like unreadable text, as there would be nothing to transfer.
        QTest::newRow("0") << "0" << std::optional<qint64>();
        QTest::newRow("empty") << "" << std::optional<qint64>();
        QTest::newRow("1.5") << "1.5" << std::optional<qint64>();
        QTest::newRow("-3") << "-3" << std::optional<qint64>();
        QTest::newRow("cents past 32 bits") << "21474837" << std::optional<qint64>();
        QTest::newRow("99999999999") << "99999999999" << std::optional<qint64>();
        QTest::newRow("text") << "ten" << std::optional<qint64>();
    }
    void amounts()
    {
        QFETCH(QString, typed);
        QFETCH(std::optional<qint64>, cents);
        QVERIFY(RewardsPageModel::amountInCents(typed) == cents);
    }

    void unreadableAmountsSendNothing()
    {
        signIn(email);
        RewardsPageModel page(container());
        QSignalSpy finished(&page, &RewardsPageModel::transferFinished);
        for (const QString& typed : {QStringLiteral("0"), QString(), QStringLiteral("1.5"),
                                     QStringLiteral("-3"), QStringLiteral("99999999999")})
            page.transfer(typed);
        // A refused amount still reports the transfer as finished, and does so before transfer()
        // returns, so the count is right without waiting.
        QCOMPARE(finished.count(), 5);
        // Gives a request sent by mistake time to reach the panel before its absence is checked.
        QTest::qWait(20);
        QCOMPARE(requestsTo("POST", BalanceService::transferPath), 0);
        QVERIFY(!shownMessage());
    }

    void transferSendsCentsAndReloadsBothFigures()
    {
        // The panel counts in cents: 5000 is $50.00. Moving 12 units takes 1200 of them and leaves
        // 3800, shown as $38.00 after the reload.
        app->panel.commissionBalance = 5000;
        signIn(email);
        RewardsPageModel page(container());
        QTRY_COMPARE(page.balanceState(), QStringLiteral("ready"));
        QCOMPARE(page.commission(), QStringLiteral("$50.00"));
        // The page has already fetched the user by now, so later requests are counted from here.
        const int fetches = requestsTo("GET", UserService::infoPath);
        QSignalSpy finished(&page, &RewardsPageModel::transferFinished);
        page.transfer(QStringLiteral("12"));
        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(requestsTo("POST", BalanceService::transferPath), 1);
        // Exactly one such request was counted just above, so the body is checked once. It carries
        // the amount in cents and no other field.
        for (const PanelRequest& sent : app->panel.requests())
            if (sent.path == BalanceService::transferPath)
                QVERIFY(sent.json() == (Json{{"transfer_amount", 1200}}));
        // One fetch of the user record brings both the balance and the commission up to date.
        QCOMPARE(requestsTo("GET", UserService::infoPath), fetches + 1);
        QTRY_COMPARE(page.commission(), QStringLiteral("$38.00"));
        QCOMPARE(shownMessage()->text, QStringLiteral("Commission transferred successfully!"));
    }

    void refusedTransferReloadsNothing()
    {
        // 100 cents cannot cover the 1200 asked for, so the panel refuses. Its own reason must
        // appear in the message after the fixed prefix.
        app->panel.commissionBalance = 100;
        signIn(email);
        RewardsPageModel page(container());
        QTRY_COMPARE(page.balanceState(), QStringLiteral("ready"));
        const int fetches = requestsTo("GET", UserService::infoPath);
        QSignalSpy finished(&page, &RewardsPageModel::transferFinished);
        page.transfer(QStringLiteral("12"));
        QTRY_COMPARE(finished.count(), 1);
        QVERIFY(shownMessage()->text.startsWith(QStringLiteral("Commission transfer failed: ")));
        QVERIFY2(shownMessage()->text.contains(QStringLiteral("推广佣金余额不足")),
                 qPrintable(shownMessage()->text));
        // Nothing moved on the panel, so no new fetch is made. The transfer still counts as
        // finished.
        QCOMPARE(requestsTo("GET", UserService::infoPath), fetches);
    }

    void amountsShowInTheCurrency()
    {
        app->panel.commissionBalance = 1050;
        signIn(email, Json{{"balance", 1999}});
        RewardsPageModel page(container());
        // The card must be ready before the figures are compared. 1050 cents then read as $10.50
        // and 1999 as $19.99, with both decimals kept.
        QTRY_COMPARE(page.balanceState(), QStringLiteral("ready"));
        QCOMPARE(page.commission(), QStringLiteral("$10.50"));
        QCOMPARE(page.balance(), QStringLiteral("$19.99"));
    }

    void balanceCardStates()
    {
        // Nobody is signed in, so there is no user to show figures for and the card settles on
        // empty rather than on an error.
        RewardsPageModel signedOut(container());
        QTRY_COMPARE(signedOut.balanceState(), QStringLiteral("empty"));
    }

    void generateReloadsTheList()
    {
        app->panel.inviteCodes = {QStringLiteral("ABC")};
        signIn(email);
        RewardsPageModel page(container());
        QTRY_COMPARE(page.codes(), QStringList{QStringLiteral("ABC")});
        page.generate();
        // The new code comes from the panel's list and is not added by the page, which is why the
        // list is requested a second time.
        QTRY_COMPARE(page.codes(), (QStringList{QStringLiteral("ABC"), QStringLiteral("INV-2")}));
        QCOMPARE(requestsTo("GET", InviteCodeService::savePath), 1);
        QCOMPARE(requestsTo("GET", InviteCodeService::fetchPath), 2);
        QCOMPARE(shownMessage()->text, QStringLiteral("Generate"));
        QVERIFY(shownMessage()->duration == 3000ms);
    }

    void emptyListShowsTheEmptyState()
    {
        signIn(email);
        RewardsPageModel page(container());
        // Signed in but without codes. This differs from the missing token further down, where the
        // same property says "error".
        QTRY_COMPARE(page.codesState(), QStringLiteral("empty"));
    }

    void copyCodeAndLink()
    {
        RecordingAnalytics analytics;
        app->panel.inviteCodes = {QStringLiteral("ABC")};
        signIn(email);
        RewardsPageModel page(container());
        QTRY_COMPARE(page.codesState(), QStringLiteral("ready"));

        page.copyCode(QStringLiteral("ABC"));
        QVERIFY(clipboard->content == std::optional(QStringLiteral("ABC")));
        QCOMPARE(shownMessage()->text, QStringLiteral("Invite code copied:  ABC"));
        // Copying a bare code must not count as copying a link. The wait lets an event that was
        // logged late show up before the zero is checked.
        QTest::qWait(20);
        QCOMPARE(analytics.count(QStringLiteral("invite_link_copied")), 0);

        page.copyLink(QStringLiteral("ABC"));
        // The link is the panel's base address followed by the register route with the code as its
        // parameter. The clipboard is filled before copyLink() returns, while the analytics event
        // may come a little later and is waited for.
        const QString link = app->panel.baseUrl() + QStringLiteral("/#/register?code=ABC");
        QVERIFY(clipboard->content == std::optional(link));
        QTRY_COMPARE(analytics.count(QStringLiteral("invite_link_copied")), 1);
    }

    void withoutATokenNothingIsSent()
    {
        RewardsPageModel page(container());
        // The list fails on the missing token before a request is made, and the error text the
        // page keeps must say why.
        QTRY_COMPARE(page.codesState(), QStringLiteral("error"));
        QVERIFY2(page.codesError().contains(QStringLiteral("No access token found.")),
                 qPrintable(page.codesError()));

        // Both actions are called directly, past the page's own checks. Each shows the token
        // message once, which makes the two equal entries below, and the transfer also reports
        // failure by returning false.
        await(RewardsPageModel::_generateInviteCode(app->screen(), &container()));
        QVERIFY(!app->env.finish(RewardsPageModel::_transferCommission(app->screen(), &container(), 1200)));
        QCOMPARE(app->messages,
                 (QStringList{QStringLiteral("No access token found."),
                              QStringLiteral("No access token found.")}));
        QCOMPARE(requestsTo("GET", InviteCodeService::savePath), 0);
        QCOMPARE(requestsTo("POST", BalanceService::transferPath), 0);
    }
};

QTEST_MAIN(AccountCentreTest)
#include "account_centre_test.moc"
