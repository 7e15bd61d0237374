/*
 * Checks the router from location strings to visible pages, without a window. Locations are
 * matched against the application's own route table, and the matches become entries on two stacks:
 * a root stack, and a shell stack whose pages show through the root entry named "shell". A push
 * hands back a result that completes when its page leaves, so tests keep it, make the page leave
 * and only then await it. Observers, the redirect callback and the list model are checked on what
 * they report after such moves. Larger cases are data driven: a slot ending in _data fills the
 * rows and its namesake runs once for each row.
 */
#include "core/router/analytics_route_observer.h"
#include "core/router/page_stack_model.h"
#include "core/router/route_classes.h"
#include "core/router/route_table.h"
#include "core/router/router.h"
#include "fixtures/await.h"
#include "fixtures/fake_analytics.h"
#include "fixtures/log_capture.h"

#include <QSignalSpy>
#include <QtTest>

using namespace zindle;

// Lets Qt Test keep these enums in table columns, which hold their cells by metatype. The macro
// has to stand outside any namespace, hence the fully qualified names.
Q_DECLARE_METATYPE(zindle::NavigatorId)
Q_DECLARE_METATYPE(zindle::PageKind)

namespace {

// Flattens a stack into text, bottom page first, so one comparison checks both the pages and their
// order. The shell entry becomes the fixed word "shell"; other entries give their full location
// with the query, so an add sheet over the shell reads {"shell", "/add?url=x"}.
QStringList kinds(const std::vector<PageEntry>& stack)
{
    QStringList names;
    for (const PageEntry& e : stack)
        names << (e.kind == PageKind::shell ? QStringLiteral("shell") : e.match.location);
    return names;
}

// Records what the root navigator tells its observers.
struct RecordingObserver : RouteObserver
{
    // One line per notification in the order received, so tests can check the sequence as well as
    // the content. A page without a name leaves the text after the verb empty, which is why the
    // shell's removal reads "remove " with a trailing blank.
    QStringList calls;
    void didPush(const PageEntry& route, const PageEntry*) override { calls << "push " + route.name(); }
    void didPop(const PageEntry& route, const PageEntry* previous) override
    {
        // The previous page comes as a pointer and may be null, so it is tested before its name is
        // read.
        calls << "pop " + route.name() + " to " + (previous ? previous->name() : QStringLiteral("nothing"));
    }
    void didRemove(const PageEntry& route) override { calls << "remove " + route.name(); }
};

// Fills in the source alone and leaves the other fields of the spec at their defaults. An empty
// source is also passed through here, to test a push that is refused.
PageSpec pageOf(const QString& source)
{
    PageSpec page;
    page.source = source;
    return page;
}

} // namespace

// Qt Test finds the tests through the meta-object, so they must be private slots, and a _data slot
// must carry its test's exact name plus the suffix. Each test builds its own Router, so the order
// of the slots carries no navigation state from one test to the next.
class RouterTest : public QObject
{
    Q_OBJECT

private slots:
    void matchesLocations_data();
    void matchesLocations();
    void routeClassesRoundTrip_data();
    void routeClassesRoundTrip();
    void tabIndexOfPath_data();
    void tabIndexOfPath();
    void switchTabGoesToTheTab_data();
    void switchTabGoesToTheTab();
    void goBuildsBothStacks_data();
    void goBuildsBothStacks();
    void goKeepsThePagesBothStacksShare();
    void pushCompletesWithThePoppedValue();
    void pushCompletesEmptyWhenThePageLeavesOtherwise_data();
    void pushCompletesEmptyWhenThePageLeavesOtherwise();
    void pushOfAShellPageGoesOnTheShellStack();
    void popAndCanPopFollowTheTopPage();
    void pageViewsOnlyForNamedRootPages();
    void redirectsAreFollowedUpToFive();
    void aFailingRedirectLetsTheNavigationGoAhead();
    void unknownLocationShowsNotFound();
    void stackModelKeepsRowsOfKeptPages();
    void pageWithoutRouteCompletesLikeAnyPage_data();
    void pageWithoutRouteCompletesLikeAnyPage();
    void pageWithoutRouteGoesOnTheAskedNavigator();
    void pageWithoutRouteKeepsTheLocationForTheRedirect();
};

