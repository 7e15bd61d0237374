#pragma once

#include "core/viewmodel/view_model.h"
#include "features/proxy/model/proxy_entity.h"

#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <optional>

namespace zindle {

// The node sheet of one group: it watches the proxy list itself and finds its group in each new list (the
// last group with its tag), so the tiles follow live selections and delays.
class NodeSheetModel : public zindle::ViewModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString groupTag READ groupTag WRITE setGroupTag NOTIFY changed)
    // One map per outbound: tag, text, delay, selected.
    Q_PROPERTY(QVariantList items READ items NOTIFY changed)
    // "Unexpected Error" or "No Proxies Available" when there are no tiles; empty otherwise.
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY changed)
public:
    explicit NodeSheetModel(QObject* parent = nullptr);
    explicit NodeSheetModel(ProviderContainer& container, QObject* parent = nullptr);

    [[nodiscard]] static std::optional<ProxyGroupEntity> groupIn(const QList<ProxyGroupEntity>& groups,
                                                                 const QString& tag);

    [[nodiscard]] QString groupTag() const { return m_groupTag; }
    void setGroupTag(const QString& tag);
    [[nodiscard]] QVariantList items() const;
    [[nodiscard]] QString emptyText() const;

signals:
    void changed();

private:
    QString m_groupTag;
    AsyncValue<QList<ProxyGroupEntity>> m_list;
};

} // namespace zindle
