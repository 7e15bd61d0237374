#pragma once

#include "core/notification/toast_list.h"

#include <QPointer>
#include <QQmlComponent>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace zindle {

// The place toasts and dialogs show in: a full-window layer over the page. The root view's one
// (root: true) is the context the in-app notification controller uses.
class NotificationContext : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    // Qualified: the QML type registrar of Qt 6.4 does not resolve names inside the namespace.
    Q_PROPERTY(zindle::ToastList* toasts READ toasts CONSTANT)
    Q_PROPERTY(bool root READ isRoot WRITE setRoot NOTIFY rootChanged)
    Q_PROPERTY(QQmlComponent* alertDialog READ alertDialog WRITE setAlertDialog NOTIFY alertDialogChanged)
public:
    explicit NotificationContext(QQuickItem* parent = nullptr);
    ~NotificationContext() override;

    [[nodiscard]] ToastList* toasts() { return &m_toasts; }
    [[nodiscard]] bool isRoot() const { return m_root; }
    void setRoot(bool root);
    [[nodiscard]] QQmlComponent* alertDialog() const { return m_alertDialog; }
    void setAlertDialog(QQmlComponent* component);

    ToastHandle* showToast(const QString& message, NotificationType type, milliseconds duration);
    // Opens the message dialog; it deletes itself once closed. Null when it cannot be made.
    QObject* showAlert(const std::optional<QString>& title, const QString& message);
    // Opens a popup made from the QML file at url with the given properties, parented to this layer.
    QObject* openPopup(const QUrl& url, const QVariantMap& properties);

signals:
    void rootChanged();
    void alertDialogChanged();

protected:
    void componentComplete() override;

private:
    QObject* open(QQmlComponent& component, const QVariantMap& properties);
    void registerAsRoot();

    ToastList m_toasts;
    bool m_root = false;
    bool m_complete = false;
    QPointer<QQmlComponent> m_alertDialog;
};

// The root scaffold's key: its current context is where the app shows toasts and dialogs (none while the
// root view is not mounted), and the shell's frame with its drawer (none before it is built).
class RootScaffold
{
public:
    class StateKey
    {
    public:
        [[nodiscard]] NotificationContext* currentContext() const { return m_context; }
        void attach(NotificationContext* context) { m_context = context; }
        void detach(NotificationContext* context)
        {
            if (m_context == context)
                m_context = nullptr;
        }

        // The frame has the properties hasDrawer and drawerOpen and the methods openDrawer() and
        // closeDrawer().
        [[nodiscard]] QObject* scaffold() const { return m_scaffold; }
        void attachScaffold(QObject* scaffold) { m_scaffold = scaffold; }
        void detachScaffold(QObject* scaffold)
        {
            if (m_scaffold == scaffold)
                m_scaffold = nullptr;
        }
        [[nodiscard]] bool hasDrawer() const;
        [[nodiscard]] bool drawerOpen() const;
        // Nothing happens without a frame or a drawer; false then.
        bool openDrawer();
        bool closeDrawer();

    private:
        QPointer<NotificationContext> m_context;
        QPointer<QObject> m_scaffold;
    };

    static StateKey& stateKey();
    // True while the window is narrower than 600.
    [[nodiscard]] static bool canShowDrawer(qreal windowWidth) { return windowWidth < 600; }
};

} // namespace zindle
