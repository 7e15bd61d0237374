/*
 * Checks the support tickets code at two levels: plain functions that turn codes, times and
 * failures into text, and page models that talk to a fake panel. Each test starts with a fresh
 * router and app, then usually signs in, seeds app->panel.tickets or scripts an answer, and drives
 * a model built on the app's container. Model work finishes later, on the event loop, so the tests
 * wait with the QTRY macros before reading results. Outcomes are read from the requests the panel
 * recorded, the models' signals and properties, the router's stack and the current notice.
 */
#include "core/notification/message_area.h"
#include "core/router/router.h"
#include "features/app/router/router_provider.h"
#include "features/panel/data/panel_credentials.h"
#include "features/panel/data/ticket_service.h"
#include "features/panel/views/ticket/ticket_page_models.h"
#include "features/panel/views/ticket/ticket_texts.h"
#include "panel_test_app.h"

#include <QSignalSpy>
#include <QTest>

using namespace zindle;
using namespace zindle::test;
using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

// Lets TicketFailure travel through QTest's data table, which the addColumn and QFETCH calls of
// errorTable need. The macro has to stand at global scope, hence the full name and the place
// before the anonymous namespace.
Q_DECLARE_METATYPE(zindle::TicketFailure)

namespace {

// Shared by addUser and signIn in signedIn(), which have to name the same account.
const QString ticketsEmail = QStringLiteral("me@example.com");

// Builds a ticket as the panel stores and sends it. The level is fixed at 1, which is why the list
// test expects "Priority: Medium" for these tickets.
Json ticketJson(qint64 id, qint64 status, Json messages = nullptr)
{
    Json t{{"id", id},         {"subject", "Cannot connect"}, {"level", 1},
           {"status", status}, {"created_at", 1700000000},    {"updated_at", 1700000000}};
    // The default null leaves the key out, as suits tests that only need the list. Json::array()
    // is not null, so it does set the key, to an empty conversation that replies can be added to.
    if (!messages.is_null())
        t["message"] = std::move(messages);
    return t;
}

// Keeps the exception's kind next to its text, because mapTicketError picks some notices by kind:
// a transport failure and an app failure with similar words get different results.
TicketFailure failureOf(const PanelException& e)
{
    return {e.text(), TicketFailure::Cause::panel, e.kind(), {}};
}

// A failure raised by the ticket flow itself, so it has no panel kind. The text carries the
// "Exception: " prefix while the last field holds the bare sentence; the errorTable rows expect
// the bare one.
TicketFailure flowFailure(TicketFailure::Cause cause, const QString& shown)
{
    return {QStringLiteral("Exception: ") + shown, cause, std::nullopt, shown};
}

} // namespace

// The support screens' labels and rules, and their flows against the fake panel.
class TicketsTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<PanelTestApp> app;
    // The same object the app gets through the routerProvider override, so a page pushed by a
    // model shows up here and a pop made here reaches the model that waits for it.
    std::shared_ptr<Router> router;

    // Registers the user and waits until the token is stored. Call it before any model sends a
    // request: without a token the flows stop early and the panel sees nothing, which the no-token
    // tests rely on.
    void signedIn()
    {
        app->panel.addUser(ticketsEmail, QStringLiteral("pw"));
        await(storeToken(app->panel.signIn(ticketsEmail)));
    }
    // Counts from the start of the test, including requests made by earlier steps. Tests that care
    // about one step therefore take the count before it or know the exact total.
    int requestsTo(const QByteArray& method, const QString& path) const
    {
        return app->panel.countOf(method, path);
    }
    // Empty when no notice is up. A notice stays current until it is cleared or replaced, so a
    // test that expects several clears the area in between.
    [[nodiscard]] std::optional<SnackMessage> shownMessage() const
    {
        return app->container->read(messageAreaProvider)->current();
    }

