#pragma once

#include "core/localization/app_locale.h"
#include "core/logger/layer_loggers.h"
#include "core/notification/notification_context.h"
#include "core/providers/provider_container.h"
#include "features/app_update/model/remote_version_entity.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>

namespace zindle {

// The rules of the new-version dialog. A forced release has no Later; when its download URL is missing or
// refused by the link allow-list the dialog offers the official website (when the remote document has one)
// and Quit instead of a dead Update Now, so the user is never locked in.
class NewVersionDialog
    : public QObject
    , public PresLogger
{
    Q_OBJECT
    QML_NAMED_ELEMENT(NewVersionDialogModel)
    QML_UNCREATABLE("made by NewVersionDialog::show")
    Q_PROPERTY(QString currentVersion READ currentVersion CONSTANT)
    Q_PROPERTY(QString newVersion READ newVersion CONSTANT)
    Q_PROPERTY(bool forced READ forced CONSTANT)
    Q_PROPERTY(QString notice READ notice CONSTANT)
    Q_PROPERTY(bool canUpdate READ canUpdate CONSTANT)
    Q_PROPERTY(bool showLater READ showLater CONSTANT)
    Q_PROPERTY(bool showQuit READ showQuit CONSTANT)
    Q_PROPERTY(bool showWebsite READ showWebsite NOTIFY websiteChanged)

public:
    // Whether a new-version dialog is on screen, whichever page opened it.
    static inline bool isOpen = false;
    // Takes the flag for a new dialog; false, with the warning "new version dialog is already open", when
    // one is open.
    static bool claim();
    static void release() { isOpen = false; }

    // Shows the dialog over context unless one is open (then only logs); resolves when it closes.
    static QCoro::Task<> show(NotificationContext* context, ProviderContainer& container,
                              QString currentVersion, RemoteVersionEntity entity, AppLocale locale);

    // The notice of a forced release for the UI locale: simplified or traditional Chinese, else English, each
    // falling back to the general notice; none without any.
    static std::optional<QString> noticeFor(const RemoteVersionEntity& entity, AppLocale locale);
    // Whether the download URL would be opened: present and allowed by UriUtils.
    static bool isUsableUrl(const QString& url);

    static constexpr qreal maxWidth = 520;
    static constexpr qreal maxHeight = 620;
    static constexpr qreal maxHeightFactor = 0.76;
    // The actions beside the body in a wide, low window (at least 700 wide, less than 520 high).
    Q_INVOKABLE static bool sideBySideFor(qreal windowWidth, qreal windowHeight);
    // The actions in one row (secondary first) from 280 px of room; else a column with the main one on top.
    Q_INVOKABLE static bool actionsInRowFor(qreal actionsWidth);
    // The dialog's height limit: 620 px and 76 % of the window's height less the keyboard.
    Q_INVOKABLE static qreal maxHeightFor(qreal windowHeight, qreal keyboardHeight = 0);

    NewVersionDialog(ProviderContainer& container, QString currentVersion, RemoteVersionEntity entity,
                     AppLocale locale, QObject* parent = nullptr);

    [[nodiscard]] QString currentVersion() const { return m_currentVersion; }
    [[nodiscard]] QString newVersion() const { return m_entity.presentVersion(); }
    [[nodiscard]] bool forced() const { return m_entity.isForceUpdate; }
    [[nodiscard]] QString notice() const;
    [[nodiscard]] bool canUpdate() const { return m_canUpdate; }
    [[nodiscard]] bool showLater() const { return !forced(); }
    [[nodiscard]] bool showQuit() const { return forced() && !m_canUpdate; }
    [[nodiscard]] bool showWebsite() const { return showQuit() && !m_websiteUrl.isEmpty(); }
    [[nodiscard]] const RemoteVersionEntity& entity() const { return m_entity; }

    // Fetches the website link for the escape of a forced release without a usable URL.
    QCoro::Task<> load();
    // Opens the download URL through UriUtils; the dialog stays.
    QCoro::Task<> updateNow();
    // Puts the version off, then asks to close.
    QCoro::Task<> later();
    QCoro::Task<> openWebsite();
    Q_INVOKABLE void quit();

    Q_INVOKABLE void tapUpdateNow() { fireAndLog(updateNow()); }
    Q_INVOKABLE void tapLater() { fireAndLog(later()); }
    Q_INVOKABLE void tapWebsite() { fireAndLog(openWebsite()); }

Q_SIGNALS:
    void websiteChanged();
    void closeRequested();

private:
    void fireAndLog(QCoro::Task<> task);

    ProviderContainer& m_container;
    QString m_currentVersion;
    RemoteVersionEntity m_entity;
    AppLocale m_locale;
    bool m_canUpdate;
    QString m_websiteUrl;
    Lifetime m_lifetime;
};

// Opens the new-version dialog over the app's current context in the UI locale (the pages that react to an
// offered release call this); tests override it with a recorder.
using NewVersionDialogShow = std::function<QCoro::Task<>(QString currentVersion, RemoteVersionEntity entity)>;
extern const Provider<NewVersionDialogShow> newVersionDialogShowProvider;

} // namespace zindle
