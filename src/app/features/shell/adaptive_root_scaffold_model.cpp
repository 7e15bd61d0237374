/*
 * Works out what the shell's frame shows from three sources: the window width set by QML, the
 * location held by ShellNavigation, and the account from userInfoProvider. Width and account are
 * cached here, each with its own change signal. The selected index and the location are read
 * afresh from ShellNavigation, whose changed signal is passed on as navigationChanged().
 */
#include "features/shell/adaptive_root_scaffold_model.h"

#include "core/notification/notification_context.h"
#include "features/panel/views/user_info/user_info_page_model.h"
#include "features/panel/views/user_info/user_info_view_model.h"
#include "features/shell/shell_navigation.h"

#include <algorithm>

namespace zindle {

AdaptiveRootScaffoldModel::AdaptiveRootScaffoldModel(QObject* parent)
    : ViewModel(parent)
{
    setUp();
}

AdaptiveRootScaffoldModel::AdaptiveRootScaffoldModel(ProviderContainer& container, QObject* parent)
    : ViewModel(container, parent)
{
    setUp();
}

void AdaptiveRootScaffoldModel::setUp()
{
    // Passing this as the context ends the connection when the model is destroyed.
    connect(&ShellNavigation::instance(), &ShellNavigation::changed, this,
            &AdaptiveRootScaffoldModel::navigationChanged);
    // Loading or failed: no account lines.
    listen(
        userInfoProvider,
        [this](const AsyncValue<UserInfoPair>& info) {
            std::optional<std::pair<QString, std::optional<qint64>>> next;
            if (const UserInfoPair* pair = info.valueOrNull(); pair && pair->first)
                next.emplace(pair->first->email, pair->first->expiredAt);
            // A reload that brings the same e-mail and expiry stays silent, so QML does not
            // refresh for nothing.
            if (next == m_account)
                return;
            m_account = std::move(next);
            emit accountChanged();
        },
        true);
}

AdaptiveRootScaffoldModel::Layout AdaptiveRootScaffoldModel::layoutFor(qreal windowWidth)
{
    // The limits belong to the wider layout: 599 gives the drawer, 600 and 839 the compact rail,
    // 840 the extended rail.
    if (windowWidth < 600)
        return Layout::drawer;
    return windowWidth < 840 ? Layout::compactRail : Layout::extendedRail;
}

qreal AdaptiveRootScaffoldModel::drawerWidthFor(qreal windowWidth)
{
    // A width of 300 gives 246, and 400 would give 328 but is cut to 280. The initial width of 0
    // gives 1.
    return std::clamp<qreal>(windowWidth * 0.82, 1, 280);
}

std::optional<QString> AdaptiveRootScaffoldModel::expiryLine(std::optional<qint64> expiredAt,
                                                             const QDateTime& now)
{
    // The account centre's rules: no date for a permanent plan.
    if (!expiredAt || UserInfoPageModel::_isPermanentPlan(*expiredAt, now))
        return std::nullopt;
    return UserInfoPageModel::_formatTimestamp(*expiredAt);
}

void AdaptiveRootScaffoldModel::setWindowWidth(qreal width)
{
    // qFuzzyCompare() compares relative to size and is of no use near 0, where the width starts,
    // hence the added 1.
    if (qFuzzyCompare(width + 1, m_windowWidth + 1))
        return;
    m_windowWidth = width;
    emit layoutChanged();
}

QString AdaptiveRootScaffoldModel::layout() const
{
    switch (layoutFor(m_windowWidth)) {
    case Layout::drawer:
        return QStringLiteral("drawer");
    case Layout::compactRail:
        return QStringLiteral("compactRail");
    case Layout::extendedRail:
        return QStringLiteral("extendedRail");
    }
    return {};
}

int AdaptiveRootScaffoldModel::selectedIndex() const
{
    return ShellNavigation::instance().currentIndex();
}

bool AdaptiveRootScaffoldModel::showNavigation() const
{
    // The query is cut off first, so "/order?id=3" also hides the navigation. A deeper path such
    // as "/order/3" does not match and keeps it.
    const QString path = ShellNavigation::instance().location().section(QLatin1Char('?'), 0, 0);
    return path != QLatin1String("/proxies") && path != QLatin1String("/order");
}

QString AdaptiveRootScaffoldModel::expiryDate() const
{
    if (!m_account)
        return {};
    return expiryLine(m_account->second, m_now()).value_or(QString());
}

void AdaptiveRootScaffoldModel::setClock(std::function<QDateTime()> now)
{
    m_now = std::move(now);
    // The account is unchanged, but expiryDate() depends on the clock and has to be read again.
    emit accountChanged();
}

void AdaptiveRootScaffoldModel::select(int index)
{
    // Logout is an entry without a tab, so it returns before the drawer is closed or switchTab()
    // sees its index.
    if (index == logoutIndex) {
        emit logoutRequested();
        return;
    }
    RootScaffold::stateKey().closeDrawer();
    ShellNavigation::instance().switchTab(index);
}

} // namespace zindle
