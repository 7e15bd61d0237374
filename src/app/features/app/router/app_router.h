#pragma once

#include "core/router/page_stack_model.h"
#include "core/router/router.h"
#include "core/viewmodel/view_model.h"

#include <QObject>
#include <QQuickItem>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <memory>

namespace zindle {

// The router for QML: both page stacks, the current location and tab, and the navigation operations with
// the route classes' locations. Holds the router of routerProvider while it lives, from the end of the
// start-up sign-in decision on (before, both stacks are empty and the operations do nothing).
class AppRouter : public zindle::ViewModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(zindle::PageStackModel* rootPages READ rootPages CONSTANT)
    Q_PROPERTY(zindle::PageStackModel* shellPages READ shellPages CONSTANT)
    Q_PROPERTY(QString location READ location NOTIFY changed)
    Q_PROPERTY(bool canPop READ canPop NOTIFY changed)
    Q_PROPERTY(int currentIndex READ currentIndex NOTIFY changed)
    // The kind of the root navigator's top page (a PageKind name).
    Q_PROPERTY(QString topKind READ topKind NOTIFY changed)
public:
    explicit AppRouter(QObject* parent = nullptr);
    explicit AppRouter(ProviderContainer& container, QObject* parent = nullptr);

    [[nodiscard]] PageStackModel* rootPages() { return &m_root; }
    [[nodiscard]] PageStackModel* shellPages() { return &m_shell; }
    [[nodiscard]] QString location() const;
    [[nodiscard]] bool canPop() const;
    [[nodiscard]] int currentIndex() const;
    [[nodiscard]] QString topKind() const;
    [[nodiscard]] Router* router() const { return m_router.get(); }

    Q_INVOKABLE void go(const QString& location, const QVariant& extra = {});
    // The page's result is not awaited from QML.
    Q_INVOKABLE void push(const QString& location, const QVariant& extra = {});
    // Pushes a page without a route: its QML source, the values of its properties, its kind (a PageKind
    // name; "standard" when empty or unknown) and whether it goes on the root navigator or on the current
    // one. Not awaited from QML; C++ flows await Router::pushPage.
    Q_INVOKABLE void pushPage(const QString& source, const QVariantMap& properties = {},
                              const QString& kind = {}, bool onRoot = false);
    // An undefined value pops without one.
    Q_INVOKABLE void pop(const QVariant& value);
    // The top page leaves without a value (a barrier tap, Escape, a close button).
    Q_INVOKABLE void dismiss();
    Q_INVOKABLE void switchTab(int index);

    // The root navigator's view comes and goes with it (rootNavigatorKey).
    Q_INVOKABLE static void attachRootNavigator(QQuickItem* view);
    Q_INVOKABLE static void detachRootNavigator(QQuickItem* view);

    Q_INVOKABLE static QString addProfileLocation(const QString& url);
    Q_INVOKABLE static QString profileDetailsLocation(const QString& id);
    Q_INVOKABLE static QString configOptionsLocation(const QString& section);

signals:
    void changed();

private:
    void setUp();
    void followRouter();
    void sync();

    std::shared_ptr<Router> m_router;
    PageStackModel m_root;
    PageStackModel m_shell;
    bool m_following = false;
};

} // namespace zindle
