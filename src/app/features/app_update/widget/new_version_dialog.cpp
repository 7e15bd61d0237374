/*
 * Shows at most one new-version dialog at a time and serves as the model its QML reads. The
 * provider's function gathers context, container and locale for show, which claims the shared
 * isOpen flag, builds the model, opens the popup around it and stays suspended until the popup
 * closes. Once open, the popup owns the model, and the model asks it to close through
 * closeRequested.
 */
#include "features/app_update/widget/new_version_dialog.h"

#include "core/async/task_helpers.h"
#include "core/http_client/remote_config.h"
#include "core/localization/locale_preferences.h"
#include "core/notification/custom_alert_dialog.h"
#include "core/utils/uri_utils.h"
#include "features/app_update/notifier/app_quit.h"
#include "features/app_update/notifier/app_update_notifier.h"
#include "features/common/brand_sheet_layout.h"

#include <QCoroTask>

namespace zindle {

const Provider<NewVersionDialogShow> newVersionDialogShowProvider{
    "newVersionDialogShowProvider", [](Ref& ref) -> NewVersionDialogShow {
        // The returned function keeps the container rather than the Ref, so the container must
        // outlive it. Locale and context are read on each call, so a language change applies to
        // the next dialog.
        ProviderContainer* container = &ref.container();
        return [container](QString currentVersion, RemoteVersionEntity entity) -> QCoro::Task<> {
            const AppLocale locale = container->read(localePreferencesProvider);
            return NewVersionDialog::show(RootScaffold::stateKey().currentContext(), *container,
                                          std::move(currentVersion), std::move(entity), locale);
        };
    }};

bool NewVersionDialog::claim()
{
    if (isOpen) {
        loggerForObject(typeid(NewVersionDialog))
            .warning(QStringLiteral("new version dialog is already open"));
        return false;
    }
    isOpen = true;
    return true;
}

QCoro::Task<> NewVersionDialog::show(NotificationContext* context, ProviderContainer& container,
                                     QString currentVersion, RemoteVersionEntity entity, AppLocale locale)
{
    if (!claim())
        co_return;
    // Clears isOpen on every way out: null context, a popup that fails to load, or a normal close.
    // It is declared after claim succeeds, because a refused call must not free the flag held by
    // the open dialog.
    struct Release
    {
        ~Release() { NewVersionDialog::release(); }
    } releaseOnExit;
    if (!context) {
        loggerForObject(typeid(NewVersionDialog)).warning(QStringLiteral("context is null"));
        co_return;
    }
    // The unique_ptr owns the model until a popup exists, so the throw below still deletes it.
    auto dialog
        = std::make_unique<NewVersionDialog>(container, std::move(currentVersion), std::move(entity), locale);
    QObject* popup = context->openPopup(
        QUrl(QStringLiteral("qrc:/Zindle/features/app_update/widget/NewVersionDialog.qml")),
        {{QStringLiteral("dialog"), QVariant::fromValue(dialog.get())}});
    if (!popup)
        throw std::runtime_error("the new version dialog did not load");
    NewVersionDialog* model = dialog.release();
    // From here the popup deletes the model as its QObject child.
    model->setParent(popup);
    QObject::connect(model, &NewVersionDialog::closeRequested, popup,
                     [popup] { QMetaObject::invokeMethod(popup, "close"); });
    // Runs detached so a slow website lookup delays neither the dialog nor the wait for its close.
    detached(model->load());
    co_await waitForPopup(popup);
}

std::optional<QString> NewVersionDialog::noticeFor(const RemoteVersionEntity& entity, AppLocale locale)
{
    std::optional<QString> local;
    switch (locale) {
    case AppLocale::zhCn:
        local = entity.forceUpdateMessageZhCN;
        break;
    case AppLocale::zhTw:
        local = entity.forceUpdateMessageZhTW;
        break;
    default:
        local = entity.forceUpdateMessageEn;
        break;
    }
    // Only an absent translation falls back; one that is present but empty is returned as it is.
    return local ? local : entity.forceUpdateMessage;
}

bool NewVersionDialog::isUsableUrl(const QString& url)
{
    if (url.trimmed().isEmpty())
        return false;
    // Links from the panel never open local files, whatever folder they name.
    return UriUtils::isAllowed(QUrl(url), {});
}

bool NewVersionDialog::sideBySideFor(qreal windowWidth, qreal windowHeight)
{
    // An 800 by 500 window goes side by side; 800 by 520 stays stacked.
    return windowWidth >= 700 && windowHeight < 520;
}

bool NewVersionDialog::actionsInRowFor(qreal actionsWidth)
{
    return actionsWidth >= 280;
}

qreal NewVersionDialog::maxHeightFor(qreal windowHeight, qreal keyboardHeight)
{
    // Without a keyboard, a window 800 high gives 0.76 * 800 = 608, while one 900 high would give
    // 684 and is capped at 620.
    return BrandSheetLayout::maxSheetHeight(windowHeight, keyboardHeight, maxHeightFactor, maxHeight);
}

// m_canUpdate reads m_entity, so m_entity must stay declared before it in the class.
NewVersionDialog::NewVersionDialog(ProviderContainer& container, QString currentVersion,
                                   RemoteVersionEntity entity, AppLocale locale, QObject* parent)
    : QObject(parent)
    , m_container(container)
    , m_currentVersion(std::move(currentVersion))
    , m_entity(std::move(entity))
    , m_locale(locale)
    , m_canUpdate(isUsableUrl(m_entity.url))
{ }

QString NewVersionDialog::notice() const
{
    if (!forced())
        return {};
    return noticeFor(m_entity, m_locale).value_or(QString());
}

QCoro::Task<> NewVersionDialog::load()
{
    if (!showQuit())
        co_return;
    // The dialog can be destroyed while the fetch is suspended, so the token is checked before any
    // member is touched.
    const LifetimeToken alive = m_lifetime.token();
    const QString url = co_await RemoteConfig::getOfficialWebsiteUrl();
    if (!alive)
        co_return;
    m_websiteUrl = url;
    Q_EMIT websiteChanged();
}

QCoro::Task<> NewVersionDialog::updateNow()
{
    co_await UriUtils::tryLaunch(QUrl(m_entity.url));
}

QCoro::Task<> NewVersionDialog::later()
{
    // Postponing may outlast the dialog, hence the token. If it throws, closeRequested is not
    // emitted and the dialog stays open.
    const LifetimeToken alive = m_lifetime.token();
    co_await m_container.notifier(appUpdateNotifierProvider).postponeUpdate(m_entity);
    if (alive)
        Q_EMIT closeRequested();
}

QCoro::Task<> NewVersionDialog::openWebsite()
{
    if (!m_websiteUrl.isEmpty())
        co_await UriUtils::tryLaunch(QUrl(m_websiteUrl));
}

void NewVersionDialog::quit()
{
    m_container.read(appQuitProvider)();
}

void NewVersionDialog::fireAndLog(QCoro::Task<> task)
{
    detached(std::move(task));
}

} // namespace zindle
