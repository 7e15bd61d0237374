/*
 * Tests the sign-in logic in two layers over a fake panel. Table tests feed panel messages and
 * answers straight into the functions that translate refusals and find credentials. The others run
 * whole sign-ins and then compare what was stored, shown, sent and signalled through the
 * providers. PanelTestApp supplies the container, the panel and a screen that records messages,
 * and runLogin turns a finished or failed sign-in into plain values. Panel answers must be
 * scripted before the sign-in starts, and preset state such as authProvider set to true makes a
 * later change visible.
 */
#include "features/panel/data/currency_service.h"
#include "features/panel/data/panel_credentials.h"
#include "features/panel/notifier/auth_provider.h"
#include "features/panel/notifier/currency_config_notifier.h"
#include "features/panel/notifier/panel_refusal.h"
#include "features/panel/views/login/login_view_model.h"
#include "fixtures/log_capture.h"
#include "fixtures/recording_analytics.h"
#include "fixtures/shared_meta_types.h"
#include "panel_test_app.h"

#include <QTest>

using namespace zindle;
using namespace zindle::test;
using Json = nlohmann::ordered_json;

namespace {

const QString loginPath = QStringLiteral("/api/v1/passport/auth/login");
const QString infoPath = QStringLiteral("/api/v1/user/info");
const QString email = QStringLiteral("me@example.com");
const QString password = QStringLiteral("secret-pass-1");

// Runs the sign-in to its end: the outcome, or the text of its failure.
struct LoginRun
{
    // Empty after a failure. A rejected address is not a failure: it gives an outcome, so a test
    // has to look at both fields to tell the cases apart.
    std::optional<LoginOutcome> outcome;
    QString failure;
};

// Takes the account of the file's constants unless a test passes another address. finish drives
// the coroutine to its end and passes its exception on, which is caught here so that a test can go
// on to check the state left behind.
LoginRun runLogin(PanelTestApp& app, LoginViewModel& vm, QString address = email, QString pass = password)
{
    LoginRun run;
    try {
        run.outcome = app.env.finish(vm.login(std::move(address), std::move(pass), app.screen()));
    } catch (const std::exception& e) {
        run.failure = QString::fromUtf8(e.what());
    }
    return run;
}

} // namespace

class LoginViewModelTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The refusal table: English in any letter case, Chinese only as written, first row wins.
    void mapsPanelMessages_data()
    {
        // A row's number is the row of the refusal table it exercises. The column "message" is
        // what the panel sends and "shown" what the user reads.
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        // Hides the file's email constant inside this function: here the name stands for the text
        // shown and not for an address.
        const QString email = QStringLiteral("Please enter your email");
        const QString error = QStringLiteral("An error occurred:");
        QTest::newRow("1 en") << "Email can not be empty" << email;
        QTest::newRow("1 zh-TW") << "郵箱不能為空" << email;
        QTest::newRow("2 en upper") << "EMAIL FORMAT IS INCORRECT" << email;
        QTest::newRow("2 zh") << "邮箱格式不正确" << email;
        QTest::newRow("3") << "Email already exists"
                           << "Email already exists";
        QTest::newRow("4 en") << "Email is not registered"
                              << "Email not found";
        QTest::newRow("4 zh") << "该邮箱未在系统中注册"
                              << "Email not found";
        // The list of allowed suffixes should follow the colon, but the static mapping knows no
        // whitelist, so the text ends after the space.
        QTest::newRow("5 no list") << "Email suffix is not in the Whitelist"
                                   << "Email suffix must be: ";
        QTest::newRow("6") << "密码不能为空"
                           << "Please enter your password";
        QTest::newRow("7") << "The password must be greater than 8 characters"
                           << "Password must be more than 8 characters";
        QTest::newRow("8 en") << "Incorrect email or password"
                              << "Invalid password";
        // The Chinese text for too many attempts also contains the words for a wrong password, so
        // row 8 takes it before row 9 is tried.
        QTest::newRow("8 takes too-many in Chinese") << "密码错误次数过多"
                                                     << "Invalid password";
        QTest::newRow("9 en") << "Too many password errors, try later"
                              << "Invalid password";
        QTest::newRow("10") << "账户已被封禁"
                            << "Account disabled";
        QTest::newRow("11") << "Email verification code cannot be empty"
                            << "Please enter the verification code";
        // The sign-in table has one text for an empty and for a wrong code. The registration's
        // table below keeps them apart, so the tables cannot be merged.
        QTest::newRow("12") << "邮箱验证码有误"
                            << "Please enter the verification code";
        QTest::newRow("13") << "You must use the invitation code"
                            << "Please enter the invite code";
        QTest::newRow("14") << "无效的邀请码"
                            << "Invalid invite code";
        QTest::newRow("15") << "Register frequently" << error;
        QTest::newRow("16") << "注册已关闭" << error;
        // This row matches only when both parts, 不支持 and 别名, are in the message. The next data row
        // sends the first part alone and gets it back unchanged.
        QTest::newRow("17 needs both") << "不支持此别名" << error;
        QTest::newRow("17 one alone is unmatched") << "不支持"
                                                   << "不支持";
        QTest::newRow("18") << "Register failed" << error;
        QTest::newRow("19") << "重置失败"
                            << "Failed to reset password.";
        QTest::newRow("20 zh only") << "登录失败"
                                    << "Login failed";
        // Matching ignores the case of English text, but a message without a match must come back
        // with its capitals intact.
        QTest::newRow("unmatched as received") << "Something Else"
                                               << "Something Else";
    }
    void mapsPanelMessages()
    {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(LoginViewModel::mapErrorMessage(message), shown);
    }

    // The registration's and the reset's tables, a row per row (English in any letter case, Chinese as
    // written), and the rows whose order decides.
    void refusalTables_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        const QString regEmail = QStringLiteral("Please enter your email");
        const QString regError = QStringLiteral("An error occurred:");
        const QString codeWrong = QStringLiteral("Email verification code is incorrect");
        // addRow builds the row name from a format, giving for example "register 1 en". The
        // messages arrive as plain char pointers, so they are decoded as UTF-8 explicitly.
        const auto reg = [](const char* row, const char* message, const QString& shown) {
            QTest::addRow("register %s", row) << "register" << QString::fromUtf8(message) << shown;
        };
        reg("1 en", "EMAIL CAN NOT BE EMPTY", regEmail);
        reg("1 zh-CN", "邮箱不能为空", regEmail);
        reg("1 zh-TW", "郵箱不能為空", regEmail);
        reg("2 en", "Email Format Is Incorrect", regEmail);
        reg("2 zh-CN", "邮箱格式不正确", regEmail);
        reg("2 zh-TW", "郵箱格式不正確", regEmail);
        reg("3 en", "Email already exists", QStringLiteral("Email already exists"));
        reg("3 zh", "邮箱已存在", QStringLiteral("Email already exists"));
        reg("4 en", "Email suffix is not in the whitelist", QStringLiteral("Email suffix must be: "));
        reg("4 zh", "邮箱后缀不在白名单", QStringLiteral("Email suffix must be: "));
        reg("5 en", "Password can not be empty", QStringLiteral("Please enter your password"));
        reg("5 zh-TW", "密碼不能為空", QStringLiteral("Please enter your password"));
        reg("6 en", "The password must be greater than 8",
            QStringLiteral("Password must be more than 8 characters"));
        reg("6 zh-CN", "密码必须大于8位", QStringLiteral("Password must be more than 8 characters"));
        reg("6 zh-TW", "密碼必須大於8位", QStringLiteral("Password must be more than 8 characters"));
        reg("7 en", "Email verification code cannot be empty",
            QStringLiteral("Please enter the verification code"));
        // This text also contains 验证码, which alone is enough for the wrong-code row. The row for
        // an empty code must therefore come first in the table.
        reg("7 zh", "邮箱验证码不能为空", QStringLiteral("Please enter the verification code"));
        reg("8 en", "Incorrect email verification code", codeWrong);
        reg("8 zh", "邮箱验证码有误", codeWrong);
        reg("8 takes any code text", "验证码无效", codeWrong);
        reg("9 en", "You must use the invitation code", QStringLiteral("Please enter the invite code"));
        reg("9 zh", "必须使用邀请码", QStringLiteral("Please enter the invite code"));
        reg("10 en", "Invalid invitation code", QStringLiteral("Invalid invite code"));
        // Contains both 邀请码 and 无效, although not next to each other. With 邀请码 alone, the next row
        // expects no match.
        reg("10 zh needs both", "邀请码已无效", QStringLiteral("Invalid invite code"));
        reg("10 zh one alone is unmatched", "邀请码", QStringLiteral("邀请码"));
        reg("11", "Register frequently", regError);
        reg("12 en only", "Invalid code is incorrect", regError);
        reg("13 zh needs both", "不支持Gmail别名", regError);
        reg("14", "注册已关闭", regError);
        reg("15", "REGISTER FAILED", regError);
        reg("15 zh", "注册失败", regError);
        // Wrong-password texts belong to the sign-in only. The registration leaves them as
        // received, which also shows that the tables do not fall through to each other.
        reg("no sign-in rows", "Incorrect email or password", QStringLiteral("Incorrect email or password"));
        // Full-width letters have lower-case forms, so a result built from a lowered copy would
        // come back as ａｂｃ.
        reg("chinese not lower-cased", "ＡＢＣ", QStringLiteral("ＡＢＣ"));

        const QString email = QStringLiteral("Please enter your email");
        const QString notFound = QStringLiteral("Email not found");
        // Hides the file's password constant, as email does above. The reset asks for the new
        // password and so needs a text of its own, also for a password that is too short.
        const QString password = QStringLiteral("Please enter your new password");
        const QString code = QStringLiteral("Please enter the verification code");
        const QString failed = QStringLiteral("Failed to reset password.");
        const auto reset = [](int row, const char* message, const QString& shown) {
            QTest::addRow("reset %d", row) << "reset" << QString::fromUtf8(message) << shown;
        };
        reset(1, "Email Can Not Be Empty", email);
        reset(2, "邮箱不能为空", email);
        reset(3, "郵箱不能為空", email);
        reset(4, "email format is INCORRECT", email);
        reset(5, "邮箱格式不正确", email);
        reset(6, "郵箱格式不正確", email);
        reset(7, "Email is not registered", notFound);
        reset(8, "该邮箱未在系统中注册", notFound);
        reset(9, "邮箱不存在", notFound);
        reset(10, "Password can not be empty", password);
        reset(11, "密码不能为空", password);
        reset(12, "密碼不能為空", password);
        reset(13, "Password must be greater than 8", password);
        reset(14, "密码必须大于8", password);
        reset(15, "密碼必須大於8", password);
        reset(16, "Email verification code cannot be empty", code);
        reset(17, "邮箱验证码不能为空", code);
        reset(18, "Incorrect Email Verification Code", codeWrong);
        reset(19, "邮箱验证码不正确", codeWrong);
        reset(20, "邮箱验证码有误", codeWrong);
        // An expired code has no row of its own and falls to the general 验证码 match. Row 17 stands
        // earlier in the table and keeps the empty code from ending here too.
        reset(21, "验证码已过期", codeWrong);
        reset(22, "Reset failed, please try again later", failed);
        reset(23, "重置失败次数过多", failed);
        reset(24, "RESET FAILED", failed);
        reset(25, "重置密码失败", failed);
        reset(26, "重置失败", failed);
        QTest::addRow("reset unmatched as sent") << "reset"
                                                 << "Too Many Requests"
                                                 << "Too Many Requests";
    }
    void refusalTables()
    {
        QFETCH(QString, table);
        QFETCH(QString, message);
        QFETCH(QString, shown);
        // Any table name other than "register" selects the reset table, so a mistyped name in a
        // data row would be tested against the wrong table without notice.
        QCOMPARE(mapRefusal(table == u"register" ? registerRefusals() : resetRefusals(), message), shown);
    }

    // The one reader: the mapped "message", replaced by the mapped items of "errors"; the default when the
    // text has no "message" or no decodable object; the unmapped mode shows the panel's words.
    void readsRefusals_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("mapped");
        QTest::addColumn<QString>("shown");
        // Refusal texts reach the reader as one string, with the request and status in front of
        // the JSON. The reader has to find the object inside it, so each row puts this prefix
        // before its body.
        const QString prefix = QStringLiteral("POST request to http://x/api failed: 422, ");
        QTest::newRow("message mapped")
            << prefix + R"({"message":"邮箱不存在"})" << true << "Email not found";
        // The item under "a" replaces the message "x" completely, and the empty list under "b"
        // adds neither text nor a blank line.
        QTest::newRow("one error line, empty list skipped")
            << prefix + R"({"message":"x","errors":{"a":["邮箱不存在"],"b":[]}})" << true
            << "Email not found";
        // Each item is mapped by itself and they are joined with a line break in the order of the
        // keys: a gives the first line, b the second.
        QTest::newRow("two items two lines")
            << prefix + R"({"message":"x","errors":{"a":["邮箱不存在"],"b":["密码不能为空"]}})" << true
            << "Email not found\nPlease enter your new password";
        // A list in place of the object is ignored, and the mapped message is shown as if "errors"
        // were absent.
        QTest::newRow("errors not an object")
            << prefix + R"({"message":"重置失败","errors":["a"]})" << true << "Failed to reset password.";
        QTest::newRow("no message") << prefix + R"({"error":"x"})" << true << "default";
        QTest::newRow("broken braces") << prefix + R"({"message": oops})" << true << "default";
        // Here the closing brace comes before the opening one, so cutting from the first { to the
        // last } would give a negative length. The reader must fall back to the default.
        QTest::newRow("braces the wrong way") << prefix + R"(}"message"{)" << true << "default";
        QTest::newRow("mark-up stays text")
            << prefix + R"({"message":"<b>nope</b>"})" << true << "<b>nope</b>";
        // Without mapping the choice stays the same: the item from "errors" still wins over
        // "message", only its words are left as the panel sent them.
        QTest::newRow("unmapped mode")
            << prefix + R"({"message":"邮箱不存在","errors":{"e":["密码不能为空"]}})" << false
            << "密码不能为空";
    }
    void readsRefusals()
    {
        QFETCH(QString, text);
        QFETCH(bool, mapped);
        QFETCH(QString, shown);
        // The reader gets the translation as a function, so the same reading code serves each
        // table and the unmapped mode.
        const RefusalMap map = [mapped](const QString& m) {
            return mapped ? mapRefusal(resetRefusals(), m) : unmappedRefusal(m);
        };
        QCOMPARE(readPanelRefusal(text, QStringLiteral("default"), map), shown);
    }

    void findsCredentials_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("found"); // "auth|token", or "" for none
        QTest::newRow("inside data") << R"({"data":{"auth_data":"A","token":"T"}})"
                                     << "A|T";
        // The two values need not sit side by side. The token is found two objects below the level
        // of auth_data, and both still make one pair.
        QTest::newRow("deeper") << R"({"data":{"s":{"x":{"token":"T"}},"auth_data":"A"}})"
                                << "A|T";
        // The walk goes on after a match, so the nested A2 replaces A1, while the token keeps its
        // only value. The result depends on the order of the keys, which ordered_json keeps while
        // parsing.
        QTest::newRow("later match wins") << R"({"auth_data":"A1","token":"T","data":{"auth_data":"A2"}})"
                                          << "A2|T";
        // A number is not turned into the text "5". It does not count as a token, and half a pair
        // gives no credentials.
        QTest::newRow("token a number") << R"({"data":{"auth_data":"A","token":5}})"
                                        << "";
        QTest::newRow("lists not entered") << R"({"data":[{"auth_data":"A","token":"T"}]})"
                                           << "";
        QTest::newRow("auth missing") << R"({"data":{"token":"T"}})"
                                      << "";
    }
    void findsCredentials()
    {
        QFETCH(QString, answer);
        QFETCH(QString, found);
        const auto credentials = LoginViewModel::findCredentials(Json::parse(answer.toStdString()));
        // A missing result becomes an empty string so that one column can describe both cases.
        // QString compares a null and an empty string as equal.
        QCOMPARE(credentials ? credentials->authData + u'|' + credentials->token : QString(), found);
    }

    // Answers the sign-in cannot use: the message shown, nothing stored, signed out.
    void failedSignIns_data()
    {
        QTest::addColumn<PanelAnswer>("answer");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("failure"); // found in the error that reaches the caller
        // The panel accepts the sign-in here, so the failure is raised on the client's side: the
        // user reads the general text while the caller gets the precise one.
        QTest::newRow("token a number")
            << PanelAnswer::data(Json{{"auth_data", "A"}, {"token", 7}}) << "Login failed"
            << "Invalid authentication data.";
        QTest::newRow("wrong password")
            << PanelAnswer::refusal(422, QStringLiteral("Incorrect email or password")) << "Invalid password"
            << "Incorrect email or password";
        // Each field's list holds one item. Both are mapped with the sign-in table and shown on
        // two lines, and the general message is not shown at all.
        QTest::newRow("two error lists") << PanelAnswer::refusal(
            422, QStringLiteral("The given data was invalid."),
            Json{{"email", {"Email format is incorrect"}}, {"password", {"Password must be greater than 8"}}})
                                         << "Please enter your email\nPassword must be more than 8 characters"
                                         << "422";
        // The text contains both the word message and a pair of braces, so only a real attempt to
        // decode it can tell that it is no refusal.
        QTest::newRow("undecodable braces")
            << PanelAnswer::raw("message {not json}", "text/plain", 500) << "Login failed"
            << "500";
        QTest::newRow("refusal without message")
            << PanelAnswer::json(Json{{"error", "x"}}, 500) << "Login failed"
            << "500";
    }
    void failedSignIns()
    {
        QFETCH(PanelAnswer, answer);
        QFETCH(QString, shown);
        QFETCH(QString, failure);
        PanelTestApp app;
        app.panel.script("POST", loginPath, answer);
        LoginViewModel vm(*app.container);
        // Starts as signed in, so that the false checked below proves that a failed sign-in signs
        // out. Without this the check would pass with nothing done.
        app.container->setState(authProvider, true);

        const LoginRun run = runLogin(app, vm);
        QVERIFY(!run.outcome);
        QVERIFY2(run.failure.contains(failure), qPrintable(run.failure));
        // The comparison with a one-item list also rules out a second message for the same
        // failure.
        QCOMPARE(app.messages, QStringList{shown});
        QCOMPARE(app.looks.front(), std::pair(MessageTone::error, std::chrono::milliseconds(3000)));
        QVERIFY(!vm.loading());
        QVERIFY(!app.container->read(authProvider));
        // The revision rises only with a completed sign-in. At 0 it gives its listeners no reason
        // to reload for an account that was not accepted.
        QCOMPARE(app.container->read(accountStateRevisionProvider), 0);
        // Token, subscription token and saved credentials are checked one by one because they are
        // stored separately; a sign-in that stored one before failing would be caught here.
        QVERIFY(!await(getToken()));
        QVERIFY(!await(getSubscriptionToken()));
        QVERIFY(!await(getSavedCredentials()));
        QCOMPARE(app.panel.countOf("GET", subscribePath), 0);
    }

    // A good sign-in stores both tokens, signs in, raises the revision, loads the user with the new value and
    // runs one import; the credentials stay only with the box ticked.
    void successfulSignIn_data()
    {
        QTest::addColumn<bool>("rememberMe");
        QTest::newRow("box ticked") << true;
        QTest::newRow("box clear") << false;
    }
    void successfulSignIn()
    {
        QFETCH(bool, rememberMe);
        RecordingAnalytics analytics;
        PanelTestApp app;
        app.panel.addUser(email, password, Json{{"uuid", "user-uuid-1"}});
        // What an earlier ticked sign-in left.
        await(storeSavedCredentials(QStringLiteral("old@example.com"), QStringLiteral("old-pass"), true));
        LoginViewModel vm(*app.container);
        // Set explicitly in both rows, because the saved entry above was stored with the box
        // ticked. In the row with the box clear the old entry must be removed, not merely left
        // without an update.
        vm.toggleRememberMe(rememberMe);

        const LoginRun run = runLogin(app, vm);
        QCOMPARE(run.failure, QString());
        QCOMPARE(run.outcome, std::optional(LoginOutcome::signedIn));
        QVERIFY(app.container->read(authProvider));
        // Exactly 1: a second rise would make whatever follows the revision load the account
        // twice.
        QCOMPARE(app.container->read(accountStateRevisionProvider), 1);
        // A-1 and T-1 are what the fake panel hands out for this first sign-in. The first goes out
        // later as the Authorization header, the second is the subscription's token, and mixing
        // them up would fail here.
        QCOMPARE(await(getToken()), std::optional(QStringLiteral("A-1")));
        QCOMPARE(await(getSubscriptionToken()), std::optional(QStringLiteral("T-1")));
        const auto saved = await(getSavedCredentials());
        if (rememberMe) {
            QVERIFY(saved);
            QCOMPARE(saved->username, email);
            QCOMPARE(saved->password, password);
        } else {
            QVERIFY(!saved);
            QVERIFY(!hasSavedCredentials());
        }
        // The box itself is remembered in both rows: a clear box is stored as false, not as a
        // missing value.
        QCOMPARE(app.env.prefs->getBool(QStringLiteral("is_remember_me")), std::optional(rememberMe));

        const QList<PanelRequest>& requests = app.panel.requests();
        const auto login = std::find_if(requests.begin(), requests.end(),
                                        [](const PanelRequest& r) { return r.path == loginPath; });
        QVERIFY(login != requests.end());
        // The sign-in must not carry a header from an earlier session, since its own answer is
        // what supplies the new value.
        QVERIFY(!login->hasHeader("Authorization"));
        QCOMPARE(app.panel.countOf("GET", infoPath), 1);
        // The value has to be stored before the user and the subscription are loaded. If the order
        // were turned round, these requests would go out without it or with an old one.
        for (const PanelRequest& r : requests)
            if (r.path == infoPath || r.path == subscribePath)
                QCOMPARE(r.header("Authorization"), QByteArray("A-1"));
        QCOMPARE(app.panel.countOf("GET", subscribePath), 1);
        QCOMPARE(analytics.count(QStringLiteral("login method=email")), 1);
        QVERIFY(!vm.loading());
        // No subscription URL: the import ends without a message.
        QCOMPARE(app.messages, QStringList());
    }

    // The account's panel may price in another currency: a sign-in asks again, with its own token, also
    // past a fresh cache. A sign-in that makes the notifier asks twice without a cache: its first load and
    // the refresh.
    void signInRefreshesTheCurrency_data()
    {
        // The expected number follows from who asks. A fresh cache saves the notifier's first
        // load, leaving only the refresh after the sign-in, so 1. Without a cache the first load
        // asks as well, so 2.
        QTest::addColumn<bool>("freshCache");
        QTest::addColumn<bool>("readBefore");
        QTest::addColumn<int>("requests");
        QTest::newRow("a fresh cache, prices shown") << true << true << 1;
        QTest::newRow("a fresh cache, no price shown yet") << true << false << 1;
        QTest::newRow("no cache, no price shown yet") << false << false << 2;
    }
    void signInRefreshesTheCurrency()
    {
        QFETCH(bool, freshCache);
        QFETCH(bool, readBefore);
        PanelTestApp app;
        app.panel.addUser(email, password);
        const QString path = CurrencyService::path;
        if (freshCache) {
            await(app.env.prefs->setString(CurrencyService::cacheKey,
                                           QStringLiteral(R"({"currency":"OLD","currency_symbol":"O"})")));
            // The time of the cache comes from the virtual clock, the same one the test
            // environment runs on, so the entry has an age of zero however long the test takes.
            await(app.env.prefs->setInt(CurrencyService::cacheTimeKey,
                                        app.env.time->currentDateTime().toMSecsSinceEpoch()));
        }
        // Reading the provider creates the notifier, which takes OLD from the cache. The check
        // after it confirms that this needed no request, so those counted later come from the
        // sign-in.
        if (readBefore)
            QTRY_COMPARE(app.container->read(currencyCodeProvider), QStringLiteral("OLD"));
        QCOMPARE(app.panel.countOf("GET", path), 0);

        // Changed only now, so the panel and the cache disagree. EUR can reach the provider only
        // through a new request.
        app.panel.currencyConfig = Json{{"currency", "EUR"}, {"currency_symbol", "€"}};
        LoginViewModel vm(*app.container);
        QCOMPARE(runLogin(app, vm).outcome, std::optional(LoginOutcome::signedIn));
        QTRY_COMPARE(app.container->read(currencyCodeProvider), QStringLiteral("EUR"));
        // QTEST compares with the column named in its second argument, so this column needs no
        // QFETCH. It follows the wait for EUR, because the count is final only when the refresh
        // has arrived.
        QTEST(int(app.panel.countOf("GET", path)), "requests");
        for (const PanelRequest& r : app.panel.requests())
            if (r.path == path)
                QCOMPARE(r.header("Authorization"), QByteArray("A-1"));
        // The refresh must also replace the cached entry, or the next start would show OLD again
        // for as long as the cache counts as fresh.
        QCOMPARE(app.env.prefs->getString(CurrencyService::cacheKey),
                 std::optional(QStringLiteral(R"({"currency":"EUR","currency_symbol":"€"})")));
    }

    void whitelist_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("refused");
        // The list holds a.com and b.net. An address without an at sign has no suffix to match and
        // is refused, and A.com is refused because the comparison is exact. An empty address
        // passes this check and is left to the panel.
        QTest::newRow("third domain") << "me@c.org" << true;
        QTest::newRow("no at sign") << "me" << true;
        QTest::newRow("letter case counts") << "me@A.com" << true;
        QTest::newRow("listed") << "me@b.net" << false;
        QTest::newRow("empty reaches the panel") << "" << false;
    }
    void whitelist()
    {
        QFETCH(QString, address);
        QFETCH(bool, refused);
        PanelTestApp app(QStringList{QStringLiteral("a.com"), QStringLiteral("b.net")});
        // The addresses that pass are refused by the panel, which is enough here: the test
        // measures whether a request was sent, not whether it succeeded.
        app.panel.script("POST", loginPath,
                         PanelAnswer::refusal(422, QStringLiteral("Incorrect email or password")));
        LoginViewModel vm(*app.container);

        const LoginRun run = runLogin(app, vm, address);
        QCOMPARE(app.panel.countOf("POST", loginPath), refused ? 0 : 1);
        if (refused) {
            // The rejection is a normal outcome and not an exception, and its message lists all
            // allowed suffixes joined with a comma and a space.
            QCOMPARE(run.outcome, std::optional(LoginOutcome::rejected));
            QCOMPARE(app.messages, QStringList{QStringLiteral("Email suffix must be: a.com, b.net")});
        }
        QVERIFY(!vm.loading());
    }

    // The whitelist follows the guest configuration, also when it arrives after the view model was made.
    void whitelistArrivingLater()
    {
        // The state behind the overridden provider. It is static, so the lambda in the override
        // can use it without capturing it. It starts as no value, like a configuration that has
        // not been loaded.
        static const StateProvider<std::optional<QStringList>> loaded{
            "loadedWhitelist", [](Ref&) { return std::optional<QStringList>(); }};
        PanelTestApp app(std::nullopt, {guestConfigEmailWhitelistProvider.overrideWith([](Ref& ref) {
                             return ref.watch(loaded);
                         })});
        LoginViewModel vm(*app.container);
        // Without a list each address is accepted. No value from the check means that there is
        // nothing to object to.
        QVERIFY(!vm.validateEmailWhitelist(QStringLiteral("me@c.org")));
        app.container->setState(loaded, std::optional(QStringList{QStringLiteral("a.com")}));
        // The view model was made before the list existed, so this passes only if it follows the
        // provider and does not keep the value from its construction. The change may take a turn
        // of the event loop, hence the retry.
        QTRY_COMPARE(vm.validateEmailWhitelist(QStringLiteral("me@c.org")),
                     std::optional(QStringLiteral("Email suffix must be: a.com")));
    }

    // The automatic sign-in keeps the credentials when no server can be found and removes them (but not
    // is_remember_me) when the panel refuses them.
    void automaticSignIn_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("credentialsKept");
        QTest::addColumn<QStringList>("shown");
        // What counts is whether the panel judged the credentials. Only the 422 did, so only that
        // row loses them. A missing server, a dropped connection or a 502 from a gateway says
        // nothing about the password, and deleting it would force the user to type it again.
        QTest::newRow("no server") << "no server" << true << QStringList();
        QTest::newRow("refused") << "refused" << false << QStringList{QStringLiteral("Invalid password")};
        // No answer says nothing about the credentials.
        QTest::newRow("connection dropped")
            << "dropped" << true << QStringList{QStringLiteral("Login failed")};
        // No table row matches this text, so it is shown as received.
        QTest::newRow("gateway error") << "gateway" << true << QStringList{QStringLiteral("Bad Gateway")};
    }
    void automaticSignIn()
    {
        QFETCH(QString, kind);
        QFETCH(bool, credentialsKept);
        QFETCH(QStringList, shown);
        PanelTestApp app;
        await(storeSavedCredentials(email, password, true));
        // The first kind takes away the panel's address, so the sign-in fails before it has
        // anywhere to go. The others leave the address and script the answer to the sign-in.
        if (kind == u"no server")
            PanelSettings::replaceOverride(QString());
        else if (kind == u"dropped")
            app.panel.script("POST", loginPath, PanelAnswer::dropped());
        else if (kind == u"gateway")
            app.panel.script("POST", loginPath, PanelAnswer::refusal(502, QStringLiteral("Bad Gateway")));
        else
            app.panel.script("POST", loginPath,
                             PanelAnswer::refusal(422, QStringLiteral("Incorrect email or password")));
        LoginViewModel vm(*app.container);
        app.container->setState(authProvider, true);

        // A failed automatic sign-in ends with false. finish would pass an exception on, so this
        // line also checks that none escapes to the caller, unlike with login.
        QVERIFY(!app.env.finish(vm.tryAutoLogin(app.screen())));
        QCOMPARE(hasSavedCredentials(), credentialsKept);
        // Stays true in each row, so the box is still ticked when the user has to type the
        // password again.
        QCOMPARE(app.env.prefs->getBool(QStringLiteral("is_remember_me")), std::optional(true));
        QCOMPARE(app.messages, shown);
        if (!credentialsKept)
            QVERIFY(!app.container->read(authProvider));
    }

    // The counterpart of the failures above: the same saved credentials, accepted by the panel,
    // lead to true and stay stored for the next start.
    void automaticSignInSucceeds()
    {
        PanelTestApp app;
        app.panel.addUser(email, password);
        await(storeSavedCredentials(email, password, true));
        LoginViewModel vm(*app.container);
        // The form shows what was saved, with the box ticked.
        QTRY_COMPARE(vm.username(), email);
        QVERIFY(vm.rememberMe());
        // Runs after the form has been filled from storage, so loading the saved values cannot
        // overlap with the sign-in.
        QVERIFY(app.env.finish(vm.tryAutoLogin(app.screen())));
        QVERIFY(app.container->read(authProvider));
        QVERIFY(hasSavedCredentials());
    }

    // A screen closed while the sign-in waits shows nothing more; the sign-in itself still ends.
    void closedScreenShowsNothing()
    {
        PanelTestApp app;
        app.panel.script("POST", loginPath,
                         PanelAnswer::refusal(422, QStringLiteral("Incorrect email or password"))
                             .after(std::chrono::milliseconds(300)));
        LoginViewModel vm(*app.container);
        // Started without waiting, because the screen has to close between the request and its
        // answer. runLogin would only return after both.
        TestRun<LoginOutcome> run(vm.login(email, password, app.screen()));
        QTRY_COMPARE(app.panel.countOf("POST", loginPath), 1);
        // Ends the life of the screen that login was given. It comes after the panel has the
        // request and before time moves, so the refusal surely arrives at a closed screen.
        app.screenLife.end();
        app.env.time->advance(std::chrono::milliseconds(300));
        QVERIFY(finishThroughRetries(run, *app.env.time, 10000));
        // The error still reaches the caller and the loading flag is cleared. Closing the screen
        // silences the message and nothing else.
        QVERIFY(run.failed());
        QCOMPARE(app.messages, QStringList());
        QVERIFY(!vm.loading());
    }

    // A view model that goes while its sign-in waits is not touched again.
    void viewModelGoneDuringSignIn()
    {
        PanelTestApp app;
        app.panel.addUser(email, password);
        app.panel.script("POST", loginPath,
                         PanelAnswer::refusal(422, QStringLiteral("Incorrect email or password"))
                             .after(std::chrono::milliseconds(300)));
        // Held by a pointer so that it can be destroyed while its own coroutine is suspended. From
        // then on the sign-in must not use any member of it.
        auto vm = std::make_unique<LoginViewModel>(*app.container);
        TestRun<LoginOutcome> run(vm->login(email, password, app.screen()));
        QTRY_COMPARE(app.panel.countOf("POST", loginPath), 1);
        vm.reset();
        app.env.time->advance(std::chrono::milliseconds(300));
        QVERIFY(finishThroughRetries(run, *app.env.time, 10000));
        // The panel's answer is a refusal, yet the run ends with the outcome abandoned and not
        // with an error: the sign-in notices that its view model is gone before it deals with the
        // answer. run.value() relies on that, as it needs a run that ended with a value.
        QCOMPARE(run.value(), LoginOutcome::abandoned);
        QCOMPARE(app.messages, QStringList());
    }
};

// Runs with a core application only, so the tests need no display. The moc file is included after
// it because the test class, with its Q_OBJECT, is declared in this source and not in a header.
QTEST_GUILESS_MAIN(LoginViewModelTest)
#include "login_view_model_test.moc"
