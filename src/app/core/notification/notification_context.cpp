/*
 * Implements the layer that holds toasts and opens dialogs, and the shared key through which other
 * code finds the root layer and the drawer's frame. Toasts go straight to m_toasts, while
 * showAlert() and openPopup() both end in open(), which creates, parents and opens the popup. A
 * layer with root set registers with the key once QML has completed it, and leaves it on
 * destruction.
 */
#include "core/notification/notification_context.h"

#include <QQmlContext>
#include <QQmlEngine>

namespace zindle {

RootScaffold::StateKey& RootScaffold::stateKey()
{
    static StateKey key;
    return key;
}

NotificationContext::NotificationContext(QQuickItem* parent)
    : QQuickItem(parent)
    , m_toasts(this)
{ }

NotificationContext::~NotificationContext()
{
    // detach() compares pointers, so a layer that is not the current context leaves the
    // registration alone.
    RootScaffold::stateKey().detach(this);
}

void NotificationContext::setRoot(bool root)
{
    if (m_root == root)
        return;
    m_root = root;
    // While QML is still creating the item, registration waits for componentComplete().
    if (m_complete)
        registerAsRoot();
    emit rootChanged();
}

void NotificationContext::setAlertDialog(QQmlComponent* component)
{
    if (m_alertDialog == component)
        return;
    m_alertDialog = component;
    emit alertDialogChanged();
}

void NotificationContext::componentComplete()
{
    QQuickItem::componentComplete();
    m_complete = true;
    registerAsRoot();
}

void NotificationContext::registerAsRoot()
{
    if (m_root)
        RootScaffold::stateKey().attach(this);
    else
        RootScaffold::stateKey().detach(this);
}

ToastHandle* NotificationContext::showToast(const QString& message, NotificationType type,
                                            milliseconds duration)
{
    return m_toasts.add(message, type, duration);
}

QObject* NotificationContext::showAlert(const std::optional<QString>& title, const QString& message)
{
    if (!m_alertDialog)
        return nullptr;
    return open(*m_alertDialog,
                {{QStringLiteral("title"), title.value_or(QString())}, {QStringLiteral("message"), message}});
}

QObject* NotificationContext::openPopup(const QUrl& url, const QVariantMap& properties)
{
    QQmlEngine* engine = qmlEngine(this);
    if (!engine)
        return nullptr;
    // Must be ready at once: with a URL that loads asynchronously, open() could not create the
    // object and would return null.
    QQmlComponent component(engine, url);
    return open(component, properties);
}

QObject* NotificationContext::open(QQmlComponent& component, const QVariantMap& properties)
{
    QVariantMap withParent = properties;
    // This is the visual parent; insert() replaces any "parent" the caller passed in.
    withParent.insert(QStringLiteral("parent"), QVariant::fromValue(static_cast<QQuickItem*>(this)));
    QQmlContext* context = qmlContext(this);
    QObject* popup = component.createWithInitialProperties(withParent, context);
    if (!popup) {
        qWarning().noquote() << component.errorString();
        return nullptr;
    }
    // Keeps the QML engine from collecting the popup; the QObject parent set next ties its life to
    // this layer.
    QQmlEngine::setObjectOwnership(popup, QQmlEngine::CppOwnership);
    popup->setParent(this);
    // Popups delete themselves once closed.
    QObject::connect(popup, SIGNAL(closed()), popup, SLOT(deleteLater()));
    // Called by name, since the popup's C++ type is not known here.
    QMetaObject::invokeMethod(popup, "open");
    return popup;
}

bool RootScaffold::StateKey::hasDrawer() const
{
    // m_scaffold turns null when the frame is destroyed, and a missing property gives an invalid
    // QVariant, which reads as false.
    return m_scaffold && m_scaffold->property("hasDrawer").toBool();
}

bool RootScaffold::StateKey::drawerOpen() const
{
    return m_scaffold && m_scaffold->property("drawerOpen").toBool();
}

bool RootScaffold::StateKey::openDrawer()
{
    return hasDrawer() && QMetaObject::invokeMethod(m_scaffold, "openDrawer");
}

bool RootScaffold::StateKey::closeDrawer()
{
    // An already closed drawer gives false too, without a call to the frame.
    return hasDrawer() && drawerOpen() && QMetaObject::invokeMethod(m_scaffold, "closeDrawer");
}

} // namespace zindle
