#include "features/app/router/app_router.h"

#include "core/async/task_helpers.h"
#include "core/router/root_navigator_key.h"
#include "core/router/route_classes.h"
#include "features/app/router/router_provider.h"
#include "features/app/router/sign_in_decided_provider.h"

namespace zindle {

namespace {
std::optional<QString> present(const QString& text)
{
    return text.isEmpty() ? std::nullopt : std::optional(text);
}
} // namespace

AppRouter::AppRouter(QObject* parent)
    : ViewModel(parent)
{
    setUp();
}

AppRouter::AppRouter(ProviderContainer& container, QObject* parent)
    : ViewModel(container, parent)
{
    setUp();
}

void AppRouter::setUp()
{
    // No router, and so no first navigation, while the start-up sign-in decision is under way: the redirect
    // would read a sign-in state that is not decided yet.
    listen(
        signInDecidedProvider,
        [this](bool decided) {
            if (decided && !m_following)
                followRouter();
        },
        true);
}

void AppRouter::followRouter()
{
    m_following = true;
    listen(
        routerProvider,
        [this](const std::shared_ptr<Router>& router) {
            if (m_router)
                disconnect(m_router.get(), nullptr, this, nullptr);
            m_router = router;
            connect(m_router.get(), &Router::changed, this, &AppRouter::sync);
            // A router made while the decision ran (a shortcut, a link) went where the state then said.
            m_router->refresh();
            sync();
        },
        true);
}

void AppRouter::sync()
{
    // The shell's pages first: a shell page made by the root's update finds them in place.
    m_shell.update(m_router->shellStack());
    m_root.update(m_router->rootStack());
    emit changed();
}

QString AppRouter::location() const
{
    return m_router ? m_router->location() : QString();
}

bool AppRouter::canPop() const
{
    return m_router && m_router->canPop();
}

int AppRouter::currentIndex() const
{
    return m_router ? getCurrentIndex(m_router->top().match.path) : 0;
}

QString AppRouter::topKind() const
{
    return m_router ? pageKindName(m_router->rootStack().back().kind) : QString();
}

void AppRouter::go(const QString& location, const QVariant& extra)
{
    if (m_router)
        m_router->go(location, extra);
}

void AppRouter::push(const QString& location, const QVariant& extra)
{
    if (m_router)
        detached(m_router->push(location, extra));
}

void AppRouter::pushPage(const QString& source, const QVariantMap& properties, const QString& kind,
                         bool onRoot)
{
    if (!m_router)
        return;
    PageSpec page;
    page.source = source;
    page.properties = properties;
    for (PageKind k : {PageKind::noTransition, PageKind::fullScreenDialog, PageKind::bottomSheetFixed,
                       PageKind::bottomSheetDraggable})
        if (pageKindName(k) == kind)
            page.kind = k;
    detached(m_router->pushPage(std::move(page), onRoot ? PushTarget::root : PushTarget::current));
}

void AppRouter::pop(const QVariant& value)
{
    // pop(undefined) from a back control leaves without a value, as a dismissal does.
    if (m_router)
        m_router->pop(value.isValid() ? std::optional(value) : std::nullopt);
}

void AppRouter::dismiss()
{
    if (m_router)
        m_router->pop();
}

void AppRouter::switchTab(int index)
{
    if (m_router)
        zindle::switchTab(index, *m_router);
}

void AppRouter::attachRootNavigator(QQuickItem* view)
{
    rootNavigatorKey().attach(view);
}

void AppRouter::detachRootNavigator(QQuickItem* view)
{
    rootNavigatorKey().detach(view);
}

QString AppRouter::addProfileLocation(const QString& url)
{
    return AddProfileRoute{.url = present(url)}.location();
}

QString AppRouter::profileDetailsLocation(const QString& id)
{
    return ProfileDetailsRoute{.id = id}.location();
}

QString AppRouter::configOptionsLocation(const QString& section)
{
    return ConfigOptionsRoute{.section = present(section)}.location();
}

} // namespace zindle
