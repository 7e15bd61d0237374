#pragma once

#include "singbox/model/singbox_proxy_type.h"

#include <QList>
#include <QString>
#include <nlohmann/json.hpp>

namespace zindle {

// One outbound inside a group, with the delay of the core's last delay test in milliseconds.
struct SingboxOutboundGroupItem
{
    QString tag;
    ProxyType type = ProxyType::unknown;
    qint64 urlTestDelay = 0;

    // "tag" must be text and "url-test-delay" a number; otherwise throws SingboxModelError.
    static SingboxOutboundGroupItem fromJson(const nlohmann::ordered_json& json);
    [[nodiscard]] nlohmann::ordered_json toJson() const;
    [[nodiscard]] QString toString() const;
    [[nodiscard]] std::size_t hash() const;
    bool operator==(const SingboxOutboundGroupItem&) const = default;
};

// One outbound group of the core's running configuration.
class SingboxOutboundGroup
{
public:
    SingboxOutboundGroup() = default;
    SingboxOutboundGroup(QString tag, ProxyType type, QString selected, QList<SingboxOutboundGroupItem> items)
        : m_tag(std::move(tag))
        , m_type(type)
        , m_selected(std::move(selected))
        , m_items(std::move(items))
    { }

    // Absent or null keys take their defaults; a key of the wrong kind throws SingboxModelError.
    static SingboxOutboundGroup fromJson(const nlohmann::ordered_json& json);
    // A groups message: an array of group objects.
    static QList<SingboxOutboundGroup> listFromJson(const nlohmann::ordered_json& json);
    [[nodiscard]] nlohmann::ordered_json toJson() const;

    [[nodiscard]] const QString& tag() const { return m_tag; }
    [[nodiscard]] ProxyType type() const { return m_type; }
    // Tag of the outbound the group uses now.
    [[nodiscard]] const QString& selected() const { return m_selected; }
    [[nodiscard]] const QList<SingboxOutboundGroupItem>& items() const { return m_items; }

    [[nodiscard]] QString toString() const;
    [[nodiscard]] std::size_t hash() const;
    bool operator==(const SingboxOutboundGroup&) const = default;

private:
    QString m_tag;
    ProxyType m_type = ProxyType::unknown;
    QString m_selected;
    QList<SingboxOutboundGroupItem> m_items;
};

} // namespace zindle
