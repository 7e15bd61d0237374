/*
 * Builds the location string of each typed route and hands it to the router, which does the
 * matching and the page changes. go replaces the stacks, while push adds a page and returns a task
 * for its result. The tab helpers translate between a location path and a tab index.
 */
#include "core/router/route_classes.h"

#include "core/router/route_table.h"
#include "core/router/router.h"

namespace zindle {

void HomeRoute::go(Router& router)
{
    router.go(location());
}

QString AddProfileRoute::location() const
{
    // Without a url this is plain "/add"; with "a&b" it is "/add?url=a%26b".
    return buildLocation(QStringLiteral("/add"), {{QStringLiteral("url"), url}});
}

QCoro::Task<std::optional<QVariant>> AddProfileRoute::push(Router& router) const
{
    return router.push(location());
}

QCoro::Task<std::optional<QVariant>> ProfilesOverviewRoute::push(Router& router)
{
    return router.push(location());
}

QCoro::Task<std::optional<QVariant>> NewProfileRoute::push(Router& router)
{
    return router.push(location());
}

QString ProfileDetailsRoute::location() const
{
    // Encoding keeps the id within one segment: "a/b" becomes "a%2Fb", which still matches
    // "/profiles/:id".
    return QStringLiteral("/profiles/") + encodeSegment(id);
}

QCoro::Task<std::optional<QVariant>> ProfileDetailsRoute::push(Router& router) const
{
    return router.push(location());
}

QCoro::Task<std::optional<QVariant>> QuickSettingsRoute::push(Router& router)
{
    return router.push(location());
}

QCoro::Task<std::optional<QVariant>> PurchaseRoute::push(Router& router)
{
    return router.push(location());
}

void UserInfoRoute::go(Router& router)
{
    router.go(location());
}

QString ConfigOptionsRoute::location() const
{
    return buildLocation(QStringLiteral("/config-options"), {{QStringLiteral("section"), section}});
}

void ConfigOptionsRoute::go(Router& router) const
{
    router.go(location());
}

void SettingsRoute::go(Router& router)
{
    router.go(location());
}

void AboutRoute::go(Router& router)
{
    router.go(location());
}

void OrderRoute::go(Router& router)
{
    router.go(location());
}

QCoro::Task<std::optional<QVariant>> ProxiesRoute::push(Router& router)
{
    return router.push(location());
}

int getCurrentIndex(const QString& path)
{
    // The first three tabs need an exact path, so "/purchase/x" gives 0, while "/settings/x" still
    // gives 3.
    if (path == u"/")
        return 0;
    if (path == u"/purchase")
        return 1;
    if (path == u"/user-info")
        return 2;
    if (path.startsWith(u"/settings"))
        return 3;
    if (path.startsWith(u"/about"))
        return 4;
    return 0;
}

// Gives back a location that getCurrentIndex maps to the same index for 0 to 4; index 0 is served
// by the default case.
QString tabLocation(int index)
{
    switch (index) {
    case 1:
        return PurchaseRoute::location();
    case 2:
        return UserInfoRoute::location();
    case 3:
        return SettingsRoute::location();
    case 4:
        return AboutRoute::location();
    default:
        return HomeRoute::location();
    }
}

void switchTab(int index, Router& router)
{
    // Uses go even for the purchase tab, so switching replaces pages and does not pile them up.
    router.go(tabLocation(index));
}

} // namespace zindle
