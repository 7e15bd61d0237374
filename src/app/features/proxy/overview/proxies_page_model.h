#pragma once

#include "core/async/async_value.h"
#include "core/viewmodel/row_list_model.h"
#include "core/viewmodel/view_model.h"
#include "features/proxy/model/proxy_entity.h"

#include <QString>
#include <QtQml/qqmlregistration.h>

namespace zindle {

// The proxies page: the first group's outbounds while connected, the sort order, the delay test and node
// switching with its page-local switching flag.
class ProxiesPageModel : public zindle::ViewModel
{
    Q_OBJECT
    QML_ELEMENT
    // "loading", "error", "empty" or "tiles".
    Q_PROPERTY(QString content READ content NOTIFY listChanged)
    Q_PROPERTY(QString listError READ listErrorText NOTIFY listChanged)
    // One row per outbound of the first group, with the roles tag, delay and selected; changed in place (a
    // delay result changes its row alone).
    Q_PROPERTY(zindle::RowListModel* items READ items CONSTANT)
    Q_PROPERTY(bool switching READ switching NOTIFY busyChanged)
    Q_PROPERTY(bool testing READ testing NOTIFY busyChanged)
    Q_PROPERTY(bool delayTestEnabled READ delayTestEnabled NOTIFY busyChanged)
    // "unsorted", "name" or "delay".
    Q_PROPERTY(QString sort READ sort NOTIFY sortChanged)
public:
    explicit ProxiesPageModel(QObject* parent = nullptr);
    explicit ProxiesPageModel(ProviderContainer& container, QObject* parent = nullptr);

    [[nodiscard]] QString content() const;
    [[nodiscard]] QString listErrorText() const;
    [[nodiscard]] RowListModel* items() const { return m_items; }
    [[nodiscard]] bool switching() const { return m_switching; }
    [[nodiscard]] bool testing() const { return m_testing; }
    // No test running, not switching, and a list (kept from before a reload too) that is not empty.
    [[nodiscard]] bool delayTestEnabled() const;
    [[nodiscard]] QString sort() const { return m_sort; }

    // Switches to outbound in the first group; ignored while switching or testing.
    Q_INVOKABLE void select(const QString& outboundTag);
    Q_INVOKABLE void testDelay();
    Q_INVOKABLE void setSort(const QString& sort);
    // After the page's first frame: asks once for the panel's server information, result ignored.
    Q_INVOKABLE void pageShown();

signals:
    void listChanged();
    void busyChanged();
    void sortChanged();

private:
    void setUp();
    [[nodiscard]] const QList<ProxyGroupEntity>* groups() const;

    void updateItems();

    AsyncValue<QList<ProxyGroupEntity>> m_list;
    RowListModel* m_items;
    bool m_switching = false;
    bool m_testing = false;
    bool m_serverInfoAsked = false;
    QString m_sort = QStringLiteral("unsorted");
};

} // namespace zindle
