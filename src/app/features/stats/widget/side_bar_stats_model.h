#pragma once

#include "core/async/broadcast.h"
#include "core/viewmodel/view_model.h"
#include "features/stats/model/stats_entity.h"

#include <QString>
#include <QtQml/qqmlregistration.h>

namespace zindle {

// The side-bar traffic panel: zeros unless connected (the statistics are not watched then), the core's
// figures while connected, and the stored choice of the collapsed or expanded form.
class SideBarStatsModel : public zindle::ViewModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool connected READ connected NOTIFY connectedChanged)
    Q_PROPERTY(bool showAll READ showAll NOTIFY showAllChanged)
    Q_PROPERTY(QString uplinkSpeed READ uplinkSpeed NOTIFY statsChanged)
    Q_PROPERTY(QString downlinkSpeed READ downlinkSpeed NOTIFY statsChanged)
    Q_PROPERTY(QString uplinkTotal READ uplinkTotal NOTIFY statsChanged)
    Q_PROPERTY(QString downlinkTotal READ downlinkTotal NOTIFY statsChanged)
public:
    explicit SideBarStatsModel(QObject* parent = nullptr);
    explicit SideBarStatsModel(ProviderContainer& container, QObject* parent = nullptr);

    [[nodiscard]] bool connected() const { return m_connected; }
    [[nodiscard]] bool showAll() const { return m_showAll; }
    [[nodiscard]] const StatsEntity& stats() const { return m_stats; }
    [[nodiscard]] QString uplinkSpeed() const;
    [[nodiscard]] QString downlinkSpeed() const;
    [[nodiscard]] QString uplinkTotal() const;
    [[nodiscard]] QString downlinkTotal() const;

    // Stores the opposite of the current form.
    Q_INVOKABLE void toggleShowAll();

signals:
    void connectedChanged();
    void showAllChanged();
    void statsChanged();

private:
    void setUp();
    void setConnected(bool connected);
    void setStats(const StatsEntity& stats);

    bool m_connected = false;
    bool m_showAll = false;
    StatsEntity m_stats;
    Subscription m_statsSubscription;
};

} // namespace zindle
