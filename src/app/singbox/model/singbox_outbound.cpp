/*
 * Turns the core's group messages into records and back, and gives those records their text and
 * hash. Parsing runs downward: a list is split into groups and a group into items, while both
 * leave the type to proxy_type::fromJson and an item's delay goes through jsonInteger. A wrong
 * kind of value throws SingboxModelError at once, so a caller gets a complete result or none.
 */
#include "singbox/model/singbox_outbound.h"

#include "singbox/model/singbox_model_error.h"
#include "singbox/model/singbox_stats.h"

#include <QHashFunctions>

namespace zindle {

using Json = nlohmann::ordered_json;

namespace {

// Makes an absent key and an explicit null look the same to the callers. The result refers into
// object or to the static null, so it must not outlive object.
const Json& valueOrNull(const Json& object, const char* key)
{
    static const Json null;
    const auto it = object.find(key);
    return it == object.end() ? null : *it;
}

QString optionalText(const Json& object, const char* key)
{
    const Json& value = valueOrNull(object, key);
    if (value.is_null())
        return {};
    if (!value.is_string())
        throw SingboxModelError(QStringLiteral("[%1] is not text").arg(QLatin1StringView(key)));
    return QString::fromStdString(value.get<std::string>());
}

} // namespace

// Stricter than the group parser: an absent tag or delay arrives here as null and throws, while an
// absent type becomes unknown. For example, {"tag":"a","url-test-delay":12.9} gives type unknown
// and delay 12.
SingboxOutboundGroupItem SingboxOutboundGroupItem::fromJson(const Json& json)
{
    if (!json.is_object())
        throw SingboxModelError(QStringLiteral("outbound is not an object"));
    const Json& tag = valueOrNull(json, "tag");
    if (!tag.is_string())
        throw SingboxModelError(QStringLiteral("[tag] is not text"));
    return SingboxOutboundGroupItem{
        .tag = QString::fromStdString(tag.get<std::string>()),
        .type = proxy_type::fromJson(valueOrNull(json, "type")),
        .urlTestDelay = jsonInteger(valueOrNull(json, "url-test-delay"), "url-test-delay"),
    };
}

Json SingboxOutboundGroupItem::toJson() const
{
    // The JSON type keeps insertion order, so the order of these assignments is the order of the
    // keys in the output.
    Json json = Json::object();
    json["tag"] = tag.toStdString();
    json["type"] = proxy_type::toJson(type);
    json["url-test-delay"] = urlTestDelay;
    return json;
}

QString SingboxOutboundGroupItem::toString() const
{
    return QStringLiteral("SingboxOutboundGroupItem(tag: %1, type: %2, urlTestDelay: %3)")
        .arg(tag, proxy_type::toText(type))
        .arg(urlTestDelay);
}

std::size_t SingboxOutboundGroupItem::hash() const
{
    return qHashMulti(0, tag, int(type), urlTestDelay);
}

SingboxOutboundGroup SingboxOutboundGroup::fromJson(const Json& json)
{
    if (!json.is_object())
        throw SingboxModelError(QStringLiteral("group is not an object"));
    QString tag = optionalText(json, "tag");
    const ProxyType type = proxy_type::fromJson(valueOrNull(json, "type"));
    QString selected = optionalText(json, "selected");
    QList<SingboxOutboundGroupItem> items;
    const Json& list = valueOrNull(json, "items");
    // An absent or null list leaves the group without items; any other value that is not an array
    // is an error.
    if (!list.is_null()) {
        if (!list.is_array())
            throw SingboxModelError(QStringLiteral("[items] is not a list"));
        for (const Json& element : list) {
            // The item parser checks this too; testing here makes the error say that the fault
            // lies inside a group's list.
            if (!element.is_object())
                throw SingboxModelError(QStringLiteral("an item is not an object"));
            items.append(SingboxOutboundGroupItem::fromJson(element));
        }
    }
    return SingboxOutboundGroup(std::move(tag), type, std::move(selected), std::move(items));
}

QList<SingboxOutboundGroup> SingboxOutboundGroup::listFromJson(const Json& json)
{
    if (!json.is_array())
        throw SingboxModelError(QStringLiteral("groups are not a list"));
    QList<SingboxOutboundGroup> groups;
    for (const Json& element : json) {
        if (!element.is_object())
            throw SingboxModelError(QStringLiteral("a group is not an object"));
        groups.append(fromJson(element));
    }
    return groups;
}

Json SingboxOutboundGroup::toJson() const
{
    // Starting from an array rather than a null value makes a group without items write [].
    Json items = Json::array();
    for (const auto& item : m_items)
        items.push_back(item.toJson());
    Json json = Json::object();
    json["tag"] = m_tag.toStdString();
    json["type"] = proxy_type::toJson(m_type);
    json["selected"] = m_selected.toStdString();
    json["items"] = std::move(items);
    return json;
}

QString SingboxOutboundGroup::toString() const
{
    QStringList items;
    for (const auto& item : m_items)
        items << item.toString();
    // All four texts go in through one arg call, so a "%1" inside a tag stays as it is.
    return QStringLiteral("SingboxOutboundGroup(tag: %1, type: %2, selected: %3, items: [%4])")
        .arg(m_tag, proxy_type::toText(m_type), m_selected, items.join(QStringLiteral(", ")));
}

std::size_t SingboxOutboundGroup::hash() const
{
    // Each item's hash is folded into the running seed, so the order of the items counts, as it
    // does in operator==.
    std::size_t seed = qHashMulti(0, m_tag, int(m_type), m_selected);
    for (const auto& item : m_items)
        seed = qHashMulti(seed, item.hash());
    return seed;
}

} // namespace zindle
