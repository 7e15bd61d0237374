#pragma once

#include "core/viewmodel/view_model.h"
#include "features/panel/notifier/screen_handle.h"
#include "features/panel/views/user_info/user_info_view_model.h"

#include <QCoroTask>
#include <QDateTime>
#include <QString>
#include <functional>
#include <optional>

namespace zindle {

// The account centre ("/user-info"): the user card from the account view model, and the account actions.
// Every page fetches the user again when it is made; the answer to whether Restore Purchases shows is asked
// once per page (again only through the Refresh that stands in for a failed answer).
class UserInfoPageModel : public zindle::ViewModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool loading READ loading NOTIFY userChanged)
    Q_PROPERTY(bool hasUser READ hasUser NOTIFY userChanged)
    Q_PROPERTY(QString email READ email NOTIFY userChanged)
    // An http or https picture; empty: the letter shows.
    Q_PROPERTY(QString avatarUrl READ avatarUrl NOTIFY userChanged)
    Q_PROPERTY(QString avatarLetter READ avatarLetter NOTIFY userChanged)
    Q_PROPERTY(bool hasPlan READ hasPlan NOTIFY userChanged)
    Q_PROPERTY(QString planName READ planName NOTIFY userChanged)
    // "Expires At: yyyy-MM-dd"; empty without an expiry or for a permanent plan.
    Q_PROPERTY(QString expiryLine READ expiryLine NOTIFY userChanged)
    // The remaining-time badge; empty without an expiry.
    Q_PROPERTY(QString badge READ badge NOTIFY userChanged)
    // "pending", "failed" or "ready": the account actions wait for the store's answer.
    Q_PROPERTY(QString actionState READ actionState NOTIFY actionStateChanged)
    Q_PROPERTY(bool showRestorePurchases READ showRestorePurchases NOTIFY actionStateChanged)
public:
    static constexpr std::chrono::milliseconds checkingDuration{10000};

    explicit UserInfoPageModel(QObject* parent = nullptr);
    explicit UserInfoPageModel(ProviderContainer& container, QObject* parent = nullptr);

    // Times are the machine's local time; now is given so that the rules are pure.
    // Whole days from now to the expiry, truncated toward zero.
    [[nodiscard]] static qint64 remainingDays(qint64 expiredAt, const QDateTime& now);
    // More than 999 whole days remain.
    [[nodiscard]] static bool _isPermanentPlan(qint64 expiredAt, const QDateTime& now);
    // "Expired N days", "Expired", "No Expiration" or "N days", in the current language.
    [[nodiscard]] static QString _getExpirationText(qint64 expiredAt, const QDateTime& now);
    // The local date of the expiry, "yyyy-MM-dd".
    [[nodiscard]] static QString _formatTimestamp(qint64 expiredAt);
    // The avatar address when it is http or https; empty otherwise (the letter shows).
    [[nodiscard]] static QString safeAvatarUrl(const QString& url);

    // Whether Restore Purchases shows: whether the app came from the platform store. Never fails; a failure
    // is written to the debug console and answers false.
    static QCoro::Task<bool> _shouldShowRestorePurchases(ScreenHandle context, ProviderContainer* container);
    // Restores store purchases with a progress message and then the outcome; refresh runs after a restore.
    static QCoro::Task<> _recoverOrders(ScreenHandle context, ProviderContainer* container,
                                        std::function<void()> refresh);

    [[nodiscard]] bool loading() const { return m_state.isLoading; }
    [[nodiscard]] bool hasUser() const { return m_state.userInfo.has_value(); }
    [[nodiscard]] QString email() const;
    [[nodiscard]] QString avatarUrl() const;
    [[nodiscard]] QString avatarLetter() const;
    [[nodiscard]] bool hasPlan() const { return hasUser() && m_state.plan.has_value(); }
    [[nodiscard]] QString planName() const;
    [[nodiscard]] QString expiryLine() const;
    [[nodiscard]] QString badge() const;
    [[nodiscard]] QString actionState() const;
    [[nodiscard]] bool showRestorePurchases() const { return m_actions == Actions::ready && m_restore; }

    // The clock of the expiry texts (tests fix "now").
    void setClock(std::function<QDateTime()> now);

    // Fetches the user again without waiting for it.
    Q_INVOKABLE void refresh();
    // Asks the store again whether Restore Purchases shows.
    Q_INVOKABLE void loadActionState();
    // With a stored token: changePasswordRequested(token); without one: "No access token found."
    Q_INVOKABLE void changePassword();
    Q_INVOKABLE void viewOrders();
    Q_INVOKABLE void recoverOrders();
    Q_INVOKABLE void openSettings();
    Q_INVOKABLE void openAbout();

signals:
    void userChanged();
    void actionStateChanged();
    void changePasswordRequested(const QString& token);

private:
    enum class Actions { pending, failed, ready };
    void setUp();
    [[nodiscard]] ScreenHandle screen() const;
    void push(const QString& location);

    UserInfoState m_state;
    AppLocale m_locale = AppLocale::en;
    Actions m_actions = Actions::pending;
    bool m_restore = false;
    std::function<QDateTime()> m_now = [] { return QDateTime::currentDateTime(); };
};

} // namespace zindle
