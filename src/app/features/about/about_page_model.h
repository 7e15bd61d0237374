#pragma once

#include "core/viewmodel/view_model.h"
#include "features/app_update/model/app_update_state.h"

#include <QtQml/qqmlregistration.h>

namespace zindle {

// The About page: the app's version, the forced update check, the working folder and the service's channel
// and website links, and the reactions to every outcome of an update check (whoever started it) while the
// page is shown. Links open only through UriUtils' allow-list.
class AboutPageModel : public zindle::ViewModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString presentVersion READ presentVersion NOTIFY presentVersionChanged)
    Q_PROPERTY(bool checking READ checking NOTIFY checkingChanged)

public:
    static constexpr milliseconds snackDuration{2000};

    explicit AboutPageModel(QObject* parent = nullptr);
    explicit AboutPageModel(ProviderContainer& container, QObject* parent = nullptr);

    [[nodiscard]] QString presentVersion() const { return m_presentVersion; }
    [[nodiscard]] bool checking() const { return m_checking; }

    QCoro::Task<> checkForUpdate();
    QCoro::Task<> openWorkingDirectory();
    QCoro::Task<> openTelegramChannel();
    QCoro::Task<> openOfficialWebsite();

    Q_INVOKABLE void tapCheckForUpdate() { run(checkForUpdate()); }
    Q_INVOKABLE void tapWorkingDirectory() { run(openWorkingDirectory()); }
    Q_INVOKABLE void tapTelegramChannel() { run(openTelegramChannel()); }
    Q_INVOKABLE void tapOfficialWebsite() { run(openOfficialWebsite()); }

Q_SIGNALS:
    void presentVersionChanged();
    void checkingChanged();
    // The page's snack bar: the text, shown for durationMs.
    void snackRequested(const QString& message, int durationMs);

private:
    void bindAll();
    void react(const AppUpdateState& state);
    QCoro::Task<> openLink(QCoro::Task<QString> fetch, QString notAvailableKey);

    QString m_presentVersion;
    bool m_checking = false;
};

} // namespace zindle
