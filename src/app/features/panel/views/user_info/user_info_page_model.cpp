/*
 * Supplies the account page with the user's profile and plan texts, opens its sub-pages and runs
 * the recovery of store purchases. setUp listens to the user state and the locale, then starts the
 * store check and queues a reload of the user. The text getters compute from m_state, m_locale and
 * the m_now clock on each read, so a change to one of these has to emit userChanged. Store calls
 * go through accountStoreProvider; their coroutines are static and work on a screen handle and a
 * container pointer rather than on the page.
 */
#include "features/panel/views/user_info/user_info_page_model.h"

#include "core/async/task_helpers.h"
#include "core/localization/locale_preferences.h"
#include "core/localization/text_lookup.h"
#include "core/notification/message_area.h"
#include "features/app/router/router_provider.h"
#include "features/panel/data/panel_credentials.h"
#include "features/panel/service/in_app_purchase_service.h"
#include "features/panel/views/screen_handles.h"
#include "features/panel/views/user_info/account_store.h"

#include <QDebug>
#include <QMetaObject>
#include <QUrl>

namespace zindle {

namespace {

constexpr qint64 dayMs = 24LL * 3600 * 1000;
constexpr qint64 permanentAfterDays = 999;

// The store purchase service, bound to the page's screen and container at each call.
class StoreServiceAccountStore final : public AccountStore
{
public:
    QCoro::Task<bool> isInstalledFromStore(ScreenHandle context, ProviderContainer* container) override
    {
        // The handle is moved because it is not used again here; the container is dereferenced
        // unchecked, so it must not be null.
        const bool installed
            = co_await InAppPurchaseService::instance(std::move(context), *container).isInstalledFromStore();
        co_return installed;
    }
    QCoro::Task<QList<QVariantMap>> recoverUnverifiedOrders(ScreenHandle context,
                                                            ProviderContainer* container) override
    {
        QList<QVariantMap> records = co_await InAppPurchaseService::instance(std::move(context), *container)
                                         .recoverUnverifiedOrders();
        co_return records;
    }
};

QString userInfoText(const char* key)
{
    return textByKey(QString::fromUtf8(key));
}

} // namespace

const Provider<std::shared_ptr<AccountStore>> accountStoreProvider{
    "accountStoreProvider",
    [](Ref&) -> std::shared_ptr<AccountStore> { return std::make_shared<StoreServiceAccountStore>(); }};

UserInfoPageModel::UserInfoPageModel(QObject* parent)
    : ViewModel(parent)
{
    setUp();
}

UserInfoPageModel::UserInfoPageModel(ProviderContainer& container, QObject* parent)
    : ViewModel(container, parent)
{
    setUp();
}

void UserInfoPageModel::setUp()
{
    listen(
        userInfoViewModelProvider,
        [this](const UserInfoState& state) {
            // An equal state emits nothing, which spares the page from reading all its texts again
            // after a reload that changed nothing.
            if (state == m_state)
                return;
            m_state = state;
            emit userChanged();
        },
        true);
    // Texts and the plan's name follow the language.
    listen(
        localePreferencesProvider,
        [this](AppLocale locale) {
            m_locale = locale;
            emit userChanged();
        },
        true);
    // The two steps below call container(), so a model without one stops here and keeps its
    // initial action state.
    if (!hasContainer())
        return;
    loadActionState();
    // Right after the page is built: every new page shows the user as the panel has it now.
    QMetaObject::invokeMethod(this, &UserInfoPageModel::refresh, Qt::QueuedConnection);
}

// Whole days left, from Unix seconds. The division cuts toward zero, so 36 hours ahead gives 1, 36
// hours ago gives -1, and less than a day either way gives 0.
qint64 UserInfoPageModel::remainingDays(qint64 expiredAt, const QDateTime& now)
{
    return (expiredAt * 1000 - now.toMSecsSinceEpoch()) / dayMs;
}

bool UserInfoPageModel::_isPermanentPlan(qint64 expiredAt, const QDateTime& now)
{
    // Strictly above the limit: 999 days left still counts as a dated plan, 1000 as permanent.
    return remainingDays(expiredAt, now) > permanentAfterDays;
}

QString UserInfoPageModel::_getExpirationText(qint64 expiredAt, const QDateTime& now)
{
    const qint64 days = remainingDays(expiredAt, now);
    // The times are compared directly because the day count cannot tell just expired from about to
    // expire: both are 0. Expired 5 hours ago gives the plain "expired" text; 50 hours ago gives
    // -2 days, shown as 2.
    if (expiredAt * 1000 < now.toMSecsSinceEpoch()) {
        if (-days > 0)
            return userInfoText("userInfo.expiredDays")
                .replace(QStringLiteral("{days}"), QString::number(-days));
        return userInfoText("userInfo.expired");
    }
    if (days > permanentAfterDays)
        return userInfoText("userInfo.noExpiration");
    // Part days are dropped: 36 hours left reads as 1, and the last 24 hours read as 0.
    return QString::number(days) + u' ' + userInfoText("userInfo.days");
}

QString UserInfoPageModel::_formatTimestamp(qint64 expiredAt)
{
    // The date is that of the device's time zone, so one expiry can show as different days in
    // different zones.
    return QDateTime::fromMSecsSinceEpoch(expiredAt * 1000)
        .toLocalTime()
        .toString(QStringLiteral("yyyy-MM-dd"));
}

QString UserInfoPageModel::safeAvatarUrl(const QString& url)
{
    const QUrl parsed(url, QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    if (!parsed.isValid() || parsed.host().isEmpty()
        || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return {};
    return url;
}

QString UserInfoPageModel::email() const
{
    return hasUser() ? m_state.userInfo->email : QString();
}

QString UserInfoPageModel::avatarUrl() const
{
    return hasUser() ? safeAvatarUrl(m_state.userInfo->avatarUrl) : QString();
}

QString UserInfoPageModel::avatarLetter() const
{
    const QString mail = email();
    // The letter comes from the email address, so no user and an empty address both give "?".
    return mail.isEmpty() ? QStringLiteral("?") : mail.left(1).toUpper();
}

QString UserInfoPageModel::planName() const
{
    return hasPlan() ? m_state.plan->getLocalizedName(m_locale) : QString();
}

QString UserInfoPageModel::expiryLine() const
{
    // The order matters: the date is read only after it is known to be set, and reading userInfo
    // relies on hasPlan covering the user as well. A permanent plan has no line here, while badge
    // shows the noExpiration text for it.
    if (!hasPlan() || !m_state.userInfo->expiredAt || _isPermanentPlan(*m_state.userInfo->expiredAt, m_now()))
        return {};
    return userInfoText("userInfo.expiredAt") + QStringLiteral(": ")
        + _formatTimestamp(*m_state.userInfo->expiredAt);
}

QString UserInfoPageModel::badge() const
{
    if (!hasPlan() || !m_state.userInfo->expiredAt)
        return {};
    return _getExpirationText(*m_state.userInfo->expiredAt, m_now());
}

QString UserInfoPageModel::actionState() const
{
    switch (m_actions) {
    case Actions::pending:
        return QStringLiteral("pending");
    case Actions::failed:
        return QStringLiteral("failed");
    case Actions::ready:
        break;
    }
    return QStringLiteral("ready");
}

void UserInfoPageModel::setClock(std::function<QDateTime()> now)
{
    m_now = std::move(now);
    // The expiry line and the badge depend on the clock, so they have to be read again.
    emit userChanged();
}

ScreenHandle UserInfoPageModel::screen() const
{
    return shownScreen(container(), lifetime());
}

// setUp also posts this as a queued call. It then runs once control is back in the event loop, and
// Qt drops it if the page is destroyed first.
void UserInfoPageModel::refresh()
{
    detached(container().notifier<UserInfoViewModel>(userInfoViewModelProvider).fetchUserInfo());
}

QCoro::Task<bool> UserInfoPageModel::_shouldShowRestorePurchases(ScreenHandle context,
                                                                 ProviderContainer* container)
{
    bool installed = false;
    // A store check that throws counts as "not from the store": it is logged, and the answer stays
    // false. The caller therefore still gets a normal result and can reach the ready state.
    try {
        const std::shared_ptr<AccountStore> store = container->read(accountStoreProvider);
        const bool answer = co_await store->isInstalledFromStore(std::move(context), container);
        installed = answer;
    } catch (...) {
        qDebug().noquote() << QStringLiteral("检查安装来源失败: ")
                + zindle::errorText(std::current_exception());
    }
    co_return installed;
}

void UserInfoPageModel::loadActionState()
{
    m_actions = Actions::pending;
    emit actionStateChanged();
    run(_shouldShowRestorePurchases(screen(), &container()), [this](bool show) {
        // The answer is stored before the state turns ready and the signal goes out, so whoever
        // reacts to the signal reads both in their final form.
        m_restore = show;
        m_actions = Actions::ready;
        emit actionStateChanged();
    });
}

void UserInfoPageModel::changePassword()
{
    // The token is read anew on each press and travels in the signal; without one the dialog is
    // not requested.
    run(getToken(), [this](const std::optional<QString>& token) {
        if (!token) {
            screen().showMessage(userInfoText("userInfo.noAccessToken"), MessageTone::plain,
                                 MessageArea::defaultDuration);
            return;
        }
        emit changePasswordRequested(*token);
    });
}

void UserInfoPageModel::push(const QString& location)
{
    detached(container().read(routerProvider)->push(location));
}

void UserInfoPageModel::viewOrders()
{
    push(QStringLiteral("/order"));
}

void UserInfoPageModel::openSettings()
{
    push(QStringLiteral("/settings"));
}

void UserInfoPageModel::openAbout()
{
    push(QStringLiteral("/about"));
}

void UserInfoPageModel::recoverOrders()
{
    // The lambda captures the container and not the page, because the recovery may call it after
    // the page has gone. The reload is detached, so the recovery does not wait for it.
    ProviderContainer* owner = &container();
    run(_recoverOrders(screen(), owner, [owner] {
        detached(owner->notifier<UserInfoViewModel>(userInfoViewModelProvider).fetchUserInfo());
    }));
}

QCoro::Task<> UserInfoPageModel::_recoverOrders(ScreenHandle context, ProviderContainer* container,
                                                std::function<void()> refresh)
{
    context.showProgress(userInfoText("order.recovery.checkingGooglePlay"), MessageTone::blue,
                         checkingDuration);
    std::optional<QString> failure;
    try {
        const std::shared_ptr<AccountStore> store = container->read(accountStoreProvider);
        const QList<QVariantMap> results = co_await store->recoverUnverifiedOrders(context, container);
        // Clears the progress message before the outcome is shown.
        context.removeAll();
        // One recovered record is enough: with three records of which one has the status
        // "recovered", the user is reloaded. An empty list leaves this false and shows
        // noOrdersFound.
        bool recovered = false;
        for (const QVariantMap& result : results)
            recovered = recovered || result.value(QStringLiteral("status")).toString() == u"recovered";
        if (recovered) {
            context.showMessage(userInfoText("payments.inAppPurchase.recoveredRefreshing"),
                                MessageTone::notice, MessageArea::defaultDuration);
            refresh();
        } else {
            context.showMessage(userInfoText("order.recovery.noOrdersFound"), MessageTone::orange,
                                MessageArea::defaultDuration);
        }
    } catch (...) {
        failure = zindle::errorText(std::current_exception());
    }
    if (failure) {
        // A store call that threw never reached the removeAll above, so the progress message has
        // to be cleared here too.
        context.removeAll();
        context.showMessage(
            userInfoText("order.recovery.recoveryError").replace(QStringLiteral("{error}"), *failure),
            MessageTone::error, MessageArea::defaultDuration);
    }
}

} // namespace zindle