// Each row pairs a location with everything the match must report: name, decoded path parameters,
// decoded query, navigator and page kind. An empty name marks the rows where no route may match.
void RouterTest::matchesLocations_data()
{
    QTest::addColumn<QString>("location");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QVariantMap>("params");
    QTest::addColumn<QVariantMap>("query");
    QTest::addColumn<NavigatorId>("navigator");
    QTest::addColumn<PageKind>("kind");
    using enum NavigatorId;
    using K = PageKind;
    const QVariantMap none;
    QTest::newRow("/") << "/"
                       << "Home" << none << none << shell << K::noTransition;
    QTest::newRow("/add") << "/add"
                          << "Add Profile" << none << none << root << K::bottomSheetFixed;
    QTest::newRow("/add?url=") << "/add?url=https%3A%2F%2Fa.example%2Fs"
                               << "Add Profile" << none << QVariantMap{{"url", "https://a.example/s"}} << root
                               << K::bottomSheetFixed;
    QTest::newRow("add url with ? & =")
        << "/add?url=https%3A%2F%2Fa%2Fs%3Fx%3D1%26y%3D2"
        << "Add Profile" << none << QVariantMap{{"url", "https://a/s?x=1&y=2"}} << root
        << K::bottomSheetFixed;
    QTest::newRow("/profiles") << "/profiles"
                               << "Profiles" << none << none << root << K::bottomSheetDraggable;
    // "new" would also fit the :id pattern; the fixed segment has to win, with no id left in the
    // parameters.
    QTest::newRow("/profiles/new wins over :id")
        << "/profiles/new"
        << "New Profile" << none << none << root << K::fullScreenDialog;
    QTest::newRow("/profiles/:id") << "/profiles/42"
                                   << "Profile Details" << QVariantMap{{"id", "42"}} << none << root
                                   << K::fullScreenDialog;
    // An escaped slash belongs to the segment and does not divide it: a%2Fb%20c is one id, decoded
    // to "a/b c".
    QTest::newRow("id with / and blanks")
        << "/profiles/a%2Fb%20c"
        << "Profile Details" << QVariantMap{{"id", "a/b c"}} << none << root << K::fullScreenDialog;
    QTest::newRow("/quick-settings") << "/quick-settings"
                                     << "Quick Settings" << none << none << root << K::bottomSheetFixed;
    QTest::newRow("/purchase") << "/purchase"
                               << "Purchase" << none << none << shell << K::noTransition;
    QTest::newRow("/user-info") << "/user-info"
                                << "UserInfo" << none << none << shell << K::noTransition;
    QTest::newRow("/config-options") << "/config-options"
                                     << "Config Options" << none << none << shell << K::noTransition;
    QTest::newRow("/config-options?section=")
        << "/config-options?section=dns"
        << "Config Options" << none << QVariantMap{{"section", "dns"}} << shell << K::noTransition;
    QTest::newRow("/settings") << "/settings"
                               << "Settings" << none << none << shell << K::noTransition;
    QTest::newRow("/about") << "/about"
                            << "About" << none << none << shell << K::noTransition;
    QTest::newRow("/order") << "/order"
                            << "Order" << none << none << shell << K::standard;
    QTest::newRow("/login") << "/login"
                            << "Login" << none << none << root << K::standard;
    // A query key that has nothing to do with choosing the route is kept in the match and does not
    // stop it.
    QTest::newRow("/login?x=1") << "/login?x=1"
                                << "Login" << none << QVariantMap{{"x", "1"}} << root << K::standard;
    QTest::newRow("/register") << "/register"
                               << "Register" << none << none << root << K::standard;
    QTest::newRow("/forget-password") << "/forget-password"
                                      << "ForgetPassword" << none << none << root << K::standard;
    QTest::newRow("/proxies") << "/proxies"
                              << "Proxies" << none << none << root << K::standard;
    QTest::newRow("/rewards") << "/rewards"
                              << "Rewards" << none << none << root << K::standard;
    QTest::newRow("/notice") << "/notice"
                             << "Notice" << none << none << root << K::standard;
    QTest::newRow("/notice-list") << "/notice-list"
                                  << "NoticeList" << none << none << root << K::standard;
    // A location that matches nothing still yields a usable match: no name, the root navigator and
    // the notFound kind.
    QTest::newRow("unknown path") << "/nowhere"
                                  << "" << none << none << root << K::notFound;
    // The :id parameter needs at least one character, so an empty last segment matches neither the
    // details page nor the list.
    QTest::newRow("/profiles/ without id") << "/profiles/"
                                           << "" << none << none << root << K::notFound;
    QTest::newRow("a trailing slash is another path") << "/settings/"
                                                      << "" << none << none << root << K::notFound;
}

