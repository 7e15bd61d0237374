/*
 * Converts support tickets and their messages from JSON and back. Reading replaces missing or null
 * scalar fields with defaults but still fails on wrong types. Writing therefore puts out every
 * scalar key, even one that was absent on input.
 */
#include "features/panel/model/ticket.h"

#include "features/panel/model/detail/json_fields.h"
#include "features/panel/model/panel_exception.h"

namespace zindle {

TicketMessage TicketMessage::fromJson(const nlohmann::ordered_json& json)
{
    using namespace panel_json;
    const Json& o = requireObject(json, "TicketMessage");
    constexpr const char* r = "TicketMessage";
    TicketMessage m;
    m.id = integer(o, r, "id").value_or(0);
    m.userId = integer(o, r, "user_id").value_or(0);
    m.message = text(o, r, "message").value_or(QString());
    m.createdAt = integer(o, r, "created_at").value_or(0);
    m.isMe = boolean(o, r, "is_me").value_or(false);
    return m;
}

nlohmann::ordered_json TicketMessage::toJson() const
{
    // ordered_json keeps insertion order, so the order of these assignments is the order of the
    // keys written.
    nlohmann::ordered_json o = nlohmann::ordered_json::object();
    o["id"] = id;
    o["user_id"] = userId;
    o["message"] = message.toStdString();
    o["created_at"] = createdAt;
    o["is_me"] = isMe;
    return o;
}

Ticket Ticket::fromJson(const nlohmann::ordered_json& json)
{
    using namespace panel_json;
    const Json& o = requireObject(json, "Ticket");
    constexpr const char* r = "Ticket";
    Ticket t;
    t.id = integer(o, r, "id").value_or(0);
    t.subject = text(o, r, "subject").value_or(QString());
    t.level = integer(o, r, "level").value_or(0);
    // A missing status becomes 0, which equals Ticket::open.
    t.status = integer(o, r, "status").value_or(0);
    t.createdAt = integer(o, r, "created_at").value_or(0);
    t.updatedAt = integer(o, r, "updated_at").value_or(0);
    // Missing or null leaves message as none, while [] gives a list that is present but empty;
    // toJson keeps the two apart.
    if (const Json* list = find(o, "message")) {
        if (!list->is_array())
            throw PanelException::format(QStringLiteral("Ticket.message is not a list"));
        QList<TicketMessage> messages;
        // One item that is not an object, null included, throws and fails the whole ticket.
        for (const Json& item : *list)
            messages.append(TicketMessage::fromJson(item));
        t.message = std::move(messages);
    }
    return t;
}

nlohmann::ordered_json Ticket::toJson() const
{
    nlohmann::ordered_json o = nlohmann::ordered_json::object();
    o["id"] = id;
    o["subject"] = subject.toStdString();
    o["level"] = level;
    o["status"] = status;
    o["created_at"] = createdAt;
    o["updated_at"] = updatedAt;
    if (message) {
        // Made an array explicitly so that an empty list is written as []; a default-made JSON
        // value would come out as null.
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (const TicketMessage& m : *message)
            list.push_back(m.toJson());
        o["message"] = std::move(list);
    }
    return o;
}

} // namespace zindle
