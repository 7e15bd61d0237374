#pragma once

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace zindle {

// RootScaffold::stateKey for QML: the frame mounts itself here; pages read whether it has a drawer and open
// it. One instance for the life of the process.
class RootScaffoldKey : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool hasDrawer READ hasDrawer NOTIFY changed)
    Q_PROPERTY(bool drawerOpen READ drawerOpen NOTIFY changed)
public:
    static RootScaffoldKey& instance();
    static RootScaffoldKey* create(QQmlEngine*, QJSEngine*);

    [[nodiscard]] bool hasDrawer() const;
    [[nodiscard]] bool drawerOpen() const;
    Q_INVOKABLE static bool canShowDrawer(qreal windowWidth);

    Q_INVOKABLE void mount(QObject* scaffold);
    Q_INVOKABLE void unmount(QObject* scaffold);
    Q_INVOKABLE bool openDrawer();
    Q_INVOKABLE bool closeDrawer();

signals:
    void changed();

private:
    RootScaffoldKey() = default;
    QPointer<QObject> m_watched;
};

} // namespace zindle