void RouterTest::matchesLocations()
{
    QFETCH(QString, location);
    const RouteMatch m = matchLocation(appRoutes(), location);
    QTEST(m.name(), "name");
    QTEST(m.params, "params");
    QTEST(m.query, "query");
    QTEST(m.navigator(), "navigator");
    QTEST(m.kind(), "kind");
    // Ties found() to the name: rows with a name must be found, and the rows with an empty one
    // must not.
    QCOMPARE(m.found(), !m.name().isEmpty());
}

// Locations are built by the route classes here rather than typed by hand, so escaping on the way
// out and decoding on the way in are tested against each other. The key column names the one
// parameter to look up; an empty key means that only the route name is compared.
void RouterTest::routeClassesRoundTrip_data()
{
    QTest::addColumn<QString>("location");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("value"); // invalid: the page gets no value

    QTest::newRow("add without url") << AddProfileRoute{}.location() << "Add Profile"
                                     << "url" << QVariant();
    // Values that break careless escaping: "&", "=" and "#" would end the value early, the literal
    // %2F must come back as %2F and not as "/", and "a+b c" must keep its plus and its blank
    // apart.
    for (const QString& url :
         {QStringLiteral("https://a.example/sub?token=a&b=c=d#frag"),
          QStringLiteral("vless://id@host:443?type=ws&path=%2F#名字 1"), QStringLiteral("a+b c")}) {
        QTest::addRow("add url %s", qPrintable(url))
            << AddProfileRoute{.url = url}.location() << "Add Profile"
            << "url" << QVariant(url);
    }
    // An empty url is different from no url. The key must be present with an empty text, and
    // QVariant(QString()) is valid, so the test expects to find it.
    QTest::newRow("add with an empty url") << AddProfileRoute{.url = QString()}.location() << "Add Profile"
                                           << "url" << QVariant(QString());
    // Ids that could be mistaken for something else: "%41?#&" must not turn into "A?#&", and "new
    // " with its trailing blank must reach the details page, not the fixed /profiles/new route.
    for (const QString& id :
         {QStringLiteral("abc"), QStringLiteral("a/b c"), QStringLiteral("%41?#&"), QStringLiteral("new ")}) {
        QTest::addRow("details id %s", qPrintable(id))
            << ProfileDetailsRoute{.id = id}.location() << "Profile Details"
            << "id" << QVariant(id);
    }
    QTest::newRow("options without section") << ConfigOptionsRoute{}.location() << "Config Options"
                                             << "section" << QVariant();
    QTest::newRow("options with section")
        << ConfigOptionsRoute{.section = QStringLiteral("dns & routing")}.location() << "Config Options"
        << "section" << QVariant("dns & routing");
    QTest::newRow("home") << HomeRoute::location() << "Home"
                          << "" << QVariant();
    QTest::newRow("profiles") << ProfilesOverviewRoute::location() << "Profiles"
                              << "" << QVariant();
    QTest::newRow("new profile") << NewProfileRoute::location() << "New Profile"
                                 << "" << QVariant();
    QTest::newRow("quick settings") << QuickSettingsRoute::location() << "Quick Settings"
                                    << "" << QVariant();
    QTest::newRow("purchase") << PurchaseRoute::location() << "Purchase"
                              << "" << QVariant();
    QTest::newRow("user info") << UserInfoRoute::location() << "UserInfo"
                               << "" << QVariant();
    QTest::newRow("settings") << SettingsRoute::location() << "Settings"
                              << "" << QVariant();
    QTest::newRow("about") << AboutRoute::location() << "About"
                           << "" << QVariant();
    QTest::newRow("order") << OrderRoute::location() << "Order"
                           << "" << QVariant();
    QTest::newRow("proxies") << ProxiesRoute::location() << "Proxies"
                             << "" << QVariant();
}

void RouterTest::routeClassesRoundTrip()
{
    QFETCH(QString, location);
    QFETCH(QString, key);
    QFETCH(QVariant, value);
    const RouteMatch m = matchLocation(appRoutes(), location);
    QTEST(m.name(), "name");
    if (key.isEmpty())
        return;
    // The value may travel in the path, like a profile id, or in the query, like url and section.
    // The path parameters are tried first and the query is the fallback.
    const QVariantMap all = m.params.contains(key) ? m.params : m.query;
    // Works in both directions: a row with an invalid value requires the key to be absent, not
    // merely empty.
    QCOMPARE(all.contains(key), value.isValid());
    if (value.isValid())
        QCOMPARE(all.value(key).toString(), value.toString());
    // One key only: the value's own "&" and "=" stay inside it.
    QVERIFY(m.query.size() <= 1);
}

