/*
 * Converts core messages into group records, and decides which tags are shown and under what name.
 * Conversion first collects each group's selection by tag and then builds the items, because an
 * item may refer to a group that comes later in the message. The stored tag stays raw; markers and
 * suffixes are removed only when a display name is asked for.
 */
#include "features/proxy/model/proxy_entity.h"

#include "features/proxy/model/hidden_tag_patterns.h"

#include <QHash>

namespace zindle {

namespace {

const QString hideMarker = QStringLiteral("§hide§");

const QRegularExpression& hiddenSuffix()
{
    static const QRegularExpression re(ecmaScriptToPcre(QStringLiteral("\\§hide\\§.*$")));
    return re;
}

const QRegularExpression& numberSuffix()
{
    static const QRegularExpression re(ecmaScriptToPcre(QStringLiteral("\\s*\\§\\s*\\d+\\s*$")));
    return re;
}

// Removes the first match, as a JavaScript replace without the global flag does.
QString removeFirst(const QString& text, const QRegularExpression& re)
{
    // Only the matched range is cut out; without a match the text comes back unchanged.
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch())
        return text;
    QString out = text;
    out.remove(m.capturedStart(), m.capturedLength());
    return out;
}

} // namespace

bool ProxyItemEntity::isVisibleTag(const QString& tag)
{
    // The marker hides a tag wherever it stands in it, whatever the patterns say.
    if (tag.contains(hideMarker))
        return false;
    for (const QRegularExpression& re : hiddenTagPatterns())
        if (re.match(tag).hasMatch())
            return false;
    return true;
}

bool ProxyItemEntity::isVisible() const
{
    return isVisibleTag(tag);
}

QString ProxyItemEntity::_sanitizedTag(const QString& tag)
{
    // The order matters, because the number suffix is recognised only at the very end. "Node §
    // 2§hide§x" first becomes "Node § 2" and then "Node"; the other way round, the number would
    // remain.
    return trimEcmaScriptWhiteSpace(removeFirst(removeFirst(tag, hiddenSuffix()), numberSuffix()));
}

void deriveSelectedTags(QList<ProxyGroupEntity>& groups)
{
    // A repeated tag overwrites the earlier entry, so the last group wins.
    QHash<QString, QString> selectedOf;
    for (const ProxyGroupEntity& group : groups)
        selectedOf.insert(group.tag, group.selected);
    for (ProxyGroupEntity& group : groups)
        for (ProxyItemEntity& item : group.items) {
            const auto it = selectedOf.constFind(item.tag);
            // Also clears a selectedTag left from before when no group has the item's tag.
            item.selectedTag = it == selectedOf.cend() ? std::nullopt : std::optional<QString>(*it);
        }
}

QList<ProxyGroupEntity> proxyGroupsFromMessage(const QList<SingboxOutboundGroup>& message, bool visibleOnly)
{
    QHash<QString, QString> selectedOf;
    // Taken from the whole message before any filtering, so hiding items does not change the
    // selectedTag of those that remain.
    for (const SingboxOutboundGroup& group : message)
        selectedOf.insert(group.tag(), group.selected());
    QList<ProxyGroupEntity> groups;
    groups.reserve(message.size());
    for (const SingboxOutboundGroup& group : message) {
        ProxyGroupEntity entity{group.tag(), group.type(), group.selected(), {}};
        entity.items.reserve(group.items().size());
        for (const SingboxOutboundGroupItem& item : group.items()) {
            if (visibleOnly && !ProxyItemEntity::isVisibleTag(item.tag))
                continue;
            const auto it = selectedOf.constFind(item.tag);
            entity.items.push_back(
                ProxyItemEntity{item.tag, item.type, item.urlTestDelay,
                                it == selectedOf.cend() ? std::nullopt : std::optional<QString>(*it)});
        }
        groups.push_back(std::move(entity));
    }
    return groups;
}

} // namespace zindle
