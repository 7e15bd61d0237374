/*
 * Drives the registration, password reset and change password view models against a fake panel and
 * checks what the user sees, what is sent and what is left in storage. A test builds a Fixture,
 * sets the panel's configuration or scripts an answer, fills in a form and starts its action. Time
 * is virtual: waits, delayed answers and countdowns move only when a test advances the clock,
 * while QTest's real waits just let the event loop deliver. Results are then read from recorded
 * messages, request bodies, analytics, the router and the stored session. Scripts and
 * configuration are set before the action that uses them.
 */
#include "core/async/uncaught_error.h"
#include "core/notification/message_area.h"
#include "core/router/router.h"
#include "features/app/router/router_provider.h"
#include "features/panel/data/panel_credentials.h"
#include "features/panel/notifier/account_state.h"
#include "features/panel/notifier/auth_provider.h"
#include "features/panel/views/forget_password/forget_password_page_model.h"
#include "features/panel/views/login/login_view_model.h"
#include "features/panel/views/register/register_page_model.h"
#include "features/panel/views/user_info/change_password_dialog_model.h"
#include "fixtures/recording_analytics.h"
#include "fixtures/shared_meta_types.h"
#include "panel_test_app.h"

#include <QSignalSpy>
#include <QTest>

using namespace zindle;
using namespace zindle::test;
using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

namespace {

const QString registerPath = QStringLiteral("/api/v1/passport/auth/register");
const QString codePath = QStringLiteral("/api/v1/passport/comm/sendEmailVerify");
const QString forgetPath = QStringLiteral("/api/v1/passport/auth/forget");
const QString configPath = QStringLiteral("/api/v1/guest/comm/config");
const QString changePath = QStringLiteral("/api/v1/user/changePassword");
// The address sits in the "a.com" suffix that the whitelist tests allow, and the password below
// has 13 characters, more than the 8 that registration demands, so a test that uses both fails
// only for the reason it sets up itself.
const QString email = QStringLiteral("me@a.com");
const QString password = QStringLiteral("long-enough-1");

// The account screens over a fake panel: the app's own message area, a router on "/login", and the panel's
// guest configuration (or a fixed whitelist).
struct Fixture
{
    RecordingAnalytics analytics;
    // Declared before app because the constructors hand it to app as the override of
    // routerProvider; members are built in declaration order, so moving it below app would pass on
    // a pointer not yet constructed.
    std::shared_ptr<Router> router = std::make_shared<Router>(Router::Redirect{}, QStringLiteral("/login"));
    PanelTestApp app;
    std::shared_ptr<MessageArea> area = app.container->read(messageAreaProvider);
    // Must stay above the connection below, whose lambda appends to it. It holds what reached the
    // app's message area; messages given through a ScreenHandle are checked in app.messages
    // instead, so a test has to look at the one its call uses.
    QList<SnackMessage> shown;
    // The signal also comes when there is no current message, so only a present one is copied. The
    // copy keeps the text, colour and duration after the area has moved on.
    QMetaObject::Connection recording = QObject::connect(area.get(), &MessageArea::currentChanged, [this] {
        if (area->current())
            shown.append(*area->current());
    });

    // Takes the whitelist from the panel's guest configuration, so a test can set guestConfig and
    // see it applied.
    Fixture()
        : app(PanelTestApp::WhitelistFromPanel{}, {routerProvider.overrideWithValue(router)})
    { }
    // Fixes the whitelist whatever the panel says; std::nullopt is a fixed answer too and not the
    // same as the default constructor.
    explicit Fixture(std::optional<QStringList> whitelist)
        : app(whitelist, {routerProvider.overrideWithValue(router)})
    { }
    // The lambda captures this, so the connection is cut before any member goes; a change of the
    // current message during the teardown of app would otherwise append to a list already
    // destroyed.
    ~Fixture() { QObject::disconnect(recording); }

    QStringList texts() const
    {
        QStringList all;
        for (const SnackMessage& m : shown)
            all.append(m.text);
        return all;
    }
    // Moves virtual time on in steps (the client's retry waits included) until done holds.
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds step = 100ms)
    {
        for (int i = 0; i < 800 && !done(); ++i) {
            // Real milliseconds for the event loop, so that network answers and resumed coroutines
            // are handled and can set their next timer before the clock moves on.
            QTest::qWait(2);
            app.env.time->advance(step);
        }
        return done();
    }
    // The registration form once the guest configuration it follows has loaded: no load is left running
    // into the next test.
    std::shared_ptr<RegisterViewModel> registerForm()
    {
        auto form = app.container->read(registerViewModelProvider);
        // QVERIFY returns without a value and so cannot be used in a function that returns the
        // form. A load that never ends gives a warning, and the caller's own checks then fail.
        if (!runUntil([&] { return form->configRead(); }))
            qWarning("the guest configuration did not load");
        return form;
    }
    Json lastBody(const QString& path) const
    {
        const QList<PanelRequest>& requests = app.panel.requests();
        for (auto it = requests.rbegin(); it != requests.rend(); ++it)
            if (it->path == path)
                return it->json();
        return nullptr;
    }
    template <typename T> T finish(QCoro::Task<T> task) { return app.env.finish(std::move(task)); }
    // For tasks without a result. Overload resolution prefers this plain function to the template
    // above, and the wrapper coroutine gives the task a bool so that TestRun can hold it.
    void finish(QCoro::Task<> task)
    {
        // The task is a parameter and not a capture: parameters are moved into the coroutine
        // frame, while captures would die with the temporary lambda at the end of this statement,
        // before the coroutine has finished.
        TestRun<bool> run([](QCoro::Task<> t) -> QCoro::Task<bool> {
            co_await std::move(t);
            co_return true;
        }(std::move(task)));
        // Steps of a whole second get through long waits quickly. A failure here is recorded and
        // leaves only this helper; the calling test goes on to its next line.
        QVERIFY(runUntil([&] { return run.done(); }, 1000ms));
    }
};