// Index 0 serves both as the home tab and as the answer for a path that belongs to no tab, such as
// /order or /config-options. Paths below /settings still count as tab 3, while /purchase/x falls
// back to 0.
void RouterTest::tabIndexOfPath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("index");
    QTest::newRow("/") << "/" << 0;
    QTest::newRow("/purchase") << "/purchase" << 1;
    QTest::newRow("/user-info") << "/user-info" << 2;
    QTest::newRow("/settings") << "/settings" << 3;
    QTest::newRow("below /settings") << "/settings/language" << 3;
    QTest::newRow("/about") << "/about" << 4;
    QTest::newRow("/config-options") << "/config-options" << 0;
    QTest::newRow("/order") << "/order" << 0;
    QTest::newRow("/purchase/x is no tab") << "/purchase/x" << 0;
}

void RouterTest::tabIndexOfPath()
{
    QFETCH(QString, path);
    QTEST(getCurrentIndex(path), "index");
}

// The indexes 7 and -1 lie outside the five tabs and must lead home.
void RouterTest::switchTabGoesToTheTab_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("location");
    QTest::newRow("0") << 0 << "/";
    QTest::newRow("1") << 1 << "/purchase";
    QTest::newRow("2") << 2 << "/user-info";
    QTest::newRow("3") << 3 << "/settings";
    QTest::newRow("4") << 4 << "/about";
    QTest::newRow("7") << 7 << "/";
    QTest::newRow("-1") << -1 << "/";
}

void RouterTest::switchTabGoesToTheTab()
{
    QFETCH(int, index);
    // Starts on /order, which is not the target of any row, so even the rows that end on "/" show
    // that the switch really moved.
    Router router({}, QStringLiteral("/order"));
    switchTab(index, router);
    QTEST(router.location(), "location");
    // Maps the page reached back to its index. For 3 this gives /settings and 3 again; for 7 the
    // page is "/", so the expected index is 0.
    QCOMPARE(getCurrentIndex(router.top().match.path), index >= 0 && index <= 4 ? index : 0);
}

// Gives both stacks, bottom first, as they must be after a go. Sheets and dialogs are laid over
// the shell with home in it, while /proxies and an unknown path stand alone on the root stack and
// leave the shell stack empty.
void RouterTest::goBuildsBothStacks_data()
{
    QTest::addColumn<QString>("location");
    QTest::addColumn<QStringList>("root");
    QTest::addColumn<QStringList>("shell");
    QTest::newRow("tab") << "/settings" << QStringList{"shell"} << QStringList{"/settings"};
    QTest::newRow("order") << "/order" << QStringList{"shell"} << QStringList{"/order"};
    QTest::newRow("sheet over home") << "/add?url=x" << QStringList{"shell", "/add?url=x"}
                                     << QStringList{"/"};
    QTest::newRow("dialog over home")
        << "/profiles/7" << QStringList{"shell", "/profiles/7"} << QStringList{"/"};
    QTest::newRow("root page alone") << "/proxies" << QStringList{"/proxies"} << QStringList{};
    QTest::newRow("not found alone") << "/x/y" << QStringList{"/x/y"} << QStringList{};
}

void RouterTest::goBuildsBothStacks()
{
    QFETCH(QString, location);
    Router router;
    // Leaves home first. The sheet and dialog rows expect "/" in the shell, so they would fail if
    // go kept the page that was there before.
    router.go(QStringLiteral("/purchase"));
    router.go(location);
    QTEST(kinds(router.rootStack()), "root");
    QTEST(kinds(router.shellStack()), "shell");
    QCOMPARE(router.location(), location);
}

// An entry's key identifies it across navigations: while a go leaves a page in place its key
// stays, and a page that was gone and comes back gets a new one.
void RouterTest::goKeepsThePagesBothStacksShare()
{
    Router router;
    // The keys are copied as plain numbers before navigating, because the stacks they are read
    // from change with each go.
    const quint64 shellKey = router.rootStack()[0].key;
    const quint64 homeKey = router.shellStack()[0].key;
    router.go(QStringLiteral("/profiles"));
    router.go(QStringLiteral("/profiles/new"));
    QCOMPARE(router.rootStack()[0].key, shellKey);
    QCOMPARE(router.shellStack()[0].key, homeKey);
    // /login stands alone on the root stack, so this step drops the shell and the next one has to
    // create it anew.
    router.go(QStringLiteral("/login"));
    router.go(QStringLiteral("/"));
    QVERIFY(router.rootStack()[0].key != shellKey); // the shell was gone in between
}

