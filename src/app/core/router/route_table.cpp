/*
 * Holds the app's route table and converts between location strings and matched routes.
 * matchLocation cuts a location into path and query, tries the path against each pattern in turn
 * and returns the first hit with its decoded parameters. buildLocation and encodeSegment work the
 * other way, encoding values so that separators inside them survive the splitting. Splitting comes
 * before decoding throughout, and that order is what lets a value contain "/", "&" or "=".
 */
#include "core/router/route_table.h"

#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

namespace zindle {

// These strings reach QML through the kind role of PageStackModel, so a renamed one must be
// changed in the QML that compares it too.
QString pageKindName(PageKind kind)
{
    switch (kind) {
    case PageKind::standard:
        return QStringLiteral("standard");
    case PageKind::noTransition:
        return QStringLiteral("noTransition");
    case PageKind::fullScreenDialog:
        return QStringLiteral("fullScreenDialog");
    case PageKind::bottomSheetFixed:
        return QStringLiteral("bottomSheetFixed");
    case PageKind::bottomSheetDraggable:
        return QStringLiteral("bottomSheetDraggable");
    case PageKind::shell:
        return QStringLiteral("shell");
    case PageKind::notFound:
        return QStringLiteral("notFound");
    }
    // Reached only by a value outside the enum. With no default case, a compiler can warn when a
    // new kind has no name here.
    return {};
}

namespace {

enum class Place { shell, overHome, root };

// Spreads a Place over two fields: shell selects the shell navigator, while overHome and root both
// select the root one and differ only in the overHome flag. The page stays empty until withPage
// sets it on the returned temporary.
RouteDef route(const char* name, const char* path, Place place, PageKind kind, QStringList queryKeys = {},
               bool takesExtra = false)
{
    return RouteDef{.name = QString::fromUtf8(name),
                    .path = QString::fromUtf8(path),
                    .navigator = place == Place::shell ? NavigatorId::shell : NavigatorId::root,
                    .kind = kind,
                    .queryKeys = std::move(queryKeys),
                    .takesExtra = takesExtra,
                    .overHome = place == Place::overHome,
                    .page = {}};
}

} // namespace

// Built on the first call and shared afterwards. Order matters where patterns overlap:
// "/profiles/new" has to stand before "/profiles/:id", which would otherwise match it with the id
// "new".
const std::vector<RouteDef>& appRoutes()
{
    using enum PageKind;
    // The one map from route to page. A page of its own replaces a route's placeholder here (RouteDef::page).
    static const std::vector<RouteDef> routes{
        route("Home", "/", Place::shell, noTransition)
            .withPage(QStringLiteral("qrc:/Zindle/features/home/HomePage.qml")),
        route("Add Profile", "/add", Place::overHome, bottomSheetFixed, {QStringLiteral("url")})
            .withPage(QStringLiteral("qrc:/Zindle/features/profile/overview/AddProfileModal.qml")),
        route("Profiles", "/profiles", Place::overHome, bottomSheetDraggable)
            .withPage(QStringLiteral("qrc:/Zindle/features/profile/overview/ProfilesOverviewModal.qml")),
        route("New Profile", "/profiles/new", Place::overHome, fullScreenDialog)
            .withPage(QStringLiteral("qrc:/Zindle/features/profile/details/ProfileDetailsPage.qml")),
        route("Profile Details", "/profiles/:id", Place::overHome, fullScreenDialog)
            .withPage(QStringLiteral("qrc:/Zindle/features/profile/details/ProfileDetailsPage.qml")),
        route("Quick Settings", "/quick-settings", Place::overHome, bottomSheetFixed)
            .withPage(QStringLiteral("qrc:/Zindle/features/config_option/overview/QuickSettingsModal.qml")),
        route("Purchase", "/purchase", Place::shell, noTransition)
            .withPage(QStringLiteral("qrc:/Zindle/features/panel/views/purchase/PurchasePage.qml")),
        route("UserInfo", "/user-info", Place::shell, noTransition)
            .withPage(QStringLiteral("qrc:/Zindle/features/panel/views/user_info/UserInfoPage.qml")),
        route("Config Options", "/config-options", Place::shell, noTransition, {QStringLiteral("section")})
            .withPage(QStringLiteral("qrc:/Zindle/features/config_option/overview/ConfigOptionsPage.qml")),
        route("Settings", "/settings", Place::shell, noTransition)
            .withPage(QStringLiteral("qrc:/Zindle/features/settings/overview/SettingsOverviewPage.qml")),
        route("About", "/about", Place::shell, noTransition)
            .withPage(QStringLiteral("qrc:/Zindle/features/about/AboutPage.qml")),
        route("Order", "/order", Place::shell, standard)
            .withPage(QStringLiteral("qrc:/Zindle/features/panel/views/order/OrderPage.qml")),
        route("Login", "/login", Place::root, standard)
            .withPage(QStringLiteral("qrc:/Zindle/features/panel/views/login/LoginPage.qml")),
        route("Register", "/register", Place::root, standard)
            .withPage(QStringLiteral("qrc:/Zindle/features/panel/views/register/RegisterPage.qml")),
        route("ForgetPassword", "/forget-password", Place::root, standard)
            .withPage(
                QStringLiteral("qrc:/Zindle/features/panel/views/forget_password/ForgetPasswordPage.qml")),
        route("Proxies", "/proxies", Place::root, standard)
            .withPage(QStringLiteral("qrc:/Zindle/features/proxy/overview/ProxiesOverviewPage.qml")),
        route("Rewards", "/rewards", Place::root, standard)
            .withPage(QStringLiteral("qrc:/Zindle/features/panel/views/rewards/RewardsPage.qml")),
        route("Notice", "/notice", Place::root, standard)
            .withPage(QStringLiteral("qrc:/Zindle/features/panel/views/notice/NoticeDetailPage.qml")),
        route("NoticeList", "/notice-list", Place::root, standard, {}, true)
            .withPage(QStringLiteral("qrc:/Zindle/features/panel/views/notice/NoticeDetailPage.qml")),
    };
    return routes;
}

QString locationPath(const QString& location)
{
    // Whichever mark comes first ends the path, so "/add?url=x#y" gives "/add"; a location with
    // neither mark is returned whole.
    const qsizetype end = location.indexOf(QRegularExpression(QStringLiteral("[?#]")));
    return end < 0 ? location : location.left(end);
}

namespace {

bool matchPath(const QString& pattern, const QString& path, QVariantMap& params)
{
    // Both sides are split while still encoded, so "/profiles/a%2Fb" has as many segments as
    // "/profiles/:id" and yields the id "a/b". The leading slash gives an empty first segment on
    // both sides, which compares equal.
    const QStringList want = pattern.split(u'/');
    const QStringList have = path.split(u'/');
    if (want.size() != have.size())
        return false;
    QVariantMap found;
    for (qsizetype i = 0; i < want.size(); ++i) {
        if (want[i].startsWith(u':')) {
            // A parameter needs at least one character: "/profiles/" splits into three segments
            // but does not match "/profiles/:id".
            if (have[i].isEmpty())
                return false;
            found.insert(want[i].mid(1), QUrl::fromPercentEncoding(have[i].toUtf8()));
        } else if (want[i] != have[i]) {
            return false;
        }
    }
    // Written only on a full match, so a pattern that fails halfway leaves nothing behind in the
    // caller's map.
    params = std::move(found);
    return true;
}

} // namespace

// Always returns the location, path, query and extra, even when no route fits; route then stays
// null and kind() reports notFound. A match points into routes, so that vector must outlive it and
// must not reallocate.
RouteMatch matchLocation(const std::vector<RouteDef>& routes, const QString& location, const QVariant& extra)
{
    RouteMatch match;
    match.location = location;
    match.path = locationPath(location);
    match.extra = extra;
    const qsizetype mark = location.indexOf(u'?');
    if (mark >= 0) {
        QString query = location.mid(mark + 1);
        // The fragment is cut off first, or it would end up in the last value: "url=x#y" is read
        // as "url=x".
        query = query.left(query.indexOf(u'#') < 0 ? query.size() : query.indexOf(u'#'));
        const QUrlQuery items(query);
        // Asks for the items still encoded and decodes each just once, so "a%2526b" comes out as
        // "a%26b" and not "a&b". A key that occurs twice keeps its last value.
        for (const auto& [key, value] : items.queryItems(QUrl::FullyEncoded))
            match.query.insert(QUrl::fromPercentEncoding(key.toUtf8()),
                               QUrl::fromPercentEncoding(value.toUtf8()));
    }
    for (const RouteDef& route : routes) {
        if (matchPath(route.path, match.path, match.params)) {
            match.route = &route;
            // Stopping here is what gives earlier table entries precedence.
            break;
        }
    }
    return match;
}

QString encodeSegment(const QString& segment)
{
    // Percent encoding leaves only ASCII characters, so the Latin-1 conversion loses nothing.
    return QString::fromLatin1(QUrl::toPercentEncoding(segment));
}

QString buildLocation(const QString& path,
                      const std::vector<std::pair<QString, std::optional<QString>>>& query)
{
    QStringList items;
    // A missing value drops its key, but an empty one is kept as "key=". If every value is
    // missing, the path is returned without a "?".
    for (const auto& [key, value] : query)
        if (value)
            items << encodeSegment(key) + u'=' + encodeSegment(*value);
    return items.isEmpty() ? path : path + u'?' + items.join(u'&');
}

} // namespace zindle
