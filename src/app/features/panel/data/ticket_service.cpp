/*
 * Reads, opens, answers and closes support tickets with the caller's token. The two reading calls
 * share one path, and an id in the query selects a single ticket. The writing calls post a small
 * body and reduce the answer to true or false, while request failures still arrive as exceptions.
 */
#include "features/panel/data/ticket_service.h"

#include "features/panel/data/detail/service_helpers.h"

namespace zindle {

using namespace panel_detail;

QCoro::Task<QList<Ticket>> TicketService::fetchTickets(QString token)
{
    const Json answer = co_await m_http.getRequest(fetchPath, authorization(token));
    const Json* data = dataOf(answer);
    QList<Ticket> tickets;
    if (!data || !data->is_array())
        co_return tickets;
    // No item is skipped: if the second of three fails to convert, the call throws and the first
    // is not returned.
    for (const Json& item : *data)
        tickets.append(Ticket::fromJson(item));
    co_return tickets;
}

QCoro::Task<std::optional<Ticket>> TicketService::getTicketDetail(QString token, qint64 id)
{
    // Id 42 ends the path with "?id=42"; a number needs no percent-encoding.
    const Json answer = co_await m_http.getRequest(fetchPath + QStringLiteral("?id=") + QString::number(id),
                                                   authorization(token));
    const Json* data = dataOf(answer);
    if (!data || !data->is_object())
        co_return std::nullopt;
    co_return Ticket::fromJson(*data);
}

QCoro::Task<bool> TicketService::createTicket(QString token, qint64 level, QString message, QString subject)
{
    Json body = Json::object();
    body["subject"] = subject.toStdString();
    body["level"] = level;
    body["message"] = message.toStdString();
    const Json answer = co_await m_http.postRequest(savePath, std::move(body), authorization(token));
    // contains() gives false for an answer that is not an object, so a bare list or text does not
    // throw here.
    co_return answer.contains("data");
}

QCoro::Task<bool> TicketService::replyTicket(QString token, QString message, qint64 id)
{
    Json body = Json::object();
    body["id"] = id;
    body["message"] = message.toStdString();
    const Json answer = co_await m_http.postRequest(replyPath, std::move(body), authorization(token));
    co_return answer.contains("data");
}

QCoro::Task<bool> TicketService::closeTicket(QString token, qint64 id)
{
    Json body = Json::object();
    body["id"] = id;
    const Json answer = co_await m_http.postRequest(closePath, std::move(body), authorization(token));
    co_return answer.contains("data");
}

} // namespace zindle
