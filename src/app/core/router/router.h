#pragma once

#include "core/async/one_shot.h"
#include "core/logger/layer_loggers.h"
#include "core/router/route_table.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace zindle {

// One page on a navigator's stack.
struct PageEntry
{
    quint64 key = 0; // unique for the router's life; a page kept across a go keeps its key
    PageKind kind = PageKind::standard;
    RouteMatch match; // empty for the shell page; for a page without a route, the location it covers
    QString source; // a page pushed without a route: its QML page (empty for routed pages)
    QVariantMap properties; // and the values handed to its properties
    QString label; // and the name observers hear
    // Completed with the value the page is popped with, or with none when it leaves any other way.
    OneShot<std::optional<QVariant>> result;

    [[nodiscard]] bool routeless() const { return !source.isEmpty(); }
    [[nodiscard]] QString name() const
    {
        return routeless() ? label : kind == PageKind::shell ? QString() : match.name();
    }
};

// A page pushed without a route: a flow's own page that no location names (a ticket conversation, a
// payment page). It is observed, popped and dismissed like any page; a go takes it away with the pages of
// its navigator.
struct PageSpec
{
    QString source; // the QML page
    QVariantMap properties; // values for the properties the page declares
    PageKind kind = PageKind::standard;
    QString name; // what observers (and analytics) hear; may stay empty
};

// Where a page without a route goes: on the root navigator, above the shell, or on the navigator of the
// topmost page (the shell's when it shows).
enum class PushTarget { root, current };

// Told of changes of the root navigator's stack.
class RouteObserver
{
public:
    virtual ~RouteObserver() = default;
    // route was pushed (or added by a go) over previous.
    virtual void didPush(const PageEntry& route, const PageEntry* previous) = 0;
    // route was popped; previous is the page that becomes visible.
    virtual void didPop(const PageEntry& route, const PageEntry* previous) = 0;
    // route was taken away by a go.
    virtual void didRemove(const PageEntry&) { }
};

// The app's router, free of QML: a route table, a redirect, and two page stacks. The root stack holds the
// shell page (which carries the shell stack), the pages of the root navigator above it, or a root page alone.
// "go" rebuilds both stacks from the route table, keeping the pages both have in common; "push" puts one page
// on the stack of its navigator and completes with the value it is popped with.
//
// The redirect runs before every go and push and on refresh(). It is synchronous: the stores it reads are
// loaded before the root view mounts. At most maxRedirects redirects are followed in a row; the next ends on
// the not-found page. GUI thread only.
class Router
    : public QObject
    , public AppLogger
{
    Q_OBJECT
public:
    // The location to go to instead, or none.
    using Redirect = std::function<std::optional<QString>(const RouteMatch& state)>;
    static constexpr int maxRedirects = 5;

    // observers hear the initial navigation too.
    explicit Router(Redirect redirect = {}, QString initialLocation = QStringLiteral("/"),
                    std::vector<RouteObserver*> observers = {}, std::vector<RouteDef> routes = appRoutes(),
                    QObject* parent = nullptr);
    ~Router() override;

    // Observers of the root navigator (not owned; they must outlive the router or be removed).
    void addObserver(RouteObserver* observer);
    void removeObserver(RouteObserver* observer);

    void go(const QString& location, const QVariant& extra = {});
    // Completes with the value the page is popped with; with none when the page leaves by a go, by a
    // dismissal, or with the router.
    QCoro::Task<std::optional<QVariant>> push(const QString& location, const QVariant& extra = {});
    // Pushes a page without a route (no redirect runs: the location does not change) and completes like
    // push(). An empty source pushes nothing and completes with none.
    QCoro::Task<std::optional<QVariant>> pushPage(PageSpec page, PushTarget target = PushTarget::current);
    // Pops the topmost page with value. Does nothing when nothing can be popped.
    void pop(std::optional<QVariant> value = std::nullopt);
    [[nodiscard]] bool canPop() const;
    // Runs the redirect again for the current location.
    void refresh();

    // The location of the topmost page.
    // The location of the topmost page; a page without a route has the location of the page it covers.
    [[nodiscard]] QString location() const;
    [[nodiscard]] const PageEntry& top() const;
    [[nodiscard]] const std::vector<PageEntry>& rootStack() const { return m_root; }
    [[nodiscard]] const std::vector<PageEntry>& shellStack() const { return m_shell; }

signals:
    // After every change of either stack.
    void changed();

private:
    void goResolved(RouteMatch match);
    RouteMatch resolve(const QString& location, const QVariant& extra);
    PageEntry makeEntry(PageKind kind, RouteMatch match);
    void apply(std::vector<PageEntry> root, std::vector<PageEntry> shell);
    void pushEntry(PageEntry entry, bool toShell);
    [[nodiscard]] const PageEntry& topRouted() const;

    std::vector<RouteDef> m_routes;
    Redirect m_redirect;
    std::vector<PageEntry> m_root;
    std::vector<PageEntry> m_shell;
    std::vector<RouteObserver*> m_observers;
    quint64 m_nextKey = 0;
};

} // namespace zindle
