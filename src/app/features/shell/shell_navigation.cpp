/*
 * Connects the shell to a navigator known only by its property and method names. The getters ask
 * the navigator on each call, so no value is cached here, and its property notifications are
 * relayed as changed(). Commands are invoked by name and log a warning when nothing takes them.
 */
#include "features/shell/shell_navigation.h"

#include "core/logger/logger.h"

#include <QMetaProperty>
#include <QQmlEngine>
#include <QVariant>

namespace zindle {

ShellNavigation& ShellNavigation::instance()
{
    static auto* navigation = new ShellNavigation;
    return *navigation;
}

ShellNavigation* ShellNavigation::create(QQmlEngine*, QJSEngine*)
{
    QQmlEngine::setObjectOwnership(&instance(), QQmlEngine::CppOwnership);
    return &instance();
}

void ShellNavigation::setNavigator(QObject* navigator)
{
    if (m_navigator == navigator)
        return;
    // Without this a replaced navigator would still trigger changed() for values that are no
    // longer read from it.
    for (auto& c : m_connections)
        disconnect(c);
    m_connections.clear();
    m_navigator = navigator;
    if (navigator) {
        const QMetaObject* meta = navigator->metaObject();
        const QMetaMethod changedSignal = metaObject()->method(metaObject()->indexOfSignal("changed()"));
        for (const char* name : {"location", "currentIndex", "canPop"}) {
            const int i = meta->indexOfProperty(name);
            if (i >= 0 && meta->property(i).hasNotifySignal())
                m_connections.push_back(
                    connect(navigator, meta->property(i).notifySignal(), this, changedSignal));
        }
        // QPointer is cleared before destroyed is emitted, so bindings that read again on this
        // signal get the fallback values.
        m_connections.push_back(connect(navigator, &QObject::destroyed, this, &ShellNavigation::changed));
    }
    emit navigatorChanged();
    emit changed();
}

QString ShellNavigation::location() const
{
    return m_navigator ? m_navigator->property("location").toString() : QStringLiteral("/");
}

int ShellNavigation::currentIndex() const
{
    return m_navigator ? m_navigator->property("currentIndex").toInt() : 0;
}

bool ShellNavigation::canPop() const
{
    return m_navigator && m_navigator->property("canPop").toBool();
}

void ShellNavigation::switchTab(int index)
{
    // invokeMethod returns false when no method matches the name and argument types, so a
    // navigator lacking switchTab(int) also ends in this warning.
    if (!m_navigator || !QMetaObject::invokeMethod(m_navigator, "switchTab", Q_ARG(int, index)))
        Logger::get(QStringLiteral("ShellNavigation"))
            .warning(QStringLiteral("no navigator for tab [%1]").arg(index));
}

void ShellNavigation::pop()
{
    // The argument must be a QVariant to match pop(QVariant); an empty one means no result.
    if (!m_navigator || !QMetaObject::invokeMethod(m_navigator, "pop", Q_ARG(QVariant, QVariant())))
        Logger::get(QStringLiteral("ShellNavigation")).warning(QStringLiteral("no navigator to pop"));
}

} // namespace zindle