void RouterTest::pushCompletesWithThePoppedValue()
{
    Router router;
    auto result = router.push(ProfileDetailsRoute{.id = QStringLiteral("p1")}.location());
    QCOMPARE(router.location(), QStringLiteral("/profiles/p1"));
    router.pop(QVariant(QStringLiteral("saved")));
    // Awaited only after the pop, since the result is completed by the page leaving. It is moved
    // in, so it can be awaited just once.
    const std::optional<QVariant> value = test::await(std::move(result));
    QVERIFY(value.has_value());
    QCOMPARE(value->toString(), QStringLiteral("saved"));
    QCOMPARE(router.location(), QStringLiteral("/"));
}

// In each row the page goes away without a value being handed over, so the awaited optional must
// be empty, while a pop with a value fills it.
void RouterTest::pushCompletesEmptyWhenThePageLeavesOtherwise_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("go") << "go";
    QTest::newRow("dismissed") << "dismiss";
    QTest::newRow("router gone") << "destroy";
    QTest::newRow("pushed over, then go") << "push-go";
}

void RouterTest::pushCompletesEmptyWhenThePageLeavesOtherwise()
{
    QFETCH(QString, how);
    // Held by pointer so that one row can destroy the router while a push is still pending; the
    // result outlives the router and must still complete.
    auto router = std::make_unique<Router>();
    auto result = router->push(QStringLiteral("/add"));
    if (how == u"go") {
        router->go(QStringLiteral("/settings"));
    } else if (how == u"dismiss") {
        router->pop();
    } else if (how == u"destroy") {
        router.reset();
    } else {
        // Here two pushes are pending, /proxies above /add, and a single go has to complete both
        // of them.
        auto over = router->push(QStringLiteral("/proxies"));
        router->go(QStringLiteral("/about"));
        QVERIFY(!test::await(std::move(over)).has_value());
    }
    QVERIFY(!test::await(std::move(result)).has_value());
}

// The route decides which stack a push lands on, not the page currently on top. The test covers
// both cases: a shell already on screen, and a shell that has to be brought back over a root page.
void RouterTest::pushOfAShellPageGoesOnTheShellStack()
{
    Router router;
    auto order = router.push(OrderRoute::location());
    QCOMPARE(kinds(router.rootStack()), (QStringList{"shell"}));
    QCOMPARE(kinds(router.shellStack()), (QStringList{"/", "/order"}));
    router.pop(42);
    QCOMPARE(test::await(std::move(order))->toInt(), 42);

    // Without the shell on screen, the shell comes back with the page in it.
    router.go(QStringLiteral("/login"));
    // The returning shell holds just the pushed page, with no home beneath it.
    auto purchase = PurchaseRoute::push(router);
    QCOMPARE(kinds(router.rootStack()), (QStringList{"/login", "shell"}));
    QCOMPARE(kinds(router.shellStack()), (QStringList{"/purchase"}));
    QCOMPARE(router.location(), QStringLiteral("/purchase"));
    // This removes the last page in the shell, so the shell entry must leave the root stack as
    // well; otherwise an empty shell would cover /login.
    router.pop(QStringLiteral("bought"));
    QCOMPARE(router.location(), QStringLiteral("/login"));
    QVERIFY(router.shellStack().empty());
    QCOMPARE(test::await(std::move(purchase))->toString(), QStringLiteral("bought"));
}

// Pop works on what is visible, not on what was pushed last. /order is pushed after the dialog but
// lies beneath it, so the first pop completes the dialog's result and the second one completes the
// order's.
void RouterTest::popAndCanPopFollowTheTopPage()
{
    Router router;
    QVERIFY(!router.canPop());
    router.pop(1); // nothing to pop: nothing happens
    QCOMPARE(router.location(), QStringLiteral("/"));
    auto details = router.push(QStringLiteral("/profiles/x"));
    auto order = router.push(QStringLiteral("/order")); // under the dialog, on the shell stack
    QVERIFY(router.canPop());
    QCOMPARE(router.location(), QStringLiteral("/profiles/x"));
    router.pop(QStringLiteral("first"));
    QCOMPARE(test::await(std::move(details))->toString(), QStringLiteral("first"));
    QCOMPARE(router.location(), QStringLiteral("/order"));
    router.pop(QStringLiteral("second"));
    QCOMPARE(test::await(std::move(order))->toString(), QStringLiteral("second"));
    QVERIFY(!router.canPop());
}

