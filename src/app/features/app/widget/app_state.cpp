#include "features/app/widget/app_state.h"

#include "core/analytics/analytics_service.h"
#include "core/async/task_helpers.h"
#include "core/localization/locale_preferences.h"
#include "core/preferences/preferences_provider.h"
#include "core/theme/theme_preferences.h"
#include "features/app/router/router_provider.h"
#include "features/app/router/sign_in_decided_provider.h"
#include "features/panel/data/http_service.h"
#include "features/panel/data/order_service.h"
#include "features/panel/data/panel_credentials.h"
#include "features/panel/notifier/auth_provider.h"
#include "features/panel/service/monitor_pay_status.h"
#include "features/panel/service/payment_deep_link_handler.h"
#include "features/profile/notifier/profiles_update_notifier.h"

#include <QCoreApplication>
#include <QFont>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <stdexcept>

namespace zindle {

namespace {

const QString openedBeforeKey = QStringLiteral("app_opened_before");

Logger& appLogger()
{
    return Logger::get(QStringLiteral("AppState"));
}

QCoro::Task<> reportOpened(bool firstOpen)
{
    try {
        co_await AnalyticsService::instance().logAppOpened(firstOpen);
    } catch (...) {
        appLogger().warning(QStringLiteral("追踪应用打开事件失败: ") + ErrorInfo::current().text());
    }
}

QCoro::Task<> reportBackgrounded()
{
    try {
        co_await AnalyticsService::instance().logAppBackgrounded();
    } catch (...) {
        appLogger().warning(QStringLiteral("追踪应用后台事件失败: ") + ErrorInfo::current().text());
    }
}

QCoro::Task<> reportClosed(qint64 seconds)
{
    try {
        co_await AnalyticsService::instance().logAppClosed(seconds);
    } catch (...) {
        appLogger().warning(QStringLiteral("追踪应用关闭事件失败: ") + ErrorInfo::current().text());
    }
}

// The first-open check: takes its outcome to flag while the state lives.
QCoro::Task<> checkFirstOpen(std::shared_ptr<PreferencesStore> store, LifetimeToken alive,
                             std::optional<bool>* flag)
{
    try {
        const bool first = !store->containsKey(openedBeforeKey);
        if (alive)
            *flag = first;
        if (first) {
            const bool written = co_await store->setBool(openedBeforeKey, true);
            if (!written)
                throw std::runtime_error("app_opened_before could not be stored");
        }
        detached(reportOpened(first));
    } catch (...) {
        appLogger().warning(QStringLiteral("追踪应用打开事件失败: ") + ErrorInfo::current().text());
    }
}

// Lets the poller of a paid order report the payment at once, so that the payment flow waiting on it goes on
// (a silent stop would leave it waiting for its time-out). Every failure is swallowed: the poller then ends
// by its own rules.
QCoro::Task<> completePaidOrder(QString tradeNo, QString token)
{
    try {
        OrderService orders;
        const nlohmann::ordered_json answer = co_await orders.getOrderDetails(tradeNo, token);
        const auto data = answer.find("data");
        if (data == answer.end() || !data->is_object())
            co_return;
        const auto status = data->find("status");
        if (status != data->end() && status->is_number_integer() && status->get<qint64>() == 3)
            MonitorPayStatus::completeAsPaid(tradeNo);
    } catch (...) {
        appLogger().debug(QStringLiteral("paid order not checked"), ErrorInfo::current());
    }
}

} // namespace

AppState::AppState(QObject* parent)
    : ViewModel(parent)
{
    initState();
}

AppState::AppState(ProviderContainer& container, QObject* parent)
    : ViewModel(container, parent)
{
    initState();
}

AppState::~AppState()
{
    dispose();
}

void AppState::initState()
{
    m_openTime = QDateTime::currentDateTime();
    if (!hasContainer()) {
        // The root view is mounted inside the start-up container; without one there is nothing to show.
        logger().error(QStringLiteral("the root view has no provider container"));
        return;
    }
    try {
        detached(checkFirstOpen(container().read(sharedPreferencesProvider), lifetime(), &m_firstOpen));
    } catch (...) {
        logger().warning(QStringLiteral("追踪应用打开事件失败: ") + ErrorInfo::current().text());
    }
    PaymentDeepLinkHandler::initialize([alive = lifetime(), this](QString tradeNo) {
        if (alive)
            detached(paymentCallback(std::move(tradeNo)));
    });
    if (auto* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &AppState::dispose);

    // One rebuild per change of any of the three. The router, and with it the first navigation, waits for
    // the sign-in decision.
    listen(localePreferencesProvider, [this](AppLocale) { build(); });
    listen(themePreferencesProvider, [this](AppThemeMode) { build(); });
    // Creates the automatic profile updater and keeps it for the life of the root view; the profiles sheet
    // shows its results.
    listen(foregroundProfilesUpdateNotifierProvider, [](const auto&) {});
    if (container().read(signInDecidedProvider))
        followRouter();
    else
        listen(signInDecidedProvider, [this](bool decided) {
            if (decided && !m_ready) {
                followRouter();
                build();
            }
        });
    build();
}

void AppState::followRouter()
{
    m_ready = true;
    listen(routerProvider, [this](const std::shared_ptr<Router>&) { build(); });
    emit readyChanged();
}

void AppState::build()
{
    const AppLocale locale = container().read(localePreferencesProvider);
    const AppThemeMode mode = container().read(themePreferencesProvider);
    ++m_builds;
    m_themeMode = themeModeName(mode);
    // The font of fa is not shipped: the family is named and fontconfig's stand-in for it (DejaVu Sans, with
    // the Arabic letters) draws. Every other locale has the platform's default family.
    m_fontFamily = locale == AppLocale::fa ? QStringLiteral("Shabnam") : QGuiApplication::font().family();
    HttpService::currentLocale = locale;
    const QLocale platformLocale = toQLocale(locale);
    QLocale::setDefault(platformLocale);
    // Arabic and Persian read from the right: the window's content mirrors and the glyphs that point turn.
    if (const Qt::LayoutDirection direction = platformLocale.textDirection();
        QGuiApplication::layoutDirection() != direction)
        QGuiApplication::setLayoutDirection(direction);
    installToolkitTranslations(platformLocale);
    if (m_window) {
        disconnect(m_frameConnection);
        m_frameConnection = connect(m_window, &QQuickWindow::frameSwapped, this, &AppState::reportResolution,
                                    Qt::SingleShotConnection);
        m_window->update();
    }
    emit frameChanged();
}

void AppState::installToolkitTranslations(const QLocale& locale)
{
    if (m_toolkitTexts)
        QCoreApplication::removeTranslator(m_toolkitTexts.get());
    m_toolkitTexts.reset();
    if (locale.language() != QLocale::Chinese)
        return;
    auto translator = std::make_unique<QTranslator>();
    if (translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))
        && QCoreApplication::installTranslator(translator.get()))
        m_toolkitTexts = std::move(translator);
    else
        logger().debug(QStringLiteral("no toolkit texts for [%1]").arg(locale.name()));
}

