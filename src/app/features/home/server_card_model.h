#pragma once

#include "core/providers/provider_container.h"
#include "core/viewmodel/view_model.h"
#include "features/proxy/model/proxy_entity.h"

#include <QString>
#include <QtQml/qqmlregistration.h>
#include <optional>

namespace zindle {

// The home page's server card: the current outbound of the first proxy group. The proxy list is watched only
// while connected; otherwise the card reads a settled empty list, so it neither starts nor keeps the list.
class ServerCardModel : public zindle::ViewModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool tappable READ tappable NOTIFY changed)
    // The tag of the group the node sheet opens for; empty without a group.
    Q_PROPERTY(QString groupTag READ groupTag NOTIFY changed)
public:
    explicit ServerCardModel(QObject* parent = nullptr);
    explicit ServerCardModel(ProviderContainer& container, QObject* parent = nullptr);

    // The item named by the group's selection (the last one when several are), else the first; none when
    // the group has no items.
    [[nodiscard]] static std::optional<ProxyItemEntity> currentOutbound(const ProxyGroupEntity& group);
    // The first group of a list with a value that is not empty.
    [[nodiscard]] static std::optional<ProxyGroupEntity>
    firstGroup(const AsyncValue<QList<ProxyGroupEntity>>& list);

    [[nodiscard]] QString text() const;
    [[nodiscard]] bool loading() const { return m_list.isLoading(); }
    [[nodiscard]] bool tappable() const;
    [[nodiscard]] QString groupTag() const;
    [[nodiscard]] bool watchingList() const { return m_listSubscription.active(); }

    // Switches outbound in group (the node sheet has closed by then); a refusal shows its snack bar.
    Q_INVOKABLE void switchTo(const QString& groupTag, const QString& outboundTag);

signals:
    void changed();

private:
    void setUp();
    void setConnected(bool connected);
    void setList(AsyncValue<QList<ProxyGroupEntity>> list);

    bool m_connected = false;
    AsyncValue<QList<ProxyGroupEntity>> m_list = AsyncValue<QList<ProxyGroupEntity>>::data({});
    Subscription m_listSubscription;
};

} // namespace zindle
