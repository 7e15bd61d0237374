/*
 * Turns ticket numbers, times and failures into localized text. For a failure,
 * TicketFailure::current() first records the exception in flight as text and cause, and
 * mapTicketError then picks the words to show. That choice depends on order: specific panel
 * messages first, then the cause, then the broad system-error row, and last the raw text. The
 * input checks return a message for a bad field and nothing for a good one.
 */
#include "features/panel/views/ticket/ticket_texts.h"

#include "core/async/stream_error.h"
#include "core/localization/text_lookup.h"

#include <exception>

namespace zindle {

namespace {

QString ticketTextOf(const char* key)
{
    return textByKey(QString::fromLatin1(key));
}

// Expects lower to be text in lower case. Only the text is lowered, so the fragments of a
// lowerCase row must be written in lower case: "Database error" hits "database", but a fragment
// "Database" could never match. An empty fragment would match everything.
bool hits(const TicketErrorRow& row, const QString& text, const QString& lower)
{
    for (const QString& fragment : row.fragments)
        if ((row.lowerCase ? lower : text).contains(fragment))
            return true;
    return false;
}

} // namespace

// Any number other than 0 and 1 reads as unknown rather than failing.
QString ticketStatusText(qint64 status)
{
    switch (status) {
    case 0:
        return ticketTextOf("ticket.statusOpen");
    case 1:
        return ticketTextOf("ticket.statusClosed");
    default:
        return ticketTextOf("general.unknown");
    }
}

QString ticketLevelText(qint64 level)
{
    switch (level) {
    case 0:
        return ticketTextOf("ticket.priorityLow");
    case 1:
        return ticketTextOf("ticket.priorityMedium");
    case 2:
        return ticketTextOf("ticket.priorityHigh");
    default:
        return ticketTextOf("general.unknown");
    }
}

QString ticketPriorityText(qint64 level)
{
    return ticketTextOf("ticket.priority") + QStringLiteral(": ") + ticketLevelText(level);
}

// The seconds count from the Unix epoch and are shown in the local time zone. In the pattern, MM
// is the month and mm the minute.
QString formatTicketDateTime(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

QString formatTicketTime(qint64 seconds, const QDateTime& now)
{
    const qint64 ago = now.toSecsSinceEpoch() - seconds;
    // A time ahead of now gives a negative age, which also lands here and reads "just now".
    if (ago < 60)
        return ticketTextOf("ticket.timeJustNow");
    // Units are tried from the largest down, and division drops the rest: 90000 seconds is 1 day,
    // not 25 hours, and 7300 seconds is 2 hours. What reaches the last line lies between 60 and
    // 3599, so it gives 1 to 59 minutes.
    if (const qint64 days = ago / 86400; days >= 1)
        return QString::number(days) + u' ' + ticketTextOf("ticket.timeDaysAgo");
    if (const qint64 hours = ago / 3600; hours >= 1)
        return QString::number(hours) + u' ' + ticketTextOf("ticket.timeHoursAgo");
    return QString::number(ago / 60) + u' ' + ticketTextOf("ticket.timeMinutesAgo");
}

QString ticketAuthorText(const TicketMessage& message)
{
    // Tested before the user id, so the user's own message reads "you" even when the id is 1.
    if (message.isMe)
        return ticketTextOf("ticket.you");
    return message.userId == 1 ? ticketTextOf("ticket.admin") : ticketTextOf("ticket.user");
}

std::optional<QString> ticketSubjectError(const QString& subject)
{
    const QString trimmed = subject.trimmed();
    if (trimmed.isEmpty())
        return ticketTextOf("ticket.subjectRequired");
    // Counts UTF-16 units after trimming: "  Help " has 4 and is too short, "Help!" has 5 and
    // passes. A character outside the basic plane, such as most emoji, counts as two.
    if (trimmed.size() < 5)
        return ticketTextOf("ticket.subjectMinLength");
    return std::nullopt;
}

std::optional<QString> ticketDescriptionError(const QString& description)
{
    const QString trimmed = description.trimmed();
    if (trimmed.isEmpty())
        return ticketTextOf("ticket.messageRequired");
    // Same counting as for the subject, with 10 as the shortest length that passes.
    if (trimmed.size() < 10)
        return ticketTextOf("ticket.messageMinLength");
    return std::nullopt;
}

// Keeps the text twice: what() with the "Exception: " prefix, for matching and for load errors,
// and shown() without it, for notices.
TicketFlowError::TicketFlowError(TicketFailure::Cause cause, const QString& shown)
    : std::runtime_error(("Exception: " + shown).toStdString())
    , m_cause(cause)
    , m_shown(shown)
{ }

TicketFailure TicketFailure::current()
{
    TicketFailure failure;
    try {
        // Rethrows the exception being handled so that its type can be told apart. Call this only
        // from within a catch block: with no active exception, a bare throw ends the program.
        throw;
    } catch (const PanelException& e) {
        failure.text = e.text();
        failure.cause = Cause::panel;
        failure.kind = e.kind();
    } catch (const TicketFlowError& e) {
        failure.text = QString::fromUtf8(e.what());
        failure.cause = e.cause();
        failure.shown = e.shown();
    } catch (...) {
        // For other exceptions only the text is set; the cause and kind keep their defaults.
        failure.text = ErrorInfo::current().text();
    }
    return failure;
}

const std::vector<TicketErrorRow>& ticketErrorRows()
{
    // Built once, on first use. The first row that hits wins, and the last row is special:
    // mapTicketError holds it back until the causes are checked, so new rows must go before it.
    static const std::vector<TicketErrorRow> rows{
        {{QStringLiteral("There are other unresolved tickets"), QStringLiteral("存在其它工单尚未处理"),
          QStringLiteral("還有其他未解決的工單")},
         false,
         QStringLiteral("ticket.errorUnresolvedTickets")},
        {{QStringLiteral("Please purchase a plan first"), QStringLiteral("请先购买套餐"),
          QStringLiteral("請先購買套餐")},
         false,
         QStringLiteral("ticket.errorNeedPurchasePlan")},
        {{QStringLiteral("Current plan does not allow creating tickets"),
          QStringLiteral("当前套餐不允许发起工单"), QStringLiteral("當前套餐不允許發起工單")},
         false,
         QStringLiteral("ticket.errorPlanNotAllowTicket")},
        {{QStringLiteral("Unknown ticket status"), QStringLiteral("未知的工单状态"),
          QStringLiteral("未知的工單狀態")},
         false,
         QStringLiteral("ticket.errorUnknownTicketStatus")},
        {{QStringLiteral("Invalid parameter"), QStringLiteral("参数错误"), QStringLiteral("無效參數")},
         false,
         QStringLiteral("ticket.errorInvalidParameter")},
        {{QStringLiteral("Message cannot be empty"), QStringLiteral("消息不能为空"),
          QStringLiteral("消息不能為空")},
         false,
         QStringLiteral("ticket.errorMessageEmpty")},
        {{QStringLiteral("Ticket does not exist"), QStringLiteral("工单不存在"),
          QStringLiteral("工單不存在")},
         false,
         QStringLiteral("ticket.errorTicketNotExist")},
        {{QStringLiteral("The ticket is closed and cannot be replied"),
          QStringLiteral("工单已关闭，无法回复"), QStringLiteral("工單已關閉，無法回復")},
         false,
         QStringLiteral("ticket.errorTicketClosed")},
        // The panel's own spelling, and the corrected one.
        {{QStringLiteral("Please wait for the technical enginneer to reply"),
          QStringLiteral("Please wait for the technical engineer to reply"),
          QStringLiteral("请等待技术支持回复"), QStringLiteral("請等待技術工程師回復")},
         false,
         QStringLiteral("ticket.waitForReply")},
        {{QStringLiteral("Ticket reply failed"), QStringLiteral("工单回复失败"),
          QStringLiteral("工單回覆失敗")},
         false,
         QStringLiteral("ticket.errorTicketReplyFailed")},
        {{QStringLiteral("database"), QStringLiteral("数据库"), QStringLiteral("資料庫"),
          QStringLiteral("exception"), QStringLiteral("异常")},
         true,
         QStringLiteral("ticket.errorDatabaseFailed")},
    };
    return rows;
}

QString mapTicketError(const TicketFailure& failure)
{
    const std::vector<TicketErrorRow>& rows = ticketErrorRows();
    const QString lower = failure.text.toLower();
    // Stops one short of the end to leave out the system-error row. Writing i + 1 on the left,
    // rather than size() - 1 on the right, avoids unsigned wrap-around.
    for (size_t i = 0; i + 1 < rows.size(); ++i)
        if (hits(rows[i], failure.text, lower))
            return textByKey(rows[i].key);
    // Every raised text holds "Exception", so these must come before the system-error row, or a missing
    // token, a time-out and a network failure would all read "System error occurred".
    if (failure.cause == TicketFailure::Cause::noToken || failure.cause == TicketFailure::Cause::notDone)
        return failure.shown;
    // The kind is looked at only for the panel cause, the one case where current() sets it.
    if (failure.cause == TicketFailure::Cause::panel && failure.kind == PanelException::Kind::timeout)
        return ticketTextOf("failure.connection.timeout");
    if (failure.cause == TicketFailure::Cause::panel && failure.kind == PanelException::Kind::transport)
        return ticketTextOf("failure.connection.connectionError");
    // "exception" is among this row's fragments, so a flow error with cause other that no earlier
    // row caught ends here. A text without any fragment is shown unchanged.
    if (hits(rows.back(), failure.text, lower))
        return textByKey(rows.back().key);
    return failure.text;
}

} // namespace zindle