void AppState::setWindow(QQuickWindow* window)
{
    if (m_window == window)
        return;
    if (m_window)
        disconnect(m_window, nullptr, this, nullptr);
    m_window = window;
    if (m_window) {
        m_window->setTitle(QStringLiteral("Zindle"));
        m_foreground = m_window->isVisible() && m_window->visibility() != QWindow::Minimized;
        connect(m_window, &QWindow::visibilityChanged, this, &AppState::onVisibilityChanged);
        // The report of the first frame.
        m_frameConnection = connect(m_window, &QQuickWindow::frameSwapped, this, &AppState::reportResolution,
                                    Qt::SingleShotConnection);
    }
    emit windowChanged();
}

QString AppState::resolutionText(QSizeF size)
{
    return QStringLiteral("%1x%2").arg(qint64(size.width())).arg(qint64(size.height()));
}

void AppState::reportResolution()
{
    try {
        if (!m_window)
            throw std::runtime_error("no window");
        const QString text = resolutionText(m_window->size());
        AnalyticsService::instance().setScreenResolution(text);
        emit resolutionReported(text);
    } catch (...) {
        logger().warning(QStringLiteral("设置屏幕分辨率失败: ") + ErrorInfo::current().text());
    }
}

void AppState::onVisibilityChanged()
{
    // Paused: hidden or minimised. A focus change alone is no pause.
    const bool foreground = m_window->isVisible() && m_window->visibility() != QWindow::Minimized;
    if (m_foreground && !foreground)
        detached(reportBackgrounded());
    m_foreground = foreground;
}

QCoro::Task<> AppState::paymentCallback(QString tradeNo)
{
    std::optional<QString> token;
    try {
        token = container().read(secureStoreProvider)->read(authTokenKey);
    } catch (...) {
        logger().warning(QStringLiteral("cannot read the token for a paid order"), ErrorInfo::current());
    }
    if (!token)
        co_return;
    co_await completePaidOrder(std::move(tradeNo), std::move(*token));
}

void AppState::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    const qint64 seconds = m_openTime.secsTo(QDateTime::currentDateTime());
    detached(reportClosed(seconds));
    PaymentDeepLinkHandler::dispose();
}

} // namespace zindle
