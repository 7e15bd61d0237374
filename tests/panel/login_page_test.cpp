/*
 * Runs the sign-in page's model over a fake panel and checks what a user would notice: where the
 * router stands, which messages appear and whether the page is still loading. PageFixture joins
 * the panel, the message area and a router without redirects, so that a change of location comes
 * from the page itself; one test uses the app's own router instead. A test waits for ready, fills
 * in the form, calls login and then moves virtual time until the outcome shows. The form's view
 * model comes from the container, so a sign-in can end after its page has gone.
 */
#include "core/localization/locale_preferences.h"
#include "core/localization/text_lookup.h"
#include "core/notification/message_area.h"
#include "core/router/router.h"
#include "features/app/router/router_provider.h"
#include "features/panel/notifier/auth_provider.h"
#include "features/panel/views/login/login_page_model.h"
#include "features/panel/views/login/login_view_model.h"
#include "panel_test_app.h"

#include <QTest>

using namespace zindle;
using namespace zindle::test;
using namespace std::chrono_literals;

namespace {

const QString loginPath = QStringLiteral("/api/v1/passport/auth/login");
const QString email = QStringLiteral("me@example.com");
const QString password = QStringLiteral("secret-pass-1");

// The sign-in page over a fake panel: the app's own message area and a router that starts on "/login".
struct PageFixture
{
    // Must stay declared before app: members are built in this order, and the constructor hands
    // the router to app as an override.
    std::shared_ptr<Router> router = std::make_shared<Router>(Router::Redirect{}, QStringLiteral("/login"));
    PanelTestApp app;
    std::shared_ptr<MessageArea> area = app.container->read(messageAreaProvider);
    // Every message the area showed, with its colour and time.
    QList<SnackMessage> shown;
    // The signal also fires when the bar goes away, so an empty current message is skipped. The
    // slot captures this without a context object, so nothing ends the connection by itself when
    // the fixture goes.
    QMetaObject::Connection recording = QObject::connect(area.get(), &MessageArea::currentChanged, [this] {
        if (area->current())
            shown.append(*area->current());
    });

    explicit PageFixture(std::optional<QStringList> whitelist = std::nullopt)
        : app(whitelist, {routerProvider.overrideWithValue(router)})
    { }
    // Runs before the members are destroyed, so a message change during the app's teardown cannot
    // append to a list that is already gone.
    ~PageFixture() { QObject::disconnect(recording); }

    std::shared_ptr<LoginViewModel> form() { return app.container->read(loginViewModelProvider); }
    QStringList texts() const
    {
        QStringList all;
        for (const SnackMessage& m : shown)
            all.append(m.text);
        return all;
    }
    // Moves virtual time on (the client's retry waits included) until done holds.
    bool runUntil(const std::function<bool()>& done)
    {
        // At most 400 steps of 100 ms, which is 40 s of virtual time in about 2 s of real time.
        // The real wait lets sockets and queued events run between the steps; without it the clock
        // would race ahead of the fake panel's answers.
        for (int step = 0; step < 400 && !done(); ++step) {
            QTest::qWait(5);
            app.env.time->advance(100ms);
        }
        return done();
    }
};

} // namespace

class LoginPageTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The Login button: a sign-in goes to "/"; a refusal or a whitelist rejection shows a red bar for 3 s on
    // the message area and stays.
    void loginButton_data()
    {
        QTest::addColumn<QStringList>("whitelist"); // empty: none
        QTest::addColumn<bool>("refused");
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("requests");
        // The whitelist rejection expects 0 requests because the address is checked before
        // anything is sent. The user exists in each row, so that row would sign in if the check
        // were missing.
        QTest::newRow("signed in") << QStringList() << false << "/"
                                   << "" << 1;
        QTest::newRow("refused") << QStringList() << true << "/login"
                                 << "Invalid password" << 1;
        QTest::newRow("whitelist rejection") << QStringList{"a.com"} << false << "/login"
                                             << "Email suffix must be: a.com" << 0;
    }
    void loginButton()
    {
        QFETCH(QStringList, whitelist);
        QFETCH(bool, refused);
        QFETCH(QString, location);
        QFETCH(QString, shown);
        QFETCH(int, requests);
        PageFixture f(whitelist.isEmpty() ? std::nullopt : std::optional(whitelist));
        f.app.panel.addUser(email, password);
        if (refused)
            f.app.panel.script("POST", loginPath,
                               PanelAnswer::refusal(422, QStringLiteral("Incorrect email or password")));
        LoginPageModel page(*f.app.container);
        QVERIFY(f.runUntil([&] { return page.ready(); }));
        page.setUsername(email);
        page.setPassword(password);
        page.login();
        // An idle page alone proves nothing, since it is also idle before the sign-in starts. So
        // the wait also needs a result: another location or a message.
        QVERIFY(f.runUntil(
            [&] { return !page.loading() && (f.router->location() != u"/login" || !f.shown.isEmpty()); }));
        QCOMPARE(f.router->location(), location);
        QCOMPARE(f.app.panel.countOf("POST", loginPath), requests);
        QCOMPARE(f.app.container->read(authProvider), location == u"/");
        if (shown.isEmpty()) {
            QCOMPARE(f.texts(), QStringList());
        } else {
            QCOMPARE(f.texts(), QStringList{shown});
            QCOMPARE(f.shown.front().background, MessageArea::red());
            QCOMPARE(f.shown.front().duration, 3000ms);
        }
    }

    // A page closed while its sign-in waits: the sign-in ends, but nothing more shows and nobody navigates.
    void pageClosedDuringSignIn_data()
    {
        QTest::addColumn<bool>("refused");
        QTest::newRow("signing in") << false;
        QTest::newRow("refused") << true;
    }
    void pageClosedDuringSignIn()
    {
        QFETCH(bool, refused);
        PageFixture f;
        f.app.panel.addUser(email, password);
        // The delay holds the answer back until virtual time moves, which leaves room to close the
        // page in between.
        f.app.panel.script(
            "POST", loginPath,
            (refused ? PanelAnswer::refusal(422, QStringLiteral("Incorrect email or password"))
                     : PanelAnswer::data(nlohmann::ordered_json{
                         {"auth_data", f.app.panel.signIn(email).toStdString()}, {"token", "T-9"}}))
                .after(300ms));
        auto page = std::make_unique<LoginPageModel>(*f.app.container);
        QVERIFY(f.runUntil([&] { return page->ready(); }));
        page->setUsername(email);
        page->setPassword(password);
        page->login();
        // Waits in real time only. runUntil would move the clock as well and could let the answer
        // arrive while the page still exists.
        QVERIFY(QTest::qWaitFor([&] { return f.app.panel.countOf("POST", loginPath) == 1; }));
        page.reset();
        QVERIFY(f.runUntil([&] { return !f.form()->loading(); }));
        // The sign-in state follows the panel's answer even without a page. Only the visible
        // effects, message and navigation, are tied to the page's life.
        QCOMPARE(f.app.container->read(authProvider), !refused);
        QCOMPARE(f.texts(), QStringList());
        QCOMPARE(f.router->location(), QStringLiteral("/login"));
    }

    // With the app's own router, which follows the sign-in state: the page stays while its sign-in imports
    // the subscription, so that the import's message still shows, and goes to "/" once the sign-in ends.
    void pageStaysUntilItsSignInEnds()
    {
        PanelTestApp app;
        app.panel.addUser(email, password);
        // Keeps the import open for 2 s of virtual time and then fails it. In that gap the user is
        // already signed in but the page's sign-in has not ended, which is the state under test.
        app.panel.script("GET", QStringLiteral("/api/v1/user/getSubscribe"),
                         PanelAnswer::refusal(422, QStringLiteral("subscription busy")).after(2s));
        const auto area = app.container->read(messageAreaProvider);
        QStringList shown;
        QObject::connect(area.get(), &MessageArea::currentChanged, area.get(), [&] {
            if (area->current())
                shown.append(area->current()->text);
        });
        // The subscription is held in a variable to keep the router provider listened to until the
        // end of the test.
        Subscription keep = app.container->listen(routerProvider, [](const std::shared_ptr<Router>&) {});
        const auto router = app.container->read(routerProvider);
        QCOMPARE(router->location(), QStringLiteral("/login"));
        LoginPageModel page(*app.container);
        QTRY_VERIFY(page.ready());
        page.setUsername(email);
        page.setPassword(password);
        page.login();
        QTRY_COMPARE(app.panel.countOf("GET", QStringLiteral("/api/v1/user/getSubscribe")), 1);
        QVERIFY(app.container->read(authProvider));
        // Gives the router real time to react to the new sign-in state, so that leaving too early
        // would show in the next check.
        QTest::qWait(50);
        QCOMPARE(router->location(), QStringLiteral("/login"));
        QVERIFY(page.loading());
        app.env.time->advance(2s);
        QTRY_VERIFY(!page.loading());
        QTRY_COMPARE(router->location(), QStringLiteral("/"));
        QCOMPARE(shown.size(), 1);
        // Only the start is compared, because the rest of the message carries the details of the
        // failure.
        QVERIFY2(shown.front().startsWith(textByKey(QStringLiteral("userInfo.subscriptionUpdateError"))),
                 qPrintable(shown.front()));
    }

    // Every row of the language dialog goes through changeLocale, the current one too.
    void languageRowsChangeTheLocale_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("current") << "en";
        QTest::newRow("simplified") << "zhCn";
        QTest::newRow("traditional") << "zhTw";
    }
    void languageRowsChangeTheLocale()
    {
        QFETCH(QString, name);
        PageFixture f;
        LoginPageModel page(*f.app.container);
        // The reachability check ends before the panel goes.
        QVERIFY(f.runUntil([&] { return page.ready(); }));
        QCOMPARE(page.localeName(), QStringLiteral("en"));
        QCOMPARE(page.languages().size(), 3);
        page.changeLocale(name);
        // Storing the choice takes turns of the event loop, hence the retrying comparison. For
        // "en" the name does not change, so the stored value is the only sign that the current row
        // was handled too.
        QTRY_COMPARE(f.app.env.prefs->getString(QStringLiteral("locale")), std::optional(name));
        QCOMPARE(page.localeName(), name);
    }
};

QTEST_GUILESS_MAIN(LoginPageTest)
#include "login_page_test.moc"
