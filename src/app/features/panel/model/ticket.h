#pragma once

#include <QList>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

namespace zindle {

// One message of a support ticket.
struct TicketMessage
{
    qint64 id = 0;
    qint64 userId = 0;
    QString message;
    qint64 createdAt = 0;
    bool isMe = false; // the user's own message

    static TicketMessage fromJson(const nlohmann::ordered_json& json);
    // id, user_id, message, created_at, is_me, in this order.
    [[nodiscard]] nlohmann::ordered_json toJson() const;

    bool operator==(const TicketMessage&) const = default;
};

// A support ticket, from GET "/api/v1/user/ticket/fetch".
struct Ticket
{
    static constexpr qint64 open = 0;
    static constexpr qint64 closed = 1;

    qint64 id = 0;
    QString subject;
    qint64 level = 0;
    qint64 status = 0;
    qint64 createdAt = 0;
    qint64 updatedAt = 0;
    std::optional<QList<TicketMessage>> message; // none: the panel sent no list

    // Every item of "message" must be an object; fails with PanelException::format.
    static Ticket fromJson(const nlohmann::ordered_json& json);
    // id, subject, level, status, created_at, updated_at, then "message" only when there is a list.
    [[nodiscard]] nlohmann::ordered_json toJson() const;

    bool operator==(const Ticket&) const = default;
};

} // namespace zindle
