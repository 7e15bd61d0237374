#pragma once

#include "core/async/timer_source.h"
#include "core/providers/provider_container.h"
#include "core/viewmodel/view_model.h"

#include <QCoroTask>
#include <QtQml/qqmlregistration.h>

namespace zindle {

// The public WARP test configuration's address for the deployment (ZINDLE_WARP_TEST_CONFIG_URL); empty when
// the build has none. Tests override it.
extern const Provider<QString> warpTestConfigUrlProvider;

// The add sheet's actions that outlive the sheet.
struct AddProfileModal
{
    AddProfileModal() = delete;

    // How long after the sheet's first build its url is added.
    static constexpr milliseconds urlAddDelay{200};

    // The WARP action, from consent to the add; completes when it has ended. The sheet is closed before it
    // runs.
    static QCoro::Task<> addProfileModal(ProviderContainer& container);
};

// The add sheet: the add state (buttons or the adding view), the route's url added once 200 ms after the
// sheet opened, the clipboard, manual entry and the WARP action.
class AddProfileModel : public zindle::ViewModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString url READ url WRITE setUrl NOTIFY urlChanged)
    // While an add runs: the adding view shows.
    Q_PROPERTY(bool adding READ adding NOTIFY addingChanged)

public:
    explicit AddProfileModel(QObject* parent = nullptr);
    explicit AddProfileModel(ProviderContainer& container, QObject* parent = nullptr);

    [[nodiscard]] QString url() const { return m_url; }
    void setUrl(const QString& url);
    [[nodiscard]] bool adding() const { return m_adding; }

    Q_INVOKABLE void addFromClipboard();
    // Resets the add notifier, which cancels a running download.
    Q_INVOKABLE void cancel();
    Q_INVOKABLE void addManually();
    Q_INVOKABLE void addWarp();

signals:
    void urlChanged();
    void addingChanged();
    void closeRequested();

private:
    void setUp();

    QString m_url;
    bool m_adding = false;
    bool m_addingAtBuild = false;
    TimerHandle m_urlTimer;
};

} // namespace zindle
