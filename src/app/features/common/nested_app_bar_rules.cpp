/*
 * Picks an app bar's leading control and title placement from navigation state, as strings for
 * QML.
 */
#include "features/common/nested_app_bar_rules.h"

namespace zindle {

QString NestedAppBarRules::leading(bool scaffoldHasDrawer, bool canPop)
{
    if (scaffoldHasDrawer)
        return QStringLiteral("drawer");
    return canPop ? QStringLiteral("back") : QStringLiteral("none");
}

QString NestedAppBarRules::pageHeaderLeading(bool ownBack, bool scaffoldHasDrawer, bool canPop)
{
    // Back wins over the drawer here, the reverse of leading: with both available, leading gives
    // "drawer" and this gives "back".
    if (ownBack || canPop)
        return QStringLiteral("back");
    return scaffoldHasDrawer ? QStringLiteral("drawer") : QStringLiteral("none");
}

bool NestedAppBarRules::titleCentered(const QString& path)
{
    return path == QLatin1String("/");
}

} // namespace zindle
