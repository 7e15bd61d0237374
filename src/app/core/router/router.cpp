/*
 * Keeps the open pages in two stacks, m_root and m_shell, and changes them through go, push and
 * pop. A location first passes through resolve, which applies redirects and matches the routes,
 * and then becomes a PageEntry whose result a push can wait for. go builds both stacks anew and
 * apply keeps their common beginning, while push and pop work at the upper end. From the
 * constructor on, m_root holds at least one page, which top and canPop rely on. Observers hear of
 * root stack changes only, before changed() is emitted, and results are completed last.
 */
#include "core/router/router.h"

#include "core/async/uncaught_error.h"

#include <algorithm>
#include <utility>

namespace zindle {

namespace {

bool samePage(const PageEntry& a, const PageEntry& b)
{
    // A go never rebuilds a page without a route.
    if (a.kind != b.kind || a.routeless() || b.routeless())
        return false;
    // Shell pages carry no match of their own; what they show is compared separately through the
    // shell stack.
    if (a.kind == PageKind::shell)
        return true;
    // Comparing route pointers works because both matches point into m_routes.
    return a.match.route == b.match.route && a.match.location == b.match.location
        && a.match.extra == b.match.extra;
}

// Owns its copy of the result, so the wait does not depend on the entry, which may be moved or
// destroyed meanwhile.
QCoro::Task<std::optional<QVariant>> awaitPage(OneShot<std::optional<QVariant>> result)
{
    const std::optional<QVariant> value = co_await result;
    co_return value;
}

} // namespace

Router::Router(Redirect redirect, QString initialLocation, std::vector<RouteObserver*> observers,
               std::vector<RouteDef> routes, QObject* parent)
    : QObject(parent)
    , m_routes(std::move(routes))
    , m_redirect(std::move(redirect))
    , m_observers(std::move(observers))
{
    // Runs after the members are set, since it uses the routes, the redirect and the observers.
    // Observers passed in here hear of the first page; those added later do not.
    go(initialLocation);
}

Router::~Router()
{
    // Whoever still waits for a page hears that it left.
    for (const PageEntry& e : m_root)
        e.result.complete(std::nullopt);
    for (const PageEntry& e : m_shell)
        e.result.complete(std::nullopt);
}

void Router::addObserver(RouteObserver* observer)
{
    m_observers.push_back(observer);
}

void Router::removeObserver(RouteObserver* observer)
{
    // Observers are held as plain pointers and called on later navigations, so each has to be
    // removed before it is destroyed.
    std::erase(m_observers, observer);
}

// Log lines name locations by their paths: a query can carry a subscription URL with its token.
RouteMatch Router::resolve(const QString& location, const QVariant& extra)
{
    // Starts with the requested location and gains one item per redirect, both to count the hops
    // and to log them.
    QStringList chain{location};
    RouteMatch match = matchLocation(m_routes, location, extra);
    while (m_redirect) {
        std::optional<QString> next;
        try {
            next = m_redirect(match);
        } catch (...) {
            // next is still empty after an exception, so the loop ends below with the match found
            // so far.
            logger().warning(QStringLiteral("redirect failed for [%1]; the navigation goes ahead")
                                 .arg(locationPath(location)),
                             ErrorInfo::current());
        }
        // A redirect that answers with the location already matched counts as settled; otherwise
        // it would loop on itself.
        if (!next || *next == match.location)
            break;
        chain << *next;
        // The chain includes the starting location, so exactly maxRedirects hops are allowed. A
        // cycle such as "/a" to "/b" to "/a" is stopped here as well.
        if (chain.size() > maxRedirects + 1) {
            QStringList paths;
            for (const QString& hop : std::as_const(chain))
                paths << locationPath(hop);
            logger().error(
                QStringLiteral("too many redirects: [%1]").arg(paths.join(QStringLiteral(" -> "))));
            // Has no route, so the caller shows the not found page for the location first asked
            // for.
            RouteMatch nowhere;
            nowhere.location = location;
            nowhere.path = locationPath(location);
            return nowhere;
        }
        // The extra value is not carried along to a redirect target.
        match = matchLocation(m_routes, *next);
    }
    if (!match.found())
        logger().warning(QStringLiteral("no route matches [%1]").arg(locationPath(match.location)));
    return match;
}

PageEntry Router::makeEntry(PageKind kind, RouteMatch match)
{
    PageEntry entry;
    // Each entry gets a new number, which PageStackModel compares to tell kept pages from new
    // ones.
    entry.key = ++m_nextKey;
    entry.kind = kind;
    entry.match = std::move(match);
    return entry;
}

void Router::go(const QString& location, const QVariant& extra)
{
    goResolved(resolve(location, extra));
}

// Lays out the full stacks for a match. "/settings" gives a root of [shell] with [Settings]
// inside; "/add" gives [shell, Add Profile] over [Home]; "/login" gives [Login] and an empty shell
// stack.
void Router::goResolved(RouteMatch match)
{
    std::vector<PageEntry> root;
    std::vector<PageEntry> shell;
    const RouteDef* route = match.route;
    if (!route) {
        root.push_back(makeEntry(PageKind::notFound, std::move(match)));
    } else if (route->navigator == NavigatorId::shell) {
        root.push_back(makeEntry(PageKind::shell, {}));
        shell.push_back(makeEntry(route->kind, std::move(match)));
    } else if (route->overHome) {
        root.push_back(makeEntry(PageKind::shell, {}));
        shell.push_back(makeEntry(PageKind::noTransition, matchLocation(m_routes, QStringLiteral("/"))));
        root.push_back(makeEntry(route->kind, std::move(match)));
    } else {
        root.push_back(makeEntry(route->kind, std::move(match)));
    }
    apply(std::move(root), std::move(shell));
}

void Router::apply(std::vector<PageEntry> root, std::vector<PageEntry> shell)
{
    // Pages both stacks have in common stay, with their keys and their waiting pushes.
    const auto keep = [](std::vector<PageEntry>& next, const std::vector<PageEntry>& old) {
        size_t i = 0;
        while (i < next.size() && i < old.size() && samePage(next[i], old[i])) {
            // The old entry replaces the freshly made one. With the new entry, the page would
            // change its key and the push waiting on the old result would lose it.
            next[i] = old[i];
            ++i;
        }
        return i;
    };
    const size_t keptRoot = keep(root, m_root);
    // Without the shell page in both, nothing of the shell stack stays.
    const bool shellStays = keptRoot > 0 && root[0].kind == PageKind::shell;
    const size_t keptShell = shellStays ? keep(shell, m_shell) : 0;

    // Copied out before the members are overwritten, because the observers and the completions
    // below still need these entries.
    std::vector<PageEntry> gone(m_root.begin() + qsizetype(keptRoot), m_root.end());
    std::vector<PageEntry> goneShell(m_shell.begin() + qsizetype(keptShell), m_shell.end());
    m_root = std::move(root);
    m_shell = std::move(shell);

    // Removed pages are reported from the top down and new ones from the bottom up. Going from
    // "/add" to "/settings" reports one removal and no push, as the shell page is kept.
    for (auto it = gone.rbegin(); it != gone.rend(); ++it)
        for (RouteObserver* o : m_observers)
            o->didRemove(*it);
    for (size_t i = keptRoot; i < m_root.size(); ++i)
        for (RouteObserver* o : m_observers)
            o->didPush(m_root[i], i > 0 ? &m_root[i - 1] : nullptr);
    emit changed();
    // Completed after the stacks and the signal, so code that resumes here finds the new state.
    for (const PageEntry& e : gone)
        e.result.complete(std::nullopt);
    for (const PageEntry& e : goneShell)
        e.result.complete(std::nullopt);
}

// Not a coroutine itself: the page is on the stack by the time this returns, whether or not the
// caller awaits the task.
QCoro::Task<std::optional<QVariant>> Router::push(const QString& location, const QVariant& extra)
{
    RouteMatch match = resolve(location, extra);
    // Read before the match is moved into the entry.
    const PageKind kind = match.kind();
    PageEntry entry = makeEntry(kind, std::move(match));
    OneShot<std::optional<QVariant>> result = entry.result;
    // A location that matches nothing goes onto the root stack as a not found page.
    const bool toShell = entry.match.found() && entry.match.navigator() == NavigatorId::shell;
    pushEntry(std::move(entry), toShell);
    return awaitPage(std::move(result));
}

QCoro::Task<std::optional<QVariant>> Router::pushPage(PageSpec page, PushTarget target)
{
    if (page.source.isEmpty()) {
        logger().warning(QStringLiteral("a page without a route needs a source"));
        OneShot<std::optional<QVariant>> none;
        // Already completed, so the caller gets an empty result and does not wait for a page that
        // never opens.
        none.complete(std::nullopt);
        return awaitPage(std::move(none));
    }
    // It covers the topmost page and keeps its location, so the redirect and the tab stay as they are.
    const PageEntry& below = top();
    RouteMatch covered;
    // Copied before pushEntry, since growing a stack can invalidate the reference to the page
    // below.
    covered.location = below.match.location;
    covered.path = below.match.path;
    PageEntry entry = makeEntry(page.kind, std::move(covered));
    entry.source = std::move(page.source);
    entry.properties = std::move(page.properties);
    entry.label = std::move(page.name);
    OneShot<std::optional<QVariant>> result = entry.result;
    // Looks at the top of the root stack, not its front: with a sheet open over the shell, the new
    // page goes above the sheet and not into the shell beneath it.
    const bool shellShown = m_root.back().kind == PageKind::shell;
    pushEntry(std::move(entry), target == PushTarget::current && shellShown);
    return awaitPage(std::move(result));
}

void Router::pushEntry(PageEntry entry, bool toShell)
{
    // With the shell at the bottom of the root stack the page joins the shell's stack, even when
    // other root pages lie above.
    if (toShell && !m_root.empty() && m_root.front().kind == PageKind::shell) {
        m_shell.push_back(std::move(entry));
        emit changed();
        return;
    }
    if (toShell) {
        // The shell is not shown: it comes back with the page in it.
        m_shell = {std::move(entry)};
        // From [Login], pushing "/purchase" leaves a root of [Login, shell] with [Purchase]
        // inside.
        entry = makeEntry(PageKind::shell, {});
    }
    m_root.push_back(std::move(entry));
    // Taken after push_back, which may move the entries.
    const PageEntry* previous = m_root.size() > 1 ? &m_root[m_root.size() - 2] : nullptr;
    for (RouteObserver* o : m_observers)
        o->didPush(m_root.back(), previous);
    emit changed();
}

bool Router::canPop() const
{
    return m_root.size() > 1 || (m_root.back().kind == PageKind::shell && m_shell.size() > 1);
}

void Router::pop(std::optional<QVariant> value)
{
    // Refusing here keeps the last page, and with it the rule that m_root is never empty.
    if (!canPop())
        return;
    // The root page goes unless it is a shell with several pages inside. [shell, Add Profile]
    // loses the sheet; a lone shell holding [Settings, Order] loses only Order, further down.
    if (m_root.back().kind != PageKind::shell || m_shell.size() <= 1) {
        PageEntry popped = std::move(m_root.back());
        m_root.pop_back();
        // The shell page takes its stack with it; its one page is the one popped.
        std::vector<PageEntry> shellPages;
        if (popped.kind == PageKind::shell)
            shellPages = std::exchange(m_shell, {});
        for (RouteObserver* o : m_observers)
            o->didPop(popped, m_root.empty() ? nullptr : &m_root.back());
        emit changed();
        for (const PageEntry& e : shellPages)
            e.result.complete(value);
        popped.result.complete(std::move(value));
        return;
    }
    PageEntry popped = std::move(m_shell.back());
    m_shell.pop_back();
    emit changed();
    popped.result.complete(std::move(value));
}

void Router::refresh()
{
    // Pages without a route stand on the location of the page they cover.
    const PageEntry& routed = topRouted();
    const QString current = routed.match.location;
    RouteMatch match = resolve(current, routed.match.extra);
    // Navigates only if the redirect now leads elsewhere or the location starts or stops matching;
    // otherwise the stacks, pushed pages included, stay untouched.
    if (match.location != current || match.found() != routed.match.found())
        goResolved(std::move(match));
}

const PageEntry& Router::topRouted() const
{
    // Searches from the top down and looks into the shell stack at the point where the shell page
    // lies.
    for (auto it = m_root.rbegin(); it != m_root.rend(); ++it) {
        if (it->kind == PageKind::shell) {
            for (auto in = m_shell.rbegin(); in != m_shell.rend(); ++in)
                if (!in->routeless())
                    return *in;
        } else if (!it->routeless()) {
            return *it;
        }
    }
    return top();
}

const PageEntry& Router::top() const
{
    // Needs a root stack with at least one page. A shell page on top stands for the last page
    // inside it; the reference holds only until the stacks change.
    const PageEntry& rootTop = m_root.back();
    if (rootTop.kind == PageKind::shell && !m_shell.empty())
        return m_shell.back();
    return rootTop;
}

QString Router::location() const
{
    return top().match.location;
}

} // namespace zindle
