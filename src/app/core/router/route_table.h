#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <optional>
#include <utility>
#include <vector>

namespace zindle {

// The two navigators: the root one above everything, and the shell one inside the root scaffold.
enum class NavigatorId { root, shell };

// The parent navigator of the options, settings and about routes: unset here, so they stay on the shell.
inline constexpr const NavigatorId* dynamicRootKey = nullptr;

// How a page is presented. shell and notFound are the router's own pages.
enum class PageKind {
    standard,
    noTransition,
    fullScreenDialog,
    bottomSheetFixed,
    bottomSheetDraggable,
    shell,
    notFound,
};

[[nodiscard]] QString pageKindName(PageKind kind);

struct RouteDef
{
    QString name; // the page name; empty for the router's own pages
    QString path; // full pattern; a segment ":x" matches one segment, read back decoded as parameter x
    NavigatorId navigator = NavigatorId::root;
    PageKind kind = PageKind::standard;
    QStringList queryKeys; // the query keys the page reads
    bool takesExtra = false; // the page receives the navigation's extra value
    bool overHome = false; // a child of "/": shown on the root navigator above the shell with the home page
    QString page; // the QML page; empty: the placeholder naming the route

    [[nodiscard]] RouteDef withPage(QString source) &&
    {
        page = std::move(source);
        return std::move(*this);
    }
};

// The app's routes in declaration order: the first that matches wins.
[[nodiscard]] const std::vector<RouteDef>& appRoutes();

// A location matched against a route table.
struct RouteMatch
{
    const RouteDef* route = nullptr; // null: nothing matched
    QString location; // as given
    QString path; // without query, still encoded
    QVariantMap params; // path parameters, decoded
    QVariantMap query; // every query key, decoded
    QVariant extra;

    [[nodiscard]] bool found() const { return route != nullptr; }
    [[nodiscard]] QString name() const { return route ? route->name : QString(); }
    [[nodiscard]] NavigatorId navigator() const { return route ? route->navigator : NavigatorId::root; }
    [[nodiscard]] PageKind kind() const { return route ? route->kind : PageKind::notFound; }
};

// The path of a location: everything before "?" or "#".
[[nodiscard]] QString locationPath(const QString& location);

[[nodiscard]] RouteMatch matchLocation(const std::vector<RouteDef>& routes, const QString& location,
                                       const QVariant& extra = {});

// path followed by "?key=value&…" for the keys with a value, in the given order, URI-encoded.
[[nodiscard]] QString buildLocation(const QString& path,
                                    const std::vector<std::pair<QString, std::optional<QString>>>& query);
// One path segment, URI-component encoded.
[[nodiscard]] QString encodeSegment(const QString& segment);

} // namespace zindle