void RouterTest::pageViewsOnlyForNamedRootPages()
{
    test::FakeAnalytics analytics;
    AnalyticsRouteObserver observer;
    RecordingObserver recorder;
    // The router is given pointers to the observers. They are declared before it and are therefore
    // destroyed after it.
    Router router({}, QStringLiteral("/"), {&observer, &recorder});
    QVERIFY(analytics.pageViews().isEmpty()); // the shell has no name

    auto proxies = ProxiesRoute::push(router);
    // The pop uncovers the shell, which has no name, so "Proxies" remains the only page view.
    router.pop();
    QCOMPARE(analytics.pageViews(), QStringList{"Proxies"});

    switchTab(1, router);
    switchTab(3, router);
    auto order = router.push(QStringLiteral("/order")); // the shell navigator reports nothing
    router.pop();
    QCOMPARE(analytics.pageViews(), QStringList{"Proxies"});

    // Uncovering a named page reports it.
    auto profiles = ProfilesOverviewRoute::push(router);
    // Four views come from these steps: Profiles and New Profile as they are pushed, then Profiles
    // again when the pop uncovers it.
    auto created = NewProfileRoute::push(router);
    router.pop();
    QCOMPARE(analytics.pageViews(), (QStringList{"Proxies", "Profiles", "New Profile", "Profiles"}));

    // A go adds and removes pages: the added ones count as pushed, removals report nothing.
    analytics.events.clear();
    // The root stack holds the shell and Profiles at this point. Both are removed from the top
    // down before Login is added, which gives the three calls checked below.
    router.go(QStringLiteral("/login"));
    QCOMPARE(analytics.pageViews(), QStringList{"Login"});
    QCOMPARE(recorder.calls.mid(recorder.calls.size() - 3),
             (QStringList{"remove Profiles", "remove ", "push Login"}));

    // A failing analytics service disturbs nothing.
    analytics.fail = true;
    auto again = ProxiesRoute::push(router);
    QCOMPARE(router.location(), QStringLiteral("/proxies"));
}

void RouterTest::redirectsAreFollowedUpToFive()
{
    test::LogCapture log;
    // Counts how often the routers consult the redirect. It is captured by reference, while limit
    // is copied into the inner lambda because that lambda outlives the call to chain.
    int calls = 0;
    // Each location sends on to the next one: /r0 -> /r1 -> ...; /r<limit> stays.
    auto chain = [&calls](int limit) {
        return [&calls, limit](const RouteMatch& m) -> std::optional<QString> {
            ++calls;
            // Drops the leading "/r" and reads the rest as a number: "/r3" gives 3, and with a
            // limit of 5 the answer is "/r4".
            const int n = m.path.mid(2).toInt();
            if (m.path.startsWith(u"/r") && n < limit)
                return QStringLiteral("/r%1").arg(n + 1);
            return std::nullopt;
        };
    };
    std::vector<RouteDef> routes = appRoutes();
    // Gives /r0 to /r6 real routes, so a notFound page in this test can come only from the
    // redirect limit and not from an unknown path. The kind is left at its default, which the test
    // expects to be standard.
    for (int i = 0; i <= 6; ++i) {
        RouteDef extra;
        extra.name = QStringLiteral("R%1").arg(i);
        extra.path = QStringLiteral("/r%1").arg(i);
        routes.push_back(extra);
    }

    // The start location goes through the redirect too. Five hops lead from /r0 to /r5, and the
    // sixth call is the one that answers "stay", hence six calls.
    Router five(chain(5), QStringLiteral("/r0"), {}, routes);
    QCOMPARE(five.location(), QStringLiteral("/r5"));
    QCOMPARE(five.top().kind, PageKind::standard);
    QCOMPARE(calls, 6);

    log.clear();
    // One hop more is refused: the router shows the notFound page under the location first asked
    // for, /r0, not the last one reached, and logs the whole chain in a single line.
    Router six(chain(6), QStringLiteral("/r0"), {}, routes);
    QCOMPARE(six.top().kind, PageKind::notFound);
    QCOMPARE(six.location(), QStringLiteral("/r0"));
    const QStringList lines = log.lines();
    QCOMPARE(lines.size(), 1);
    QCOMPARE(lines[0],
             QStringLiteral("Router Error: too many redirects: [/r0 -> /r1 -> /r2 -> /r3 -> /r4 -> "
                            "/r5 -> /r6]"));
}

// An exception from the redirect counts as no redirect: the navigation ends at the requested
// location and the log gets a warning.
void RouterTest::aFailingRedirectLetsTheNavigationGoAhead()
{
    test::LogCapture log;
    Router router([](const RouteMatch&) -> std::optional<QString> { throw std::runtime_error("no store"); });
    // The add sheet's location carries a subscription URL with its token: the log names the path alone.
    const QString location
        = AddProfileRoute{.url = QStringLiteral("https://sub.example.com/s?token=T0K3N")}.location();
    router.go(location);
    QCOMPARE(router.location(), location);
    // The redirect also runs for the start location, so the line about /add is picked out instead
    // of counting the whole log.
    QVERIFY(log.lines().filter(QStringLiteral("Router Warning: redirect failed for [/add]")).size() == 1);
    QVERIFY(log.lines().filter(QStringLiteral("T0K3N")).isEmpty());
}

