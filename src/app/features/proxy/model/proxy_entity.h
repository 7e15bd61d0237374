#pragma once

#include "singbox/model/singbox_outbound.h"
#include "singbox/model/singbox_proxy_type.h"

#include <QList>
#include <QString>
#include <optional>

namespace zindle {

// One outbound inside a group, as the screens see it.
struct ProxyItemEntity
{
    // Exactly as the core reports it, "§hide§" markers and "§<n>" suffixes included.
    QString tag;
    ProxyType type = ProxyType::unknown;
    // Milliseconds of the last delay test: 0 not tested, above 65000 failed.
    qint64 urlTestDelay = 0;
    // When this outbound is itself a group of the same message: that group's selected outbound.
    std::optional<QString> selectedTag;

    // False for the pseudo-outbounds that carry provider information.
    [[nodiscard]] bool isVisible() const;
    // The display name: the tag without "§hide§…", without the duplicate-name suffix, trimmed.
    [[nodiscard]] QString name() const { return _sanitizedTag(tag); }

    [[nodiscard]] static bool isVisibleTag(const QString& tag);
    [[nodiscard]] static QString _sanitizedTag(const QString& tag);

    bool operator==(const ProxyItemEntity&) const = default;
};

// One outbound group; items in the core's order.
struct ProxyGroupEntity
{
    QString tag;
    ProxyType type = ProxyType::unknown;
    // Empty when the core sent none.
    QString selected;
    QList<ProxyItemEntity> items;

    bool operator==(const ProxyGroupEntity&) const = default;
};

// One core message as groups; with visibleOnly the hidden items are dropped (their group stays).
QList<ProxyGroupEntity> proxyGroupsFromMessage(const QList<SingboxOutboundGroup>& message, bool visibleOnly);

// Sets every item's selectedTag from the groups of the same list: the selected outbound of the group with the
// item's tag (the last such group when tags repeat), none when the item is no group of the list.
void deriveSelectedTags(QList<ProxyGroupEntity>& groups);

} // namespace zindle