QString field(const Json& body, const char* key)
{
    const auto it = body.is_object() ? body.find(key) : body.end();
    return it != body.end() && it->is_string() ? QString::fromStdString(it->get<std::string>())
                                               : QStringLiteral("<none>");
}

} // namespace

// Qt Test runs each private slot as a test and calls a slot of the same name ending in _data first
// to fill its table; the test then runs once per row. Each run builds its own Fixture, so panel,
// container and recorded messages do not carry over between rows.
class AccountFormsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The field rules run on the text as typed; a failing field sends nothing.
    void registrationRules_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("pass");
        QTest::addColumn<QString>("invite");
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("verify");
        QTest::addColumn<bool>("forceInvite");
        QTest::addColumn<QStringList>("errors"); // e-mail, code, password, invite
        // A null QString compares equal to an empty one, so it stands for "no error" whichever of
        // the two the form returns.
        const QString none;
        // An empty address gets the "enter your email" text and not the suffix text, though a
        // whitelist is set in every row. E-mail and password are both reported, so one failing
        // field does not stop the check of the others.
        QTest::newRow("all empty") << ""
                                   << ""
                                   << ""
                                   << "" << false << false
                                   << QStringList{"Please enter your email", none,
                                                  "Please enter your password", none};
        // The limit is exclusive: the length must be greater than 8, so exactly 8 fails and 9 is
        // the shortest that passes.
        QTest::newRow("8 characters refused")
            << email << "12345678"
            << ""
            << "" << false << false
            << QStringList{none, none, "Password must be more than 8 characters", none};
        // The blank makes 9 characters as typed. If the rule ran on the trimmed text it would
        // count 8 and refuse, so this row pins the order of rule and trimming.
        QTest::newRow("8 characters and a blank pass as typed")
            << email << "12345678 "
            << ""
            << "" << false << false << QStringList{none, none, none, none};
        QTest::newRow("9 pass") << email << "123456789"
                                << ""
                                << "" << false << false << QStringList{none, none, none, none};
        // QString counts UTF-16 units and each of these emoji is a surrogate pair, so four of them
        // have length 8 and fail, just as eight letters do.
        QTest::newRow("UTF-16 units: 4 emoji are 8")
            << email << "😀😀😀😀"
            << ""
            << "" << false << false
            << QStringList{none, none, "Password must be more than 8 characters", none};
        // The suffix compared is "a.com " with its blank, which matches neither entry. The error
        // text lists the whole whitelist, joined with a comma and a blank.
        QTest::newRow("trailing blank fails the whitelist")
            << email + u' ' << password << ""
            << "" << false << false << QStringList{"Email suffix must be: a.com, b.net", none, none, none};
        QTest::newRow("suffix letter case counts")
            << "me@A.com" << password << ""
            << "" << false << false << QStringList{"Email suffix must be: a.com, b.net", none, none, none};
        QTest::newRow("code asked for")
            << email << password << ""
            << "" << true << false << QStringList{none, "Please enter the verification code", none, none};
        QTest::newRow("invite forced")
            << email << password << ""
            << "" << false << true << QStringList{none, none, none, "Please enter the invite code"};
    }
    void registrationRules()
    {
        QFETCH(QString, address);
        QFETCH(QString, pass);
        QFETCH(QString, invite);
        QFETCH(QString, code);
        QFETCH(bool, verify);
        QFETCH(bool, forceInvite);
        QFETCH(QStringList, errors);
        Fixture f;
        // Set before the page model is made, so that the configuration the form waits for already
        // carries this row's switches. The panel's flags are the numbers 1 and 0, not booleans.
        f.app.panel.guestConfig = Json{{"is_email_verify", verify ? 1 : 0},
                                       {"is_invite_force", forceInvite ? 1 : 0},
                                       {"email_whitelist_suffix", {"a.com", "b.net"}}};
        RegisterPageModel page(*f.app.container);
        RegisterViewModel& form = *page.form();
        // The rules depend on the configuration; registering before it has been read would test
        // the form without this row's whitelist, verification and invite settings.
        QVERIFY(f.runUntil([&] { return form.configRead(); }));
        QCOMPARE(form.emailVerification(), verify);
        form.setEmail(address);
        form.setPassword(pass);
        form.setInviteCode(invite);
        form.setEmailCode(code);
        // The expected outcome follows from the error list: a row with four empty texts must
        // register and send exactly one request, any other row must return false and send none.
        const bool passed = errors == QStringList{QString(), QString(), QString(), QString()};
        QCOMPARE(f.finish(form.registerAccount(f.app.screen())), passed);
        QCOMPARE((QStringList{form.emailError(), form.emailCodeError(), form.passwordError(),
                              form.inviteCodeError()}),
                 errors);
        QCOMPARE(f.app.panel.countOf("POST", registerPath), passed ? 1 : 0);
        QVERIFY(!form.loading());
    }

    // The request carries the trimmed fields; an empty invite code goes as "" and logs no invite event.
    void registrationRequest_data()
    {
        QTest::addColumn<QString>("invite");
        QTest::newRow("no invite") << "";
        QTest::newRow("invite") << " INV-1 ";
    }
    void registrationRequest()
    {
        QFETCH(QString, invite);
        Fixture f;
        RegisterPageModel page(*f.app.container);
        RegisterViewModel& form = *page.form();
        QVERIFY(f.runUntil([&] { return form.configRead(); }));
        // Blanks stand in front of the address, around the password and, in one row, around the
        // invite code, so a field sent untrimmed would show in the comparisons below.
        form.setEmail(QStringLiteral("  me@example.com"));
        form.setPassword(QStringLiteral(" pass-word-1 "));
        form.setInviteCode(invite);
        QVERIFY(f.finish(form.registerAccount(f.app.screen())));
        const Json body = f.lastBody(registerPath);
        QCOMPARE(field(body, "email"), QStringLiteral("me@example.com"));
        QCOMPARE(field(body, "password"), QStringLiteral("pass-word-1"));
        QCOMPARE(field(body, "invite_code"), invite.trimmed());
        QCOMPARE(field(body, "email_code"), QStringLiteral(""));
        QCOMPARE(f.app.messages, QStringList{QStringLiteral("Registration successful")});
        QCOMPARE(f.app.looks.front().first, MessageTone::success);
        QCOMPARE(f.analytics.count(QStringLiteral("sign_up method=email")), 1);
        // Counted first by name and then, for the row with a code, with its parameter, so " INV-1
        // " must reach the analytics as "INV-1" just as it reaches the panel.
        QCOMPARE(f.analytics.count(QStringLiteral("invite_code_used")), invite.isEmpty() ? 0 : 1);
        if (!invite.isEmpty())
            QCOMPARE(f.analytics.count(QStringLiteral("invite_code_used invite_code=INV-1")), 1);
    }

    // Answers the registration cannot use: the mapped text in red (or nothing at all), the form kept.
    void registrationRefused_data()
    {
        QTest::addColumn<PanelAnswer>("answer");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("refusal mapped")
            << PanelAnswer::refusal(500, QStringLiteral("邮箱已存在")) << QStringList{"Email already exists"};
        // The texts of the errors lists win over the general message, which is not shown. They are
        // joined with a line break and mapped one by one: the English text stays as it is, the
        // Chinese one becomes its English counterpart.
        QTest::newRow("errors lists")
            << PanelAnswer::refusal(
                   422, QStringLiteral("The given data was invalid."),
                   Json{{"email", {"Email already exists"}}, {"password", {"密码必须大于8位"}}})
            << QStringList{"Email already exists\nPassword must be more than 8 characters"};
        // A successful status without usable data still fails the registration, and here the
        // panel's own message is not shown but replaced by the general text.
        QTest::newRow("200 with message")
            << PanelAnswer::json(Json{{"data", nullptr}, {"message", "注册已关闭"}})
            << QStringList{"An error occurred:"};
        QTest::newRow("neither data nor message shows nothing")
            << PanelAnswer::json(Json{{"status", "ok"}}) << QStringList();
        // The text has an opening brace but is not JSON, so no message can be read from it and the
        // general text has to appear.
        QTest::newRow("broken braces")
            << PanelAnswer::raw("message {oops", "text/plain", 500) << QStringList{"An error occurred:"};
        QTest::newRow("mark-up as text")
            << PanelAnswer::refusal(500, QStringLiteral("<i>no</i>")) << QStringList{"<i>no</i>"};
    }
    void registrationRefused()
    {
        QFETCH(PanelAnswer, answer);
        QFETCH(QStringList, shown);
        Fixture f;
        f.app.panel.script("POST", registerPath, answer);
        RegisterPageModel page(*f.app.container);
        RegisterViewModel& form = *page.form();
        QVERIFY(f.runUntil([&] { return form.configRead(); }));
        form.setEmail(email);
        form.setPassword(password);
        QVERIFY(!f.finish(form.registerAccount(f.app.screen())));
        QCOMPARE(f.app.messages, shown);
        // The row that shows nothing has no looks either and passes this loop empty; the
        // comparison of messages above is what checks that row.
        for (const auto& look : f.app.looks)
            QCOMPARE(look.first, MessageTone::error);
        QCOMPARE(form.email(), email);
        QCOMPARE(form.password(), password);
        // A registration that was refused must not be counted as a sign-up, whatever the form of
        // the refusal.
        QCOMPARE(f.analytics.count(QStringLiteral("sign_up")), 0);
    }

    // Send Code trims the e-mail; the 60 s countdown runs whatever the answer, on the timer source, and the
    // answer's own texts are shown unmapped while a failure's are mapped.
    void registrationCode_data()
    {
        QTest::addColumn<PanelAnswer>("answer");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<MessageTone>("tone");
        QTest::newRow("sent") << PanelAnswer::data(true) << "Verification code sent to me@a.com"
                              << MessageTone::success;
        // The same Chinese text appears again in the "failure mapped" row below. Here it comes
        // with a normal status and is shown as it is; there it comes with status 500 and is shown
        // in English.
        QTest::newRow("answer unmapped")
            << PanelAnswer::json(Json{{"data", false}, {"message", "邮箱已存在"}}) << "邮箱已存在"
            << MessageTone::error;
        // When the answer has an errors list its text is shown and the plain message, here "x", is
        // passed over.
        QTest::newRow("answer errors unmapped")
            << PanelAnswer::json(Json{{"message", "x"}, {"errors", {{"email", {"邮箱已存在"}}}}})
            << "邮箱已存在" << MessageTone::error;
        QTest::newRow("answer without message")
            << PanelAnswer::json(Json{{"data", false}}) << "An error occurred:" << MessageTone::error;
        QTest::newRow("failure mapped") << PanelAnswer::refusal(500, QStringLiteral("邮箱已存在"))
                                        << "Email already exists" << MessageTone::error;
        QTest::newRow("failure without body")
            << PanelAnswer::dropped() << "An error occurred:" << MessageTone::error;
    }
    void registrationCode()
    {
        QFETCH(PanelAnswer, answer);
        QFETCH(QString, shown);
        QFETCH(MessageTone, tone);
        Fixture f(QStringList{QStringLiteral("a.com")});
        f.app.panel.script("POST", codePath, answer);
        const auto form = f.registerForm();
        form->setEmail(email + QStringLiteral("  "));
        // Started through TestRun and not finish, because the task ends only with the countdown
        // and the test has to look at the form in between. The view model and the screen are
        // passed by value, so the coroutine frame keeps its own copies.
        TestRun<bool> run([](std::shared_ptr<RegisterViewModel> vm, ScreenHandle s) -> QCoro::Task<bool> {
            co_await vm->sendVerificationCode(s);
            co_return true;
        }(form, f.app.screen()));
        // No event loop has run since the start, so the answer cannot have arrived: the countdown
        // must begin with the click and not with the answer.
        QVERIFY(form->counting());
        QCOMPARE(form->seconds(), 60);
        // Waits without moving the virtual clock, so all 60 seconds are still ahead when the
        // message has come.
        QTRY_COMPARE(f.app.messages.size(), 1);
        QCOMPARE(f.app.messages.front(), shown);
        QCOMPARE(f.app.looks.front().first, tone);
        QCOMPARE(field(f.lastBody(codePath), "email"), QStringLiteral("me@a.com"));
        // The page may close meanwhile: the countdown goes on in the view model.
        f.app.screenLife.end();
        f.app.env.time->advance(1s);
        QTRY_COMPARE(form->seconds(), 59);
        QVERIFY(form->counting());
        // The first second was taken above, so 59 more bring the count from 59 to 0. The short
        // wait after each step lets the countdown handle that second before the next one is added.
        for (int i = 0; i < 59; ++i) {
            f.app.env.time->advance(1s);
            QTest::qWait(1);
        }
        QTRY_VERIFY(run.done());
        QCOMPARE(form->seconds(), 0);
        QVERIFY(!form->counting());
    }

    // Nothing is sent and nothing counts down for an empty e-mail or one outside the whitelist.
    void registrationCodeRefusedLocally_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("shown");
        // Three blanks trim to nothing, so the address counts as empty and is not checked against
        // the whitelist.
        QTest::newRow("blank") << "   "
                               << "Please enter your email";
        QTest::newRow("other domain") << "me@c.org"
                                      << "Email suffix must be: a.com";
    }
    void registrationCodeRefusedLocally()
    {
        QFETCH(QString, address);
        QFETCH(QString, shown);
        Fixture f(QStringList{QStringLiteral("a.com")});
        const auto form = f.registerForm();
        form->setEmail(address);
        f.finish(form->sendVerificationCode(f.app.screen()));
        QCOMPARE(f.app.messages, QStringList{shown});
        QVERIFY(!form->counting());
        QCOMPARE(f.app.panel.countOf("POST", codePath), 0);
    }

    // After a registration: the sign-in, then "/" 800 + 300 ms later with the overlay shown between; a
    // refused sign-in forgets the saved credentials and the token; a whitelist rejection only goes back.
    void afterRegistration_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("location");
        QTest::addColumn<bool>("cleared");
        QTest::newRow("signed in") << "ok"
                                   << "/" << false;
        QTest::newRow("sign-in refused") << "refused"
                                         << "/login" << true;
        QTest::newRow("whitelist rejection") << "whitelist"
                                             << "/login" << false;
    }
    void afterRegistration()
    {
        QFETCH(QString, kind);
        QFETCH(QString, location);
        QFETCH(bool, cleared);
        Fixture f(kind == u"whitelist" ? std::optional(QStringList{QStringLiteral("a.com")}) : std::nullopt);
        f.router->go(QStringLiteral("/register"));
        const QString address = kind == u"whitelist" ? QStringLiteral("me@c.org") : email;
        // The user exists in the panel in each case, also for the address outside the whitelist,
        // so that case is turned back by the whitelist and not by a failed sign-in.
        f.app.panel.addUser(address, password);
        if (kind == u"refused")
            f.app.panel.script("POST", QStringLiteral("/api/v1/passport/auth/login"),
                               PanelAnswer::refusal(500, QStringLiteral("邮箱或密码错误")));
        // What an earlier session left.
        await(storeSavedCredentials(QStringLiteral("old@a.com"), QStringLiteral("old-pass"), true));
        // The old token and credentials tell the three outcomes apart: a sign-in replaces the
        // token, a refused one removes both, and the whitelist case has to leave both as they
        // were.
        await(storeToken(QStringLiteral("old-token")));
        const auto form = f.registerForm();
        // Blanks are added to both fields; the panel knows only the plain address and password, so
        // the sign-in works only if they are trimmed.
        form->setEmail(address + u' ');
        form->setPassword(u' ' + password);
        QStringList overlay;
        std::function<void(bool)> record
            = [&overlay](bool on) { overlay.append(on ? QStringLiteral("show") : QStringLiteral("hide")); };
        TestRun<bool> run([](std::shared_ptr<RegisterViewModel> vm, ScreenHandle s,
                             std::function<void(bool)> o) -> QCoro::Task<bool> {
            co_await vm->enterAfterRegister(s, o);
            co_return true;
        }(form, f.app.screen(), record));
        if (kind == u"ok") {
            // Signed in with the trimmed fields; nothing happens before the 800 ms are up.
            QTRY_VERIFY(f.app.container->read(authProvider));
            // The clock may move only once the 800 ms timer is set. Advancing earlier would not
            // count towards it, and the checks at 799 ms and 800 ms would then measure from the
            // wrong moment.
            QTRY_VERIFY(f.app.env.time->hasPending(800ms));
            // One millisecond short of the delay: the overlay must still be absent at 799 ms,
            // appear at 800 ms, and go at 800 + 300 = 1100 ms together with the navigation.
            f.app.env.time->advance(799ms);
            // Real time for the event loop, so that an overlay shown too early would have been
            // recorded before the check.
            QTest::qWait(10);
            QVERIFY(overlay.isEmpty());
            f.app.env.time->advance(1ms);
            QTRY_COMPARE(overlay, QStringList{QStringLiteral("show")});
            QVERIFY(f.app.navigations.isEmpty());
            f.app.env.time->advance(300ms);
            QTRY_VERIFY(run.done());
            QCOMPARE(overlay, (QStringList{QStringLiteral("show"), QStringLiteral("hide")}));
        } else {
            QVERIFY(f.runUntil([&] { return run.done(); }));
            QVERIFY(overlay.isEmpty());
        }
        // Compares the whole list, so a second navigation would fail as well as a wrong one.
        QCOMPARE(f.app.navigations, QStringList{location});
        const std::optional<QString> token = await(getToken());
        if (kind == u"ok") {
            QVERIFY(token && *token != u"old-token");
        } else if (cleared) {
            QVERIFY(!token);
            QVERIFY(!hasSavedCredentials());
        } else {
            QCOMPARE(token, std::optional(QStringLiteral("old-token")));
            QVERIFY(hasSavedCredentials());
        }
    }

    // The page shows its loading view until the configuration has arrived; a late configuration's whitelist
    // and forced invite code apply, and Retry after a failure loads one that applies too.
    void configurationFollowedLive()
    {
        Fixture f;
        f.app.panel.guestConfig
            = Json{{"is_email_verify", 1}, {"is_invite_force", 1}, {"email_whitelist_suffix", {"a.com"}}};
        // The answer is held back for 2 s of virtual time, which keeps the form in its loading
        // state for as long as the test needs.
        f.app.panel.script("GET", configPath, PanelAnswer::data(f.app.panel.guestConfig).after(2s));
        RegisterPageModel page(*f.app.container);
        RegisterViewModel& form = *page.form();
        // The request must have reached the panel before the clock moves, or the 2 s would pass
        // before the delay has begun.
        QTRY_COMPARE(f.app.panel.countOf("GET", configPath), 1);
        QVERIFY(!form.configRead());
        QVERIFY(!form.inviteCodeRequired());
        f.app.env.time->advance(2s);
        QTRY_VERIFY(form.configRead());
        QVERIFY(!form.configFailed());
        QVERIFY(form.inviteCodeRequired());
        QVERIFY(form.emailVerification());
        form.setEmail(QStringLiteral("me@c.org"));
        form.setPassword(password);
        // Both refusals below come from the configuration that arrived after the form was made,
        // which shows that the form follows it and did not copy the earlier state.
        QVERIFY(!f.finish(form.registerAccount(f.app.screen())));
        QCOMPARE(form.emailError(), QStringLiteral("Email suffix must be: a.com"));
        QCOMPARE(form.inviteCodeError(), QStringLiteral("Please enter the invite code"));
    }
    void retryAfterFailure()
    {
        Fixture f;
        bool down = true;
        FakePanel& panel = f.app.panel;
        // A route that decides on each request, not a scripted answer: while down is true every
        // attempt is refused, the client's own retries included, and clearing the flag changes the
        // answer for the requests that follow.
        panel.addRoute("GET", configPath, [&down, &panel](const PanelRequest&) {
            return down ? PanelAnswer::refusal(500, QStringLiteral("down"))
                        : PanelAnswer::data(panel.guestConfig);
        });
        RegisterPageModel page(*f.app.container);
        RegisterViewModel& form = *page.form();
        QVERIFY(f.runUntil([&] { return form.configFailed(); }));
        // A failed load counts as read too: configRead says that loading has ended, and
        // configFailed says how.
        QVERIFY(form.configRead());
        // The whitelist is a plain string here and not a list; the check at the end expects it to
        // be taken as the one suffix "a.com".
        f.app.panel.guestConfig = Json{{"is_invite_force", 1}, {"email_whitelist_suffix", "a.com"}};
        down = false;
        page.retry();
        // Retry puts the form back to unread at once, so the wait below cannot be satisfied by the
        // state the failed load left.
        QVERIFY(!form.configRead());
        QVERIFY(f.runUntil([&] { return form.configRead() && !form.configFailed(); }));
        QVERIFY(form.inviteCodeRequired());
        QCOMPARE(form.validateEmailWhitelist(QStringLiteral("me@c.org")),
                 std::optional(QStringLiteral("Email suffix must be: a.com")));
    }

    // Reset: Send Code checks the trimmed e-mail against the whitelist (no "@" gives the empty suffix, letter
    // case counts) before anything is sent.
    void resetCodeRefusedLocally_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("shown");
        QTest::newRow("empty") << " "
                               << "Please enter your email";
        QTest::newRow("no at sign") << "me"
                                    << "Email suffix must be: a.com";
        QTest::newRow("letter case") << "me@A.COM"
                                     << "Email suffix must be: a.com";
    }
    void resetCodeRefusedLocally()
    {
        QFETCH(QString, address);
        QFETCH(QString, shown);
        Fixture f(QStringList{QStringLiteral("a.com")});
        // The view model is read straight from the container; no page model is needed because the
        // screen is passed in with the call.
        const auto form = f.app.container->read(forgetPasswordViewModelProvider);
        form->setEmail(address);
        f.finish(form->sendVerificationCode(f.app.screen()));
        QCOMPARE(f.app.messages, QStringList{shown});
        QCOMPARE(f.app.looks.front(), std::pair(MessageTone::error, std::chrono::milliseconds(3000)));
        QVERIFY(!form->isSendingCode());
        QCOMPARE(f.app.panel.countOf("POST", codePath), 0);
    }

    // A sent code counts down; a refused or failed request gives Send Code back at once.
    void resetCode_data()
    {
        QTest::addColumn<PanelAnswer>("answer");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<bool>("counts");
        QTest::newRow("sent") << PanelAnswer::data(true) << QStringList{"Verification code sent to me@a.com"}
                              << true;
        // Unlike registration, the reset form maps the text of an answer with a normal status too:
        // the Chinese message comes out in English.
        QTest::newRow("answer refused, mapped")
            << PanelAnswer::json(Json{{"data", false}, {"message", "邮箱不存在"}})
            << QStringList{"Email not found"} << false;
        QTest::newRow("answer with neither")
            << PanelAnswer::json(Json{{"data", false}}) << QStringList() << false;
        QTest::newRow("failure") << PanelAnswer::refusal(500, QStringLiteral("该邮箱未在系统中注册"))
                                 << QStringList{"Email not found"} << false;
        // The reset form has its own text for a failure without a message, where registration
        // shows the general "An error occurred:".
        QTest::newRow("failure without message")
            << PanelAnswer::dropped() << QStringList{"Failed to send verification code."} << false;
    }
    void resetCode()
    {
        QFETCH(PanelAnswer, answer);
        QFETCH(QStringList, shown);
        QFETCH(bool, counts);
        Fixture f(QStringList{QStringLiteral("a.com")});
        f.app.panel.script("POST", codePath, answer);
        const auto form = f.app.container->read(forgetPasswordViewModelProvider);
        form->setEmail(u' ' + email);
        TestRun<bool> run(
            [](std::shared_ptr<ForgetPasswordViewModel> vm, ScreenHandle s) -> QCoro::Task<bool> {
                co_await vm->sendVerificationCode(s);
                co_return true;
            }(form, f.app.screen()));
        // Send Code is taken as soon as it is pressed, before any answer, so it cannot be pressed
        // twice while the request is running.
        QVERIFY(form->isSendingCode());
        if (counts) {
            // The message is awaited first, so the second added below falls into a countdown that
            // is already running: 60 - 1 = 59.
            QTRY_COMPARE(f.app.messages, shown);
            f.app.env.time->advance(1s);
            QTRY_COMPARE(form->countdown(), 59);
            QVERIFY(form->isSendingCode());
        } else {
            QVERIFY(f.runUntil([&] { return run.done(); }, 1000ms));
            QCOMPARE(f.app.messages, shown);
            QVERIFY(!form->isSendingCode());
            // No countdown is running, so the count stands at its full 60, ready for the next
            // attempt.
            QCOMPARE(form->countdown(), 60);
        }
        QCOMPARE(field(f.lastBody(codePath), "email"), QStringLiteral("me@a.com"));
    }

    // Only "data" that is neither null nor false confirms a reset; any other answer is a refusal.
    void resetAnswers_data()
    {
        QTest::addColumn<PanelAnswer>("answer");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("succeeded");
        QTest::newRow("data true") << PanelAnswer::data(true) << "Password reset successful" << true;
        // The panel's message is mapped, so what the user sees is an English text; in the row
        // "data null, message unmatched" there is no counterpart and "Nope" is shown unchanged.
        QTest::newRow("data false with message")
            << PanelAnswer::json(Json{{"data", false}, {"message", "重置失败"}})
            << "Failed to reset password." << false;
        QTest::newRow("empty answer")
            << PanelAnswer::json(Json::object()) << "Failed to reset password." << false;
        QTest::newRow("data null, message unmatched")
            << PanelAnswer::json(Json{{"data", nullptr}, {"message", "Nope"}}) << "Nope" << false;
        QTest::newRow("refusal") << PanelAnswer::refusal(500, QStringLiteral("邮箱验证码有误"))
                                 << "Email verification code is incorrect" << false;
        QTest::newRow("refusal without message")
            << PanelAnswer::json(Json{{"error", 1}}, 500) << "Failed to reset password." << false;
    }
    void resetAnswers()
    {
        QFETCH(PanelAnswer, answer);
        QFETCH(QString, shown);
        QFETCH(bool, succeeded);
        Fixture f;
        f.router->go(QStringLiteral("/forget-password"));
        f.app.panel.script("POST", forgetPath, answer);
        ForgetPasswordPageModel page(*f.app.container);
        ForgetPasswordViewModel& form = *page.form();
        form.setEmail(u' ' + email);
        form.setPassword(QStringLiteral(" new "));
        form.setCode(QStringLiteral("123456 "));
        // Goes through the page model and not the view model, so the messages land in the app's
        // message area and the navigation in the real router; that is why texts() and the router
        // are checked here.
        page.reset();
        QVERIFY(form.isLoading());
        QVERIFY(f.runUntil([&] { return !form.isLoading(); }));
        QCOMPARE(f.texts(), QStringList{shown});
        QCOMPARE(f.shown.front().background, succeeded ? MessageArea::green() : MessageArea::red());
        QCOMPARE(f.shown.front().duration, 3000ms);
        QCOMPARE(f.analytics.count(QStringLiteral("password_reset")), succeeded ? 1 : 0);
        // Starting on "/forget-password" makes both outcomes visible: success moves to "/login", a
        // refusal must leave the location alone.
        QCOMPARE(f.router->location(),
                 succeeded ? QStringLiteral("/login") : QStringLiteral("/forget-password"));
        const Json body = f.lastBody(forgetPath);
        QCOMPARE(field(body, "email"), QStringLiteral("me@a.com"));
        // Three characters are enough to be sent: the reset form does not apply the minimum length
        // that registration has.
        QCOMPARE(field(body, "password"), QStringLiteral("new"));
        QCOMPARE(field(body, "email_code"), QStringLiteral("123456"));
        // The form keeps what was typed.
        QCOMPARE(form.password(), QStringLiteral(" new "));
    }

    void resetRules()
    {
        Fixture f(QStringList{QStringLiteral("a.com")});
        ForgetPasswordPageModel page(*f.app.container);
        ForgetPasswordViewModel& form = *page.form();
        // One bad address and two empty fields, all in one attempt: each field must get its own
        // error, so the first failure may not end the checks.
        form.setEmail(QStringLiteral("me@b.com"));
        QVERIFY(!f.finish(form.resetPassword(f.app.screen())));
        QCOMPARE(form.emailError(), QStringLiteral("Email suffix must be: a.com"));
        QCOMPARE(form.passwordError(), QStringLiteral("Please enter your new password"));
        QCOMPARE(form.codeError(), QStringLiteral("Please enter the verification code"));
        QCOMPARE(f.app.panel.countOf("POST", forgetPath), 0);
        QVERIFY(!form.isLoading());
    }

    // Change password: the rules run on the text as typed, nothing trimmed; a failing rule sends nothing.
    void changePasswordRules_data()
    {
        QTest::addColumn<QString>("oldPass");
        QTest::addColumn<QString>("newPass");
        QTest::addColumn<QString>("confirmPass");
        QTest::addColumn<QStringList>("errors");
        const QString none;
        QTest::newRow("empty") << ""
                               << ""
                               << ""
                               << QStringList{"Please enter password", "Please enter password",
                                              "Please enter password"};
        // The confirmation equals the new password, so only the length is at fault. The minimum
        // here is inclusive, 6 characters, and the old password "old" shows that no length applies
        // to that field.
        QTest::newRow("5 refused") << "old"
                                   << "12345"
                                   << "12345"
                                   << QStringList{none, "Password must be at least 6 characters", none};
        // Six blanks count as six characters, and the request must go out: trimming would leave an
        // empty password and the first rule would refuse it.
        QTest::newRow("6 blanks pass") << "old"
                                       << "      "
                                       << "      " << QStringList{none, none, none};
        QTest::newRow("trailing blank in confirmation")
            << "old"
            << "abcdef"
            << "abcdef " << QStringList{none, none, "Passwords do not match"};
    }
    void changePasswordRules()
    {
        QFETCH(QString, oldPass);
        QFETCH(QString, newPass);
        QFETCH(QString, confirmPass);
        QFETCH(QStringList, errors);
        Fixture f;
        // The panel's password is the "old" that the rows type, so a row that passes the rules is
        // also accepted by the panel and raises passwordChanges.
        f.app.panel.addUser(email, QStringLiteral("old"));
        ChangePasswordDialogModel dialog(*f.app.container);
        dialog.setToken(f.app.panel.signIn(email));
        dialog.setOldPassword(oldPass);
        dialog.setNewPassword(newPass);
        dialog.setConfirmPassword(confirmPass);
        dialog.confirm();
        // confirm() has set the errors and the loading state by the time it returns, so both are
        // read here before any event is handled. For a refused row the wait below then ends at
        // once.
        QCOMPARE((QStringList{dialog.oldError(), dialog.newError(), dialog.confirmError()}), errors);
        const bool passed = errors == QStringList{QString(), QString(), QString()};
        QCOMPARE(dialog.loading(), passed);
        QVERIFY(f.runUntil([&] { return !dialog.loading(); }));
        QCOMPARE(f.app.panel.countOf("POST", changePath), passed ? 1 : 0);
        QCOMPARE(f.app.panel.passwordChanges, passed ? 1 : 0);
    }

    // A refusal shows the one text and keeps the fields; the session stays.
    void changePasswordRefused()
    {
        Fixture f;
        f.app.panel.addUser(email, QStringLiteral("old-pass"));
        // The signed-in state is set by hand, so that the last check can show the refusal did not
        // end the session.
        f.app.container->setState(authProvider, true);
        ChangePasswordDialogModel dialog(*f.app.container);
        QSignalSpy closed(&dialog, &ChangePasswordDialogModel::closeRequested);
        dialog.setToken(f.app.panel.signIn(email));
        dialog.setOldPassword(QStringLiteral("wrong"));
        dialog.setNewPassword(QStringLiteral("new-pass"));
        dialog.setConfirmPassword(QStringLiteral("new-pass"));
        dialog.confirm();
        QVERIFY(f.runUntil([&] { return !dialog.loading(); }));
        // The wrong old password gives one fixed text, in red, and the dialog must not ask to be
        // closed, so the user can correct the field.
        QCOMPARE(f.texts(), QStringList{QStringLiteral("Failed to change password")});
        QCOMPARE(f.shown.front().background, MessageArea::red());
        QCOMPARE(closed.size(), 0);
        QCOMPARE(dialog.oldPassword(), QStringLiteral("wrong"));
        QVERIFY(f.app.container->read(authProvider));
    }

    // A change that took signs out as the logout does (without disconnecting), also when the dialog went
    // while the request ran; only the message, the closing and "/login" need it on screen.
    void changePasswordSignsOut_data()
    {
        QTest::addColumn<bool>("closedMidway");
        QTest::newRow("dialog shown") << false;
        QTest::newRow("dialog closed during the request") << true;
    }
    void changePasswordSignsOut()
    {
        QFETCH(bool, closedMidway);
        Fixture f;
        f.router->go(QStringLiteral("/user-info"));
        f.app.panel.addUser(email, QStringLiteral("old-pass"));
        const QString token = f.app.panel.signIn(email);
        // The stored token, subscription token, saved credentials and signed-in flag together make
        // up the session; each is checked separately below, as any one left behind would outlive
        // the password change.
        await(storeToken(token));
        await(storeSubscriptionToken(QStringLiteral("sub-1")));
        await(storeSavedCredentials(email, QStringLiteral("old-pass"), true));
        f.app.container->setState(authProvider, true);
        // The login form is held for the whole test, so its fields can be compared afterwards: the
        // password has to be emptied, the user name kept for the next sign-in.
        const auto login = f.app.container->read(loginViewModelProvider);
        login->setUsername(email);
        login->setPassword(QStringLiteral("old-pass"));
        const int revision = f.app.container->read(accountStateRevisionProvider);
        // The 500 ms of virtual delay leave a gap between the request and its answer in which the
        // dialog can be closed.
        f.app.panel.script("POST", changePath, PanelAnswer::data(true).after(500ms));

        // Owned by pointer so that one row can destroy it while the request is under way.
        auto dialog = std::make_unique<ChangePasswordDialogModel>(*f.app.container);
        QSignalSpy closed(dialog.get(), &ChangePasswordDialogModel::closeRequested);
        dialog->setToken(token);
        dialog->setOldPassword(QStringLiteral("old-pass"));
        dialog->setNewPassword(QStringLiteral("new-pass"));
        dialog->setConfirmPassword(QStringLiteral("new-pass"));
        dialog->confirm();
        // The request must be at the panel before the dialog may go; closing it earlier would test
        // a change that was perhaps never sent.
        QTRY_COMPARE(f.app.panel.countOf("POST", changePath), 1);
        QCOMPARE(field(f.lastBody(changePath), "old_password"), QStringLiteral("old-pass"));
        if (closedMidway)
            dialog.reset();
        f.app.env.time->advance(500ms);
        QTRY_VERIFY(!f.app.container->read(authProvider));
        // Exactly one step up: a sign-out that ran twice would raise the revision by two and fail
        // here.
        QTRY_COMPARE(f.app.container->read(accountStateRevisionProvider), revision + 1);
        QTRY_VERIFY(!await(getToken()));
        QVERIFY(!await(getSubscriptionToken()));
        QVERIFY(!hasSavedCredentials());
        QVERIFY(!f.app.env.prefs->getBool(QStringLiteral("is_remember_me")));
        QCOMPARE(login->password(), QString());
        QCOMPARE(login->username(), email);
        if (closedMidway) {
            // Nothing is expected to happen in this row, so there is no condition to wait for; the
            // pause gives a late message or navigation the time to appear before the checks.
            QTest::qWait(20);
            QCOMPARE(f.texts(), QStringList());
            QCOMPARE(f.router->location(), QStringLiteral("/user-info"));
        } else {
            QTRY_COMPARE(f.router->location(), QStringLiteral("/login"));
            QCOMPARE(f.texts(), QStringList{QStringLiteral("Password changed successfully")});
            QCOMPARE(closed.size(), 1);
            QVERIFY(!dialog->loading());
        }
    }

    // A store that cannot forget the session: the error reaches the uncaught-error handler, signed out
    // anyway.
    void changePasswordFailingRemoval()
    {
        Fixture f;
        QStringList uncaught;
        // The handler is shared by the whole program, not by the Fixture, and it refers to the
        // local list above.
        setUncaughtErrorHandler([&uncaught](const ErrorInfo& e) { uncaught.append(e.text()); });
        f.app.panel.addUser(email, QStringLiteral("old-pass"));
        await(storeSavedCredentials(email, QStringLiteral("old-pass"), true));
        f.app.container->setState(authProvider, true);
        // Set after the credentials were stored: turned on earlier, it would make the preparation
        // fail and not the removal that this test is about.
        f.app.backend->failWrites = true;
        ChangePasswordDialogModel dialog(*f.app.container);
        dialog.setToken(f.app.panel.signIn(email));
        dialog.setOldPassword(QStringLiteral("old-pass"));
        dialog.setNewPassword(QStringLiteral("new-pass"));
        dialog.setConfirmPassword(QStringLiteral("new-pass"));
        dialog.confirm();
        QVERIFY(f.runUntil([&] { return !dialog.loading(); }));
        // Taken off before the comparisons, since a failing one returns from the test and would
        // leave the handler pointing at a list that no longer exists.
        setUncaughtErrorHandler(nullptr);
        QCOMPARE(uncaught.size(), 1);
        QVERIFY(!f.app.container->read(authProvider));
        // Neither the success text nor an error is shown: the failed removal goes to the handler
        // alone, while the signed-in flag has dropped all the same.
        QCOMPARE(f.texts(), QStringList());
    }
};

// Runs the tests with a QCoreApplication, which is enough because view models and page models are
// used without any window. The moc output is included after it because the class with Q_OBJECT is
// defined in this source and not in a header.
QTEST_GUILESS_MAIN(AccountFormsTest)
#include "account_forms_test.moc"