void RouterTest::unknownLocationShowsNotFound()
{
    test::FakeAnalytics analytics;
    test::LogCapture log;
    AnalyticsRouteObserver observer;
    Router router({}, QStringLiteral("/"), {&observer});
    // The page keeps the full location with its query, whereas the warning names the path alone.
    // Having no name, the page is also not counted as a page view.
    auto pushed = router.push(QStringLiteral("/missing?a=1"));
    QCOMPARE(router.top().kind, PageKind::notFound);
    QCOMPARE(router.location(), QStringLiteral("/missing?a=1"));
    QCOMPARE(log.lines(), QStringList{"Router Warning: no route matches [/missing]"});
    QVERIFY(analytics.pageViews().isEmpty());
    // Its home button goes to "/".
    router.go(HomeRoute::location());
    QCOMPARE(router.location(), QStringLiteral("/"));
    QVERIFY(!test::await(std::move(pushed)).has_value());
}

// The model is given the whole stack each time and must work out the difference itself, touching
// only the rows that changed. Views tie a page to its row, so replacing a kept row would rebuild
// its page.
void RouterTest::stackModelKeepsRowsOfKeptPages()
{
    Router router;
    PageStackModel model;
    model.update(router.rootStack());
    // The spies are set up after the first update, so the row inserted for the shell is not
    // counted.
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    auto sheet = router.push(QStringLiteral("/profiles"));
    model.update(router.rootStack());
    QCOMPARE(removed.count(), 0); // the shell's row stays, and with it its page
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(model.get(0).value("covered").toBool(), false); // a sheet lets the shell show
    // A full screen dialog hides both the sheet and the shell beneath it, so "covered" has to
    // change on rows that were already in the model.
    auto dialog = router.push(QStringLiteral("/profiles/new"));
    model.update(router.rootStack());
    QCOMPARE(model.get(0).value("covered").toBool(), true);
    QCOMPARE(model.get(1).value("covered").toBool(), true);
    QCOMPARE(model.get(2).value("kind").toString(), QStringLiteral("fullScreenDialog"));
    router.pop();
    model.update(router.rootStack());
    // The counts add up from the start of the test: this is the first removal, caused by the pop,
    // so neither earlier update removed a row.
    QCOMPARE(removed.count(), 1);
    QCOMPARE(model.get(1).value("routeName").toString(), QStringLiteral("Profiles"));
    QCOMPARE(model.get(1).value("covered").toBool(), false);
}

// The same ways of leaving as for a routed page, now for a page given by its source. The expected
// column holds the value that the result must deliver.
void RouterTest::pageWithoutRouteCompletesLikeAnyPage_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QVariant>("expected"); // invalid: completes with none
    QTest::newRow("popped with a value") << "pop" << QVariant(true);
    QTest::newRow("dismissed") << "dismiss" << QVariant();
    QTest::newRow("taken away by a go") << "go" << QVariant();
    QTest::newRow("router gone") << "destroy" << QVariant();
}

