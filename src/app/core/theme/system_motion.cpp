/*
 * Follows the desktop's animation setting through the portal and exposes its inverse as the
 * reduce-motion flag. An asynchronous read supplies the starting value and the change signal
 * supplies later ones, both accepted only when they unwrap to a real bool. The flag changes in
 * applyAnimationsEnabled alone, which notifies just when the value differs.
 */
#include "core/theme/system_motion.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace zindle {

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString portalSettings = QStringLiteral("org.freedesktop.portal.Settings");
const QString gnomeInterface = QStringLiteral("org.gnome.desktop.interface");
const QString enableAnimations = QStringLiteral("enable-animations");

// The portal wraps the value in one or two variants depending on its version.
QVariant unwrapPortalValue(QVariant v)
{
    // Peels at most three nested variants, which bounds the loop whatever the reply holds.
    for (int i = 0; i < 3 && v.userType() == qMetaTypeId<QDBusVariant>(); ++i)
        v = v.value<QDBusVariant>().variant();
    if (v.userType() == qMetaTypeId<QDBusArgument>()) {
        QDBusVariant inner;
        v.value<QDBusArgument>() >> inner;
        v = inner.variant();
    }
    return v;
}

} // namespace

SystemMotion::SystemMotion(QObject* parent)
    : QObject(parent)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    // The slot is matched by its signature text at run time, so a change to onSettingChanged's
    // parameters must be repeated here or the signal no longer arrives.
    bus.connect(portalService, portalPath, portalSettings, QStringLiteral("SettingChanged"), this,
                SLOT(onSettingChanged(QString, QString, QDBusVariant)));
    QDBusMessage read
        = QDBusMessage::createMethodCall(portalService, portalPath, portalSettings, QStringLiteral("Read"));
    read << gnomeInterface << enableAnimations;
    // The call does not block the GUI thread and gives up after 2000 ms; as a child of this
    // object, the watcher also goes away with it.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(read, 2000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        QDBusPendingReply<QVariant> reply = *w;
        if (reply.isError())
            return;
        const QVariant value = unwrapPortalValue(reply.value());
        // Converting another type with toBool could yield false and switch animations off, so such
        // a reply is ignored instead.
        if (value.userType() == QMetaType::Bool)
            applyAnimationsEnabled(value.toBool());
    });
}

void SystemMotion::applyAnimationsEnabled(bool enabled)
{
    // The two flags are opposites: with m_reduce false, enabled true returns here, while enabled
    // false goes on to set m_reduce and emit.
    if (!enabled == m_reduce)
        return;
    m_reduce = !enabled;
    emit reduceMotionChanged();
}

void SystemMotion::onSettingChanged(const QString& ns, const QString& key, const QDBusVariant& value)
{
    const QVariant v = unwrapPortalValue(value.variant());
    if (ns == gnomeInterface && key == enableAnimations && v.userType() == QMetaType::Bool)
        applyAnimationsEnabled(v.toBool());
}

} // namespace zindle
