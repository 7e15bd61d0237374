#pragma once

#include "core/async/async_value.h"
#include "core/async/timer_source.h"
#include "core/viewmodel/view_model.h"
#include "features/panel/model/notice.h"

#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <chrono>

namespace zindle {

// The notices at the top of the home page: nothing for none (or while loading, or on an error), one card for
// one, a pager for more that advances on its own every 6 s while it is on screen. A swipe does not move the
// automatic index.
class NoticeBannerModel : public zindle::ViewModel
{
    Q_OBJECT
    QML_ELEMENT
    // "none", "single" or "carousel".
    Q_PROPERTY(QString mode READ mode NOTIFY noticesChanged)
    Q_PROPERTY(QStringList titles READ titles NOTIFY noticesChanged)
    // The page the pager shows next.
    Q_PROPERTY(int index READ index NOTIFY indexChanged)
    // Whether the pager is on screen; a tick while it is not leaves the index.
    Q_PROPERTY(bool showing READ showing WRITE setShowing NOTIFY showingChanged)
public:
    static constexpr std::chrono::milliseconds advanceEvery{6000};

    explicit NoticeBannerModel(QObject* parent = nullptr);
    explicit NoticeBannerModel(ProviderContainer& container, QObject* parent = nullptr);

    [[nodiscard]] QString mode() const;
    [[nodiscard]] QStringList titles() const;
    [[nodiscard]] int index() const { return m_index; }
    [[nodiscard]] const QList<Notice>& notices() const { return m_notices; }
    [[nodiscard]] bool advancing() const { return m_timer.active(); }
    [[nodiscard]] bool showing() const { return m_showing; }
    void setShowing(bool showing);

    // Pushes the notice list page with every notice.
    Q_INVOKABLE void open();

signals:
    void noticesChanged();
    void indexChanged();
    void showingChanged();

private:
    void setUp();
    void onNotices(const AsyncValue<QList<Notice>>& notices);
    void schedule();

    QList<Notice> m_notices;
    int m_index = 0;
    bool m_showing = true;
    TimerHandle m_timer;
};

} // namespace zindle
