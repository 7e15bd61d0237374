/*
 * Exposes the process-wide drawer state to QML: reads and drawer commands forward to
 * RootScaffold::stateKey(), while mount and unmount decide which scaffold object that state
 * follows. The mounted object's property notifications are relayed as changed(), so QML bindings
 * read again through the getters.
 */
#include "features/shell/root_scaffold_key.h"

#include "core/notification/notification_context.h"

#include <QMetaProperty>
#include <QQmlEngine>

namespace zindle {

RootScaffoldKey& RootScaffoldKey::instance()
{
    static auto* key = new RootScaffoldKey;
    return *key;
}

RootScaffoldKey* RootScaffoldKey::create(QQmlEngine*, QJSEngine*)
{
    // The QML engine would otherwise delete the singleton it got from create, although C++ callers
    // share the same object.
    QQmlEngine::setObjectOwnership(&instance(), QQmlEngine::CppOwnership);
    return &instance();
}

bool RootScaffoldKey::hasDrawer() const
{
    return RootScaffold::stateKey().hasDrawer();
}

bool RootScaffoldKey::drawerOpen() const
{
    return RootScaffold::stateKey().drawerOpen();
}

bool RootScaffoldKey::canShowDrawer(qreal windowWidth)
{
    return RootScaffold::canShowDrawer(windowWidth);
}

void RootScaffoldKey::mount(QObject* scaffold)
{
    // A new frame can mount before the old one unmounts; the old links go first, or both would
    // fire changed().
    if (m_watched)
        disconnect(m_watched, nullptr, this, nullptr);
    m_watched = scaffold;
    RootScaffold::stateKey().attachScaffold(scaffold);
    if (scaffold) {
        const QMetaObject* meta = scaffold->metaObject();
        // The notify signals are found by name at run time, so changed() is needed as a
        // QMetaMethod too.
        const QMetaMethod changedSignal = metaObject()->method(metaObject()->indexOfSignal("changed()"));
        for (const char* name : {"hasDrawer", "drawerOpen"}) {
            const int i = meta->indexOfProperty(name);
            if (i >= 0 && meta->property(i).hasNotifySignal())
                connect(scaffold, meta->property(i).notifySignal(), this, changedSignal);
        }
        connect(scaffold, &QObject::destroyed, this, &RootScaffoldKey::changed);
    }
    emit changed();
}

void RootScaffoldKey::unmount(QObject* scaffold)
{
    // A late unmount from a replaced frame must not detach its successor.
    if (RootScaffold::stateKey().scaffold() != scaffold)
        return;
    if (m_watched)
        disconnect(m_watched, nullptr, this, nullptr);
    m_watched = nullptr;
    RootScaffold::stateKey().detachScaffold(scaffold);
    emit changed();
}

bool RootScaffoldKey::openDrawer()
{
    return RootScaffold::stateKey().openDrawer();
}

bool RootScaffoldKey::closeDrawer()
{
    return RootScaffold::stateKey().closeDrawer();
}

} // namespace zindle
