#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <vector>

class QQmlEngine;
class QJSEngine;

namespace zindle {

// What the shell's blocks need of the router: the current location, its tab (getCurrentIndex), whether the
// page can be popped, switchTab and pop. The navigator is any object with the properties `location`,
// `currentIndex` and `canPop` and the methods `switchTab(int)` and `pop(QVariant)` (the app's router);
// without one the location is "/" and nothing navigates.
class ShellNavigation : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QObject* navigator READ navigator WRITE setNavigator NOTIFY navigatorChanged)
    Q_PROPERTY(QString location READ location NOTIFY changed)
    Q_PROPERTY(int currentIndex READ currentIndex NOTIFY changed)
    Q_PROPERTY(bool canPop READ canPop NOTIFY changed)
public:
    // The one instance, for the life of the process.
    static ShellNavigation& instance();
    static ShellNavigation* create(QQmlEngine*, QJSEngine*);

    [[nodiscard]] QObject* navigator() const { return m_navigator; }
    void setNavigator(QObject* navigator);
    [[nodiscard]] QString location() const;
    [[nodiscard]] int currentIndex() const;
    [[nodiscard]] bool canPop() const;

    Q_INVOKABLE void switchTab(int index);
    Q_INVOKABLE void pop();

signals:
    void navigatorChanged();
    void changed();

private:
    ShellNavigation() = default;
    QPointer<QObject> m_navigator;
    std::vector<QMetaObject::Connection> m_connections;
};

} // namespace zindle
