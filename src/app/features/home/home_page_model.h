#pragma once

#include "core/async/async_value.h"
#include "core/async/timer_source.h"
#include "core/viewmodel/view_model.h"
#include "features/app_update/model/app_update_state.h"
#include "features/connection/model/connection_status.h"

#include <QString>
#include <QtQml/qqmlregistration.h>
#include <chrono>

namespace zindle {

// The home page: what the active profile lets it show, the power button and status text of the connection,
// the compact layout by available height, the update check shortly after sign-in and the new-version dialog
// for the release it offers while the page is shown.
class HomePageModel : public zindle::ViewModel
{
    Q_OBJECT
    QML_ELEMENT
    // "loading", "error", "empty" (no active profile) or "content".
    Q_PROPERTY(QString profileState READ profileState NOTIFY profileChanged)
    Q_PROPERTY(QString profileError READ profileError NOTIFY profileChanged)
    // The height left to the content below the app bar and the notices.
    Q_PROPERTY(qreal availableHeight READ availableHeight WRITE setAvailableHeight NOTIFY layoutChanged)
    Q_PROPERTY(bool compact READ compact NOTIFY layoutChanged)
    Q_PROPERTY(int ringSize READ ringSize NOTIFY layoutChanged)
    // Whether the page is on screen; the update check waits for it.
    Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY shownChanged)
    Q_PROPERTY(bool connected READ connected NOTIFY connectionChanged)
    Q_PROPERTY(bool powerBusy READ powerBusy NOTIFY connectionChanged)
    Q_PROPERTY(bool powerFilled READ powerFilled NOTIFY connectionChanged)
    Q_PROPERTY(bool powerEnabled READ powerEnabled NOTIFY connectionChanged)
    Q_PROPERTY(QString powerTooltip READ powerTooltip NOTIFY connectionChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY connectionChanged)
    // The failure's message under the status; empty when there is none.
    Q_PROPERTY(QString failureMessage READ failureMessage NOTIFY connectionChanged)
public:
    static constexpr qreal compactBelow = 600;
    static constexpr std::chrono::milliseconds updateCheckDelay{3000};

    struct PowerButton
    {
        bool busy = false;
        bool filled = false;
        bool enabled = true;
        QString tooltip;
        bool operator==(const PowerButton&) const = default;
    };

    explicit HomePageModel(QObject* parent = nullptr);
    explicit HomePageModel(ProviderContainer& container, QObject* parent = nullptr);

    [[nodiscard]] static PowerButton powerButtonFor(const AsyncValue<ConnectionStatus>& state);
    [[nodiscard]] static QString statusTextFor(const AsyncValue<ConnectionStatus>& state);
    [[nodiscard]] static QString failureMessageFor(const AsyncValue<ConnectionStatus>& state);
    [[nodiscard]] static bool compactFor(qreal availableHeight) { return availableHeight < compactBelow; }

    [[nodiscard]] QString profileState() const { return m_profileState; }
    [[nodiscard]] QString profileError() const { return m_profileError; }
    [[nodiscard]] qreal availableHeight() const { return m_availableHeight; }
    void setAvailableHeight(qreal height);
    [[nodiscard]] bool compact() const { return compactFor(m_availableHeight); }
    [[nodiscard]] int ringSize() const { return compact() ? 184 : 244; }
    [[nodiscard]] bool shown() const { return m_shown; }
    void setShown(bool shown);
    [[nodiscard]] bool connected() const;
    [[nodiscard]] bool powerBusy() const { return powerButtonFor(m_connection).busy; }
    [[nodiscard]] bool powerFilled() const { return powerButtonFor(m_connection).filled; }
    [[nodiscard]] bool powerEnabled() const { return powerButtonFor(m_connection).enabled; }
    [[nodiscard]] QString powerTooltip() const { return powerButtonFor(m_connection).tooltip; }
    [[nodiscard]] QString statusText() const { return statusTextFor(m_connection); }
    [[nodiscard]] QString failureMessage() const { return failureMessageFor(m_connection); }
    // Whether an update check waits for its timer.
    [[nodiscard]] bool updateCheckPending() const { return m_updateTimer.active(); }

    // Connects or disconnects; does nothing while the button is busy.
    Q_INVOKABLE void toggle();

signals:
    void profileChanged();
    void layoutChanged();
    void shownChanged();
    void connectionChanged();

private:
    void setUp();
    void onSignedIn(bool signedIn);
    void onUpdateState(const AppUpdateState& state);

    QString m_profileState = QStringLiteral("loading");
    QString m_profileError;
    qreal m_availableHeight = 0;
    bool m_shown = true;
    AsyncValue<ConnectionStatus> m_connection;
    std::optional<bool> m_signedIn;
    TimerHandle m_updateTimer;
};

} // namespace zindle