private Q_SLOTS:
    // QTest runs this before each data row as well as each plain test, so requests, tickets and
    // tokens don't leak from one row to the next. The router comes first because the override
    // takes it.
    void init()
    {
        router = std::make_shared<Router>();
        app = std::make_unique<PanelTestApp>(std::nullopt,
                                             std::vector<Override>{routerProvider.overrideWithValue(router)});
    }
    // Runs once the test function has returned, so the models declared there are already destroyed
    // when the container they were built on goes. The app is dropped before the router it was
    // given.
    void cleanup()
    {
        app.reset();
        router.reset();
    }

    // The rows sit on both sides of each unit's limit and show that the value is cut, not rounded:
    // 23 h 59 min is still 23 hours, and 49 h is 49 / 24 = 2 days. The singular keeps the plural
    // word, as in "1 minutes ago".
    void relativeTime_data()
    {
        QTest::addColumn<qint64>("ago"); // seconds before now
        QTest::addColumn<QString>("expected");
        QTest::newRow("30 s") << qint64(30) << "Just now";
        QTest::newRow("59 s") << qint64(59) << "Just now";
        QTest::newRow("1 min") << qint64(60) << "1 minutes ago";
        QTest::newRow("59 min") << qint64(59 * 60) << "59 minutes ago";
        QTest::newRow("23 h 59 min") << qint64(23 * 3600 + 59 * 60) << "23 hours ago";
        QTest::newRow("24 h") << qint64(24 * 3600) << "1 days ago";
        QTest::newRow("49 h") << qint64(49 * 3600) << "2 days ago";
        // A negative age means the stamp lies after now, as when the panel's clock runs ahead. It
        // must not give a negative count.
        QTest::newRow("an hour ahead") << qint64(-3600) << "Just now";
    }
    void relativeTime()
    {
        QFETCH(qint64, ago);
        QFETCH(QString, expected);
        // A fixed now keeps the result independent of the real clock; only its distance from the
        // stamp matters.
        const QDateTime now(QDate(2024, 3, 5), QTime(9, 7));
        QCOMPARE(formatTicketTime(now.toSecsSinceEpoch() - ago, now), expected);
    }

    // Codes outside the known range, such as status 5 or level -1, must give "Unknown" and not
    // fail.
    void labels()
    {
        QCOMPARE(ticketStatusText(0), QStringLiteral("Open"));
        QCOMPARE(ticketStatusText(1), QStringLiteral("Closed"));
        QCOMPARE(ticketStatusText(5), QStringLiteral("Unknown"));
        QCOMPARE(ticketLevelText(0), QStringLiteral("Low"));
        QCOMPARE(ticketLevelText(2), QStringLiteral("High"));
        QCOMPARE(ticketLevelText(-1), QStringLiteral("Unknown"));
        QCOMPARE(ticketPriorityText(1), QStringLiteral("Priority: Medium"));
        // The stamp is made from a local date and time, so the expected text asks for local time
        // and holds in whatever zone the test runs.
        QCOMPARE(formatTicketDateTime(QDateTime(QDate(2024, 3, 5), QTime(9, 7)).toSecsSinceEpoch()),
                 QStringLiteral("2024-03-05 09:07"));
        // These three cases fix the order of the checks. The first two differ only in isMe, so
        // that flag wins over the user id; without it, id 1 reads as Support and id 9 as another
        // user.
        QCOMPARE(ticketAuthorText({.id = 1, .userId = 1, .message = {}, .createdAt = 0, .isMe = true}),
                 QStringLiteral("You"));
        QCOMPARE(ticketAuthorText({.id = 1, .userId = 1, .message = {}, .createdAt = 0, .isMe = false}),
                 QStringLiteral("Support"));
        QCOMPARE(ticketAuthorText({.id = 1, .userId = 9, .message = {}, .createdAt = 0, .isMe = false}),
                 QStringLiteral("User"));
    }

    // Lengths count after trimming: "  abcd  " has 8 characters but only 4 that count, and "
    // 123456789 " has 11 but only 9. Blank text gets its own request to fill the field instead of
    // the length message. An empty expected cell means the text is accepted.
    void validation_data()
    {
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("subjectError");
        QTest::addColumn<QString>("descriptionError");
        QTest::newRow("four between spaces") << "  abcd  "
                                             << "0123456789"
                                             << "Subject must be at least 5 characters"
                                             << "";
        QTest::newRow("five pass") << "  abcde  "
                                   << "0123456789"
                                   << ""
                                   << "";
        QTest::newRow("blank") << "   "
                               << "\t\n"
                               << "Please enter ticket subject"
                               << "Please enter description";
        QTest::newRow("nine-character description") << "Hello"
                                                    << " 123456789 "
                                                    << ""
                                                    << "Description must be at least 10 characters";
        // Counted in UTF-16 units: three emoji are six.
        QTest::newRow("surrogate pairs") << "😀😀😀"
                                         << "😀😀😀😀😀"
                                         << ""
                                         << "";
    }
    void validation()
    {
        QFETCH(QString, subject);
        QFETCH(QString, description);
        QFETCH(QString, subjectError);
        QFETCH(QString, descriptionError);
        // No error and the table's empty cell are compared as the same thing, which spares the
        // table an optional column.
        QCOMPARE(ticketSubjectError(subject).value_or(QString()), subjectError);
        QCOMPARE(ticketDescriptionError(description).value_or(QString()), descriptionError);
    }

    void errorTable_data()
    {
        QTest::addColumn<TicketFailure>("failure");
        QTest::addColumn<QString>("expected");
        // Puts the message inside a JSON body, the way a refusal carries it, so the rows also
        // check that it is recognised there and not only as bare text.
        const auto refused = [](const QString& message) {
            return failureOf(PanelException::refused(
                "POST", "http://127.0.0.1:1/api/v1/user/ticket/save", 500,
                QString::fromStdString(Json{{"message", message.toStdString()}}.dump())));
        };
        QTest::newRow("1")
            << refused("There are other unresolved tickets")
            << "You have other unresolved tickets. Please wait for them to be processed first.";
        // The panel may answer in other languages. Rows with a translated message must lead to the
        // same English notice as their English counterpart.
        QTest::newRow("1 zh-TW")
            << refused("還有其他未解決的工單")
            << "You have other unresolved tickets. Please wait for them to be processed first.";
        QTest::newRow("2") << refused("请先购买套餐") << "Please purchase a plan first to create tickets.";
        QTest::newRow("3") << refused("Current plan does not allow creating tickets")
                           << "Your current plan does not allow creating tickets.";
        QTest::newRow("4") << refused("未知的工单状态") << "Unknown ticket status. Please contact support.";
        QTest::newRow("5") << refused("Invalid parameter") << "Invalid request. Please check your input.";
        QTest::newRow("6") << refused("消息不能為空") << "Message cannot be empty.";
        QTest::newRow("7") << refused("Ticket does not exist") << "This ticket does not exist.";
        QTest::newRow("8") << refused("工单已关闭，无法回复")
                           << "This ticket is closed and cannot be replied to.";
        // Both spellings have to match. replies() scripts the misspelled one, so dropping it from
        // the mapping breaks that test too.
        QTest::newRow("9 as spelled") << refused("Please wait for the technical enginneer to reply")
                                      << "You can only send one message before customer service replies.";
        QTest::newRow("9 corrected") << refused("Please wait for the technical engineer to reply")
                                     << "You can only send one message before customer service replies.";
        QTest::newRow("10") << refused("Ticket reply failed") << "Failed to send reply. Please try again.";
        // This failure has neither panel cause nor kind, so the word in its text alone makes it a
        // system error. Compare the "unmatched" row, which has the same cause but whose text comes
        // back unchanged.
        QTest::newRow("11 DATABASE") << TicketFailure{"DATABASE down", TicketFailure::Cause::other, {}, {}}
                                     << "System error occurred. Please try again later.";
        // A refusal whose message fits none of the numbered rows must not show the panel's raw
        // text to the user.
        QTest::newRow("11 any other refusal")
            << refused("Server busy") << "System error occurred. Please try again later.";
        QTest::newRow("11 format") << failureOf(PanelException::format("Unexpected character"))
                                   << "System error occurred. Please try again later.";
        QTest::newRow("unmatched") << TicketFailure{"Quota reached", TicketFailure::Cause::other, {}, {}}
                                   << "Quota reached";
        // Flow failures come back as their bare sentence, without the "Exception: " prefix that
        // flowFailure puts in the text.
        QTest::newRow("no token") << flowFailure(TicketFailure::Cause::noToken, "Access token not found")
                                  << "Access token not found";
        QTest::newRow("create failed")
            << flowFailure(TicketFailure::Cause::notDone, "Failed to create") << "Failed to create";
        QTest::newRow("send failed") << flowFailure(TicketFailure::Cause::notDone, "Failed to send")
                                     << "Failed to send";
        QTest::newRow("close failed")
            << flowFailure(TicketFailure::Cause::notDone, "Failed to close") << "Failed to close";
        QTest::newRow("time-out by kind")
            << failureOf(PanelException::timeout("no answer within 15 s")) << "Connection Timeout";
        QTest::newRow("network failure by kind")
            << failureOf(PanelException::transport("Connection refused")) << "Connection Error";
        // Chosen by kind, not text: an app failure that mentions a time-out is still a system error.
        QTest::newRow("time-out text of another kind") << failureOf(PanelException::app("TimeoutException"))
                                                       << "System error occurred. Please try again later.";
        // The panel's rows still come first.
        QTest::newRow("rows 1 to 10 before the new ones")
            << failureOf(PanelException::transport("Ticket does not exist")) << "This ticket does not exist.";
    }
    void errorTable()
    {
        QFETCH(TicketFailure, failure);
        QFETCH(QString, expected);
        QCOMPARE(mapTicketError(failure), expected);
    }

    // Only status 1 counts as closed. An unknown code such as 7 lights the badge just as 0 does,
    // and an empty list leaves it off.
    void badgeFollowsTheStatuses_data()
    {
        QTest::addColumn<QList<int>>("statuses");
        QTest::addColumn<bool>("badge");
        QTest::newRow("1 1") << QList<int>{1, 1} << false;
        QTest::newRow("1 0") << QList<int>{1, 0} << true;
        QTest::newRow("1 7") << QList<int>{1, 7} << true;
        QTest::newRow("none") << QList<int>{} << false;
    }
    void badgeFollowsTheStatuses()
    {
        QFETCH(QList<int>, statuses);
        QFETCH(bool, badge);
        signedIn();
        for (int i = 0; i < statuses.size(); ++i)
            app->panel.tickets.push_back(ticketJson(i + 1, statuses[i]));
        // Compared with a filled optional: when signed in, "nothing open" is a definite false,
        // distinct from the empty result that badgeWithoutTokenOrOnFailure expects without a
        // token.
        QCOMPARE(app->env.finish(TicketFloatingButtonModel::anyOpenTicket()), std::optional(badge));
    }

    void badgeWithoutTokenOrOnFailure()
    {
        // No token: no badge and no request.
        TicketFloatingButtonModel button(*app->container);
        // Watches from before the first check, so the count at the end covers the whole life of
        // the button.
        QSignalSpy changed(&button, &TicketFloatingButtonModel::hasOpenTicketsChanged);
        QCOMPARE(app->env.finish(TicketFloatingButtonModel::anyOpenTicket()), std::nullopt);
        QVERIFY(app->panel.requests().isEmpty());

        signedIn();
        app->panel.tickets.push_back(ticketJson(1, 0));
        button.checkUnreadTickets();
        QTRY_VERIFY(button.hasOpenTickets());
        // A failure keeps the flag.
        app->panel.script("GET", TicketService::fetchPath, PanelAnswer::refusal(500, "busy"));
        // Taken now because the successful check above has already fetched.
        const int before = requestsTo("GET", TicketService::fetchPath);
        button.checkUnreadTickets();
        QTRY_COMPARE(requestsTo("GET", TicketService::fetchPath), before + 1);
        // A failed check changes nothing that could be waited for. The request has been seen, so
        // this pause gives its answer time to be handled before the flag is read.
        QTest::qWait(50);
        QVERIFY(button.hasOpenTickets());
        // The one change is from the first check, false to true. The failed one emits nothing and,
        // as the next line shows, puts up no notice either.
        QCOMPARE(changed.count(), 1);
        QVERIFY(!shownMessage());
    }

    void buttonOpensTheListOnTheRootNavigatorAndChecksWhenItCloses()
    {
        signedIn();
        app->panel.tickets.push_back(ticketJson(1, 0));
        TicketFloatingButtonModel button(*app->container);
        button.openTicketList();
        // Two entries are the router's starting page and the list on top of it. The button fetches
        // nothing while the list is open; its check starts when pop() ends the wait for that page.
        QCOMPARE(router->rootStack().size(), size_t(2));
        QCOMPARE(router->top().source, TicketFloatingButtonModel::listPage);
        QCOMPARE(requestsTo("GET", TicketService::fetchPath), 0);
        router->pop();
        QTRY_VERIFY(button.hasOpenTickets());
    }

    void listLoads_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<int>("cards");
        QTest::addColumn<QString>("error");
        QTest::newRow("tickets") << "tickets" << 2 << "";
        QTest::newRow("empty") << "empty" << 0 << "";
        QTest::newRow("no token") << "no token" << 0 << "Access token not found";
        // %1 stands for the panel's base URL. QTest calls the data function before init(), so the
        // app and its panel don't exist yet and the test fills it in.
        QTest::newRow("refused")
            << "refused" << 0
            << "Failed to load tickets: Exception: GET request to %1/api/v1/user/ticket/fetch "
               "failed: 500, {\"message\":\"busy\",\"errors\":{}}";
    }
    void listLoads()
    {
        QFETCH(QString, setup);
        QFETCH(int, cards);
        QFETCH(QString, error);
        if (setup != u"no token")
            signedIn();
        if (setup == u"tickets") {
            app->panel.tickets.push_back(ticketJson(1, 0));
            app->panel.tickets.push_back(ticketJson(2, 1));
        }
        if (setup == u"refused")
            app->panel.script("GET", TicketService::fetchPath, PanelAnswer::refusal(500, "busy"));
        TicketListPageModel list(*app->container);
        // A new model already reports loading, so an empty list is not mistaken for "no tickets"
        // before load() is called.
        QVERIFY(list.loading());
        list.load();
        QTRY_VERIFY(!list.loading());
        QCOMPARE(list.tickets().size(), cards);
        // arg() is applied only when the placeholder is there, since Qt warns when it has nothing
        // to replace.
        QCOMPARE(list.loadError(), error.contains(u"%1") ? error.arg(app->panel.baseUrl()) : error);
        if (cards) {
            // The cards keep the panel's order: first the ticket with status 0, last the one with
            // status 1.
            const QVariantMap first = list.tickets().first().toMap();
            QCOMPARE(first.value("statusText").toString(), QStringLiteral("Open"));
            QCOMPARE(first.value("priorityText").toString(), QStringLiteral("Priority: Medium"));
            QVERIFY(first.value("open").toBool());
            QVERIFY(!list.tickets().last().toMap().value("open").toBool());
        }
    }

    void listReloadsAfterTheSheetOnlyWithTrue()
    {
        signedIn();
        TicketListPageModel list(*app->container);
        list.load();
        QTRY_COMPARE(requestsTo("GET", TicketService::fetchPath), 1);
        // A dismissed sheet gives an invalid QVariant. The string "true" is here because
        // QVariant::toBool() would convert it to true; the model must ask for a real bool.
        for (const QVariant& dismissed : {QVariant(), QVariant(false), QVariant(QStringLiteral("true"))})
            list.createSheetClosed(dismissed);
        // Gives an unwanted reload time to reach the panel before the count is checked.
        QTest::qWait(50);
        QCOMPARE(requestsTo("GET", TicketService::fetchPath), 1);
        list.createSheetClosed(true);
        QTRY_COMPARE(requestsTo("GET", TicketService::fetchPath), 2);
    }

    void submitChecksBeforeSending()
    {
        signedIn();
        CreateTicketDialogModel sheet(*app->container);
        QCOMPARE(sheet.level(), 1);
        // Both texts are one character short, 4 of 5 and 9 of 10, so both errors must appear from
        // a single call, and at once, without waiting for the event loop.
        sheet.submit(QStringLiteral("  abcd  "), QStringLiteral("123456789"));
        QCOMPARE(sheet.subjectError(), QStringLiteral("Subject must be at least 5 characters"));
        QCOMPARE(sheet.descriptionError(), QStringLiteral("Description must be at least 10 characters"));
        QVERIFY(!sheet.submitting());
        QTest::qWait(50);
        QCOMPARE(requestsTo("POST", TicketService::savePath), 0);
    }

    // With -1 the test never calls setLevel, so the model's own default of 1 has to be sent. Level
    // 0 must go out as 0 and not be taken for "not chosen".
    void submitSendsTrimmedTextsAndTheLevel_data()
    {
        QTest::addColumn<int>("tapped"); // -1: no chip tapped
        QTest::addColumn<int>("level");
        QTest::newRow("no tap") << -1 << 1;
        QTest::newRow("low") << 0 << 0;
        QTest::newRow("high") << 2 << 2;
    }
    void submitSendsTrimmedTextsAndTheLevel()
    {
        QFETCH(int, tapped);
        QFETCH(int, level);
        signedIn();
        CreateTicketDialogModel sheet(*app->container);
        QSignalSpy created(&sheet, &CreateTicketDialogModel::created);
        if (tapped >= 0)
            sheet.setLevel(tapped);
        sheet.submit(QStringLiteral("  Cannot connect \n"), QStringLiteral("\t It stops after a minute.  "));
        // Set before submit() returns, while the answer is still to come.
        QVERIFY(sheet.submitting());
        QTRY_COMPARE(created.count(), 1);
        QVERIFY(!sheet.submitting());
        QCOMPARE(sheet.subjectError(), QString());
        // The save is expected to be the last request: the sheet itself fetches nothing
        // afterwards, and reloading is left to the list.
        const PanelRequest save = app->panel.requests().last();
        QCOMPARE(save.path, TicketService::savePath);
        QVERIFY(save.json()["subject"] == Json("Cannot connect"));
        QVERIFY(save.json()["message"] == Json("It stops after a minute."));
        QVERIFY(save.json()["level"] == Json(level));
        const std::optional<SnackMessage> notice = shownMessage();
        QVERIFY(notice);
        QCOMPARE(notice->text, QStringLiteral("Ticket created successfully"));
        QCOMPARE(notice->icon, QStringLiteral("checkCircle"));
        QCOMPARE(notice->background, MessageArea::tertiary());
    }

    void refusedSubmitShowsTheMappedNotice()
    {
        signedIn();
        app->panel.script("POST", TicketService::savePath,
                          PanelAnswer::refusal(500, QStringLiteral("There are other unresolved tickets")));
        CreateTicketDialogModel sheet(*app->container);
        QSignalSpy created(&sheet, &CreateTicketDialogModel::created);
        sheet.submit(QStringLiteral("Cannot connect"), QStringLiteral("It stops after a minute."));
        // Also ends on failure, so the sheet stays usable. created stays silent, and the refusal
        // appears in the wording of errorTable's first row.
        QTRY_VERIFY(!sheet.submitting());
        QCOMPARE(created.count(), 0);
        const std::optional<SnackMessage> notice = shownMessage();
        QVERIFY(notice);
        QCOMPARE(
            notice->text,
            QStringLiteral("You have other unresolved tickets. Please wait for them to be processed first."));
        QCOMPARE(notice->icon, QStringLiteral("errorCircle"));
        QCOMPARE(notice->background, MessageArea::red());
    }

    void submitWithoutTokenSaysSo()
    {
        // Calls the static step directly with the test app's screen, so the notice is read from
        // app->messages and not through shownMessage(). A missing token is reported as false plus
        // a notice, not thrown.
        const bool created = app->env.finish(CreateTicketDialogModel::submitTicket(
            app->screen(), 1, QStringLiteral("Cannot connect"), QStringLiteral("It stops after a minute.")));
        QVERIFY(!created);
        QCOMPARE(app->messages, QStringList{QStringLiteral("Access token not found")});
        QCOMPARE(app->looks.first().first, MessageTone::error);
        QVERIFY(app->panel.requests().isEmpty());
    }

    void sheetDismissedMidSubmitShowsNothing()
    {
        signedIn();
        // The answer is held back on the test's own clock, so it can't arrive until the test
        // advances it.
        app->panel.script("POST", TicketService::savePath, PanelAnswer::data(true).after(200ms));
        auto sheet = std::make_unique<CreateTicketDialogModel>(*app->container);
        QSignalSpy created(sheet.get(), &CreateTicketDialogModel::created);
        sheet->submit(QStringLiteral("Cannot connect"), QStringLiteral("It stops after a minute."));
        // The request must have reached the panel before the sheet goes, otherwise the test would
        // only cover a submit that never left.
        QTRY_COMPARE(requestsTo("POST", TicketService::savePath), 1);
        // Destroys the model while its request is open. The answer released below then arrives
        // with no sheet left: no notice, no signal and no use of the dead object.
        sheet.reset();
        app->env.time->advance(200ms);
        QTest::qWait(100);
        QVERIFY(!shownMessage());
        QCOMPARE(created.count(), 0);
    }

    void conversationLoads()
    {
        signedIn();
        // One message per kind of author: is_me set, user_id 1 without is_me, and another user's
        // id. The missing is_me in the last two must read as false.
        app->panel.tickets.push_back(ticketJson(
            1, 5,
            Json::array(
                {Json{{"id", 1},
                      {"user_id", 1},
                      {"message", "Hello"},
                      {"created_at", 1700000000},
                      {"is_me", true}},
                 Json{{"id", 2}, {"user_id", 1}, {"message", "Hi"}, {"created_at", 1700000060}},
                 Json{{"id", 3}, {"user_id", 42}, {"message", "Me too"}, {"created_at", 1700000120}}})));
        TicketDetailPageModel page(*app->container);
        Ticket handed;
        handed.id = 1;
        handed.subject = QStringLiteral("Cannot connect");
        handed.status = 5;
        // The handed ticket carries no messages. load() fetches the conversation for its id, so
        // the ticket has to be set first.
        page.setTicket(handed);
        QSignalSpy scrolled(&page, &TicketDetailPageModel::scrollToEndRequested);
        QVERIFY(page.messages().isEmpty());
        page.load();
        QVERIFY(page.loading());
        QTRY_VERIFY(!page.loading());
        QCOMPARE(scrolled.count(), 1);
        QCOMPARE(page.statusText(), QStringLiteral("Unknown"));
        // The unknown status 5 still counts as open, in line with the badge rule.
        QVERIFY(page.open());
        QStringList authors;
        for (const QVariant& m : page.messages())
            authors << m.toMap().value("author").toString();
        QCOMPARE(authors, (QStringList{"You", "Support", "User"}));
        QVERIFY(page.messages().first().toMap().value("mine").toBool());

        // A failure shows the error text.
        app->panel.script("GET", TicketService::fetchPath, PanelAnswer::json(Json{{"data", nullptr}}));
        page.load();
        QTRY_VERIFY(!page.loading());
        QCOMPARE(page.loadError(),
                 QStringLiteral("Failed to load ticket details: Exception: This ticket does not exist."));
        // Still the one from the first load: a failed load must not scroll.
        QCOMPARE(scrolled.count(), 1);
    }

    void replies()
    {
        signedIn();
        app->panel.tickets.push_back(ticketJson(1, 0, Json::array()));
        TicketDetailPageModel page(*app->container);
        page.setTicket(ticketFromVariant(QVariantMap{{"id", 1}, {"subject", "Cannot connect"}}));
        QSignalSpy scrolled(&page, &TicketDetailPageModel::scrollToEndRequested);

        // Blank: only the hint.
        page.setReply(QStringLiteral("   \n "));
        page.sendReply();
        QCOMPARE(shownMessage()->text, QStringLiteral("Please enter reply"));
        QCOMPARE(requestsTo("POST", TicketService::replyPath), 0);
        // Cleared so that the next check can't pass on this hint.
        app->container->read(messageAreaProvider)->clear();

        // Refused: the mapped notice; the input keeps its text.
        app->panel.script(
            "POST", TicketService::replyPath,
            PanelAnswer::refusal(500, QStringLiteral("Please wait for the technical enginneer to reply")));
        page.setReply(QStringLiteral("  Any news? "));
        page.sendReply();
        QVERIFY(page.sending());
        QTRY_VERIFY(!page.sending());
        QCOMPARE(shownMessage()->text,
                 QStringLiteral("You can only send one message before customer service replies."));
        // Kept exactly as typed, spaces included, so the user can send it again. Only the text
        // that is sent gets trimmed.
        QCOMPARE(page.reply(), QStringLiteral("  Any news? "));
        app->container->read(messageAreaProvider)->clear();

        // Sent: the input is cleared, the conversation reloads and scrolls to its end.
        page.sendReply();
        QTRY_VERIFY(!page.sending() && !page.loading());
        // The reload after a sent reply is the last request, which puts the reply second from the
        // end.
        QVERIFY(app->panel.requests().at(app->panel.requests().size() - 2).json()["message"]
                == Json("Any news?"));
        QCOMPARE(page.reply(), QString());
        QCOMPARE(shownMessage()->text, QStringLiteral("Reply sent successfully"));
        // The conversation was seeded empty, so this one message is the reply itself, read back
        // from the panel. The single scroll comes from that reload.
        QCOMPARE(page.messages().size(), 1);
        QCOMPARE(scrolled.count(), 1);
    }

    void closing_data()
    {
        QTest::addColumn<QVariant>("answer");
        QTest::addColumn<bool>("closes");
        QTest::newRow("confirmed") << QVariant(true) << true;
        QTest::newRow("cancelled") << QVariant(false) << false;
        QTest::newRow("dismissed") << QVariant() << false;
    }
    void closing()
    {
        QFETCH(QVariant, answer);
        QFETCH(bool, closes);
        signedIn();
        app->panel.tickets.push_back(ticketJson(1, 0, Json::array()));
        // The router only holds the page entries here, so the test builds each page's model by
        // hand. The button, list and ticket page are linked through the stack: the result of a pop
        // goes to whoever opened that page.
        TicketFloatingButtonModel button(*app->container);
        button.openTicketList();
        TicketListPageModel list(*app->container);
        list.load();
        QTRY_COMPARE(list.tickets().size(), 1);
        list.openTicket(0);
        QCOMPARE(router->top().properties.value("ticket").toMap().value("id").toInt(), 1);

        TicketDetailPageModel page(*app->container);
        // Takes the ticket from the pushed entry, as the real page would, so the map written by
        // openTicket() is checked by use.
        page.setTicket(router->top().properties.value("ticket").toMap());
        // What the page does with the result: it leaves through the router.
        connect(&page, &TicketDetailPageModel::closeRequested, router.get(),
                [this](const QVariant& result) { router->pop(result); });
        const int fetchesBefore = requestsTo("GET", TicketService::fetchPath);
        page.closeConfirmed(answer);
        if (!closes) {
            QTest::qWait(50);
            QCOMPARE(requestsTo("POST", TicketService::closePath), 0);
            // The starting page, the list and the ticket page: a refusal to confirm leaves the
            // user where they were.
            QCOMPARE(router->rootStack().size(), size_t(3));
            QVERIFY(!shownMessage());
            return;
        }
        QVERIFY(page.loading());
        // The page leaves, the list reloads, and when the list closes the badge goes.
        QTRY_COMPARE(router->rootStack().size(), size_t(2));
        // The pop has handed the close result to the list, whose reload is awaited next. That
        // reload runs later, so it is compared with the count taken before closing.
        QCOMPARE(shownMessage()->text, QStringLiteral("Ticket closed"));
        QTRY_VERIFY(requestsTo("GET", TicketService::fetchPath) > fetchesBefore);
        QTRY_VERIFY(!list.loading());
        QVERIFY(!list.tickets().first().toMap().value("open").toBool());
        QTRY_VERIFY(!page.loading());
        router->pop();
        QTest::qWait(50);
        QVERIFY(!button.hasOpenTickets());
    }

    void refusedCloseKeepsTheTicket()
    {
        signedIn();
        // The panel already has the ticket closed while the page below is handed status 0, like a
        // page left open too long. The close is refused without a scripted answer.
        app->panel.tickets.push_back(ticketJson(1, 1, Json::array()));
        TicketDetailPageModel page(*app->container);
        page.setTicket(ticketFromVariant(QVariantMap{{"id", 1}, {"status", 0}}));
        QSignalSpy leaving(&page, &TicketDetailPageModel::closeRequested);
        page.closeConfirmed(true);
        QTRY_VERIFY(!page.loading());
        // The page neither leaves nor changes its own status after a refusal; the user just gets
        // the red notice.
        QCOMPARE(leaving.count(), 0);
        QVERIFY(page.open());
        QVERIFY(shownMessage());
        QCOMPARE(shownMessage()->background, MessageArea::red());
    }
};

// Runs the tests under a QCoreApplication: the models need an event loop but no screen. The moc
// include after it is required because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TicketsTest)
#include "tickets_test.moc"