void RouterTest::pageWithoutRouteCompletesLikeAnyPage()
{
    QFETCH(QString, how);
    QFETCH(QVariant, expected);
    RecordingObserver observer;
    // Starts on /login so that a single named page lies underneath; the pop can then be reported
    // as going "to Login".
    auto router = std::make_unique<Router>(Router::Redirect{}, QStringLiteral("/login"),
                                           std::vector<RouteObserver*>{&observer});
    // Drops the calls made for the start page, so the next check sees the push alone.
    observer.calls.clear();
    auto result = router->pushPage({.source = QStringLiteral("qrc:/Page.qml"),
                                    .properties = {{"ticketId", 7}},
                                    .kind = PageKind::standard,
                                    .name = "TicketDetail"},
                                   PushTarget::root);
    QCOMPARE(observer.calls, (QStringList{"push TicketDetail"}));
    QCOMPARE(router->rootStack().size(), size_t(2));
    QVERIFY(router->top().routeless());
    QVERIFY(router->canPop());

    PageStackModel model;
    // The model shows such a page through the same roles as a routed one: its properties appear as
    // "params" and its given name as "routeName".
    model.update(router->rootStack());
    QCOMPARE(model.get(1).value("pageSource").toString(), QStringLiteral("qrc:/Page.qml"));
    QCOMPARE(model.get(1).value("params").toMap().value("ticketId").toInt(), 7);
    QCOMPARE(model.get(1).value("routeName").toString(), QStringLiteral("TicketDetail"));
    QCOMPARE(model.get(0).value("covered").toBool(), true);

    if (how == u"pop") {
        router->pop(true);
        QCOMPARE(observer.calls.last(), QStringLiteral("pop TicketDetail to Login"));
    } else if (how == u"dismiss") {
        // Observers see the same call as for a pop with a value; only the awaited result tells the
        // two apart.
        router->pop();
        QCOMPARE(observer.calls.last(), QStringLiteral("pop TicketDetail to Login"));
    } else if (how == u"go") {
        // Goes to the location already shown. The page without a route is still taken off, and
        // since its removal is the last call, Login was kept and not pushed again.
        router->go(QStringLiteral("/login"));
        QCOMPARE(observer.calls.last(), QStringLiteral("remove TicketDetail"));
        QCOMPARE(router->rootStack().size(), size_t(1));
    } else {
        router.reset();
    }
    const std::optional<QVariant> value = test::await(std::move(result));
    // An invalid expected value stands for an empty optional, not for an optional holding an
    // invalid QVariant.
    QCOMPARE(value.has_value(), expected.isValid());
    if (value)
        QCOMPARE(*value, expected);
}

void RouterTest::pageWithoutRouteGoesOnTheAskedNavigator()
{
    Router router;
    // On the root navigator it covers the shell.
    auto list = router.pushPage(pageOf(QStringLiteral("qrc:/List.qml")), PushTarget::root);
    QCOMPARE(router.rootStack().size(), size_t(2));
    QCOMPARE(router.shellStack().size(), size_t(1));
    // The current navigator of a root page is the root one.
    auto detail = router.pushPage(pageOf(QStringLiteral("qrc:/Detail.qml")));
    QCOMPARE(router.rootStack().size(), size_t(3));
    // The top page leaves first: the detail page takes 1 and the list beneath it takes 2.
    router.pop(1);
    router.pop(2);
    QCOMPARE(test::await(std::move(detail))->toInt(), 1);
    QCOMPARE(test::await(std::move(list))->toInt(), 2);

    // While the shell shows, the current navigator is the shell's, and it keeps the tab's location.
    router.go(QStringLiteral("/"));
    auto inShell = router.pushPage(pageOf(QStringLiteral("qrc:/Detail.qml")));
    QCOMPARE(router.rootStack().size(), size_t(1));
    QCOMPARE(router.shellStack().size(), size_t(2));
    // A page without a route has no location of its own, so the router goes on reporting the one
    // below it.
    QCOMPARE(router.location(), QStringLiteral("/"));
    router.pop();
    QVERIFY(!test::await(std::move(inShell)).has_value());

    // Without a source nothing is pushed.
    auto nothing = router.pushPage(pageOf(QString()));
    QCOMPARE(router.shellStack().size(), size_t(1));
    QVERIFY(!test::await(std::move(nothing)).has_value());
}

// Refreshing asks the redirect again about the current location. A page without a route does not
// change that location, so it stays as long as the redirect has no objection and goes when the
// location beneath it is sent elsewhere.
void RouterTest::pageWithoutRouteKeepsTheLocationForTheRedirect()
{
    bool signedIn = true;
    // The flag is captured by reference, so the same router notices the later sign-out. /login
    // itself is exempt, as it would otherwise redirect to itself until the limit is reached.
    Router router([&](const RouteMatch& m) -> std::optional<QString> {
        if (!signedIn && m.location != u"/login")
            return QStringLiteral("/login");
        return std::nullopt;
    });
    auto page = router.pushPage(pageOf(QStringLiteral("qrc:/List.qml")), PushTarget::root);
    // Refreshing with nothing changed keeps the page.
    router.refresh();
    QCOMPARE(router.rootStack().size(), size_t(2));
    QCOMPARE(router.location(), QStringLiteral("/"));
    // Signing out takes it away with the shell.
    signedIn = false;
    // "/" is now sent to /login, which stands alone on the root stack. The shell and the page
    // above it both leave, and the pending push completes empty.
    router.refresh();
    QCOMPARE(router.location(), QStringLiteral("/login"));
    QVERIFY(!test::await(std::move(page)).has_value());
}

// Runs the tests with a QCoreApplication, so an event loop exists but no display is needed. The
// moc output is included below because the Q_OBJECT class is defined in a source file, not in a
// header.
QTEST_GUILESS_MAIN(RouterTest)
#include "router_test.moc"
