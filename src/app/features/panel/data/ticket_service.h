#pragma once

#include "features/panel/data/http_service.h"
#include "features/panel/model/ticket.h"

#include <QCoroTask>
#include <QList>
#include <optional>

namespace zindle {

// Support tickets.
class TicketService
{
public:
    static inline const QString fetchPath = QStringLiteral("/api/v1/user/ticket/fetch");
    static inline const QString savePath = QStringLiteral("/api/v1/user/ticket/save");
    static inline const QString replyPath = QStringLiteral("/api/v1/user/ticket/reply");
    static inline const QString closePath = QStringLiteral("/api/v1/user/ticket/close");

    // Empty when "data" is missing or not a list; an item that is not a ticket object fails the call.
    QCoro::Task<QList<Ticket>> fetchTickets(QString token);
    // The ticket with its messages; none when "data" is missing or not an object.
    QCoro::Task<std::optional<Ticket>> getTicketDetail(QString token, qint64 id);
    // {subject, level, message}. The three below answer whether the answer has the key "data", whatever its
    // value.
    QCoro::Task<bool> createTicket(QString token, qint64 level, QString message, QString subject);
    // {id, message}.
    QCoro::Task<bool> replyTicket(QString token, QString message, qint64 id);
    // {id}.
    QCoro::Task<bool> closeTicket(QString token, qint64 id);

private:
    HttpService m_http;
};

} // namespace zindle
