#pragma once

#include <QCoroTask>
#include <QString>
#include <QVariant>
#include <optional>

namespace zindle {

class Router;

// Typed route data, one class per routed location. Each knows its location; the route table gives the page.
// Values go into the location URI-encoded and come back decoded (RouteMatch), unchanged.

struct HomeRoute
{
    [[nodiscard]] static QString location() { return QStringLiteral("/"); }
    static void go(Router& router);
};

struct AddProfileRoute
{
    std::optional<QString> url;
    [[nodiscard]] QString location() const;
    QCoro::Task<std::optional<QVariant>> push(Router& router) const;
};

struct ProfilesOverviewRoute
{
    [[nodiscard]] static QString location() { return QStringLiteral("/profiles"); }
    static QCoro::Task<std::optional<QVariant>> push(Router& router);
};

struct NewProfileRoute
{
    [[nodiscard]] static QString location() { return QStringLiteral("/profiles/new"); }
    static QCoro::Task<std::optional<QVariant>> push(Router& router);
};

struct ProfileDetailsRoute
{
    QString id;
    [[nodiscard]] QString location() const;
    QCoro::Task<std::optional<QVariant>> push(Router& router) const;
};

struct QuickSettingsRoute
{
    [[nodiscard]] static QString location() { return QStringLiteral("/quick-settings"); }
    static QCoro::Task<std::optional<QVariant>> push(Router& router);
};

struct PurchaseRoute
{
    [[nodiscard]] static QString location() { return QStringLiteral("/purchase"); }
    static QCoro::Task<std::optional<QVariant>> push(Router& router);
};

struct UserInfoRoute
{
    [[nodiscard]] static QString location() { return QStringLiteral("/user-info"); }
    static void go(Router& router);
};

struct ConfigOptionsRoute
{
    std::optional<QString> section;
    [[nodiscard]] QString location() const;
    void go(Router& router) const;
};

struct SettingsRoute
{
    [[nodiscard]] static QString location() { return QStringLiteral("/settings"); }
    static void go(Router& router);
};

struct AboutRoute
{
    [[nodiscard]] static QString location() { return QStringLiteral("/about"); }
    static void go(Router& router);
};

struct OrderRoute
{
    [[nodiscard]] static QString location() { return QStringLiteral("/order"); }
    static void go(Router& router);
};

// A helper for the plain "/proxies" route.
struct ProxiesRoute
{
    [[nodiscard]] static QString location() { return QStringLiteral("/proxies"); }
    static QCoro::Task<std::optional<QVariant>> push(Router& router);
};

// The root scaffold's tab of a location path: "/" 0, "/purchase" 1, "/user-info" 2, below "/settings" 3,
// below "/about" 4, anything else 0.
[[nodiscard]] int getCurrentIndex(const QString& path);
// The tab location of an index; "/" for an index that names no tab.
[[nodiscard]] QString tabLocation(int index);
// Goes to the tab location of index.
void switchTab(int index, Router& router);

} // namespace zindle
