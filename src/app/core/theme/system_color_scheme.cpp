/*
 * Keeps one dark flag in step with the desktop portal over the session bus. The constructor
 * subscribes to setting changes and then asks for the current value; the reply and later signals
 * both pass through unwrap into applyPortalValue, which alone writes the flag. Without a session
 * bus, or when the read fails, the flag keeps its default of light.
 */
#include "core/theme/system_color_scheme.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace zindle {

namespace {

const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
const QString path = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settings = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearance = QStringLiteral("org.freedesktop.appearance");
const QString colorScheme = QStringLiteral("color-scheme");

// The portal wraps the value in one or two variants depending on its version.
uint unwrap(QVariant v)
{
    for (int i = 0; i < 3 && v.canConvert<QDBusVariant>() && v.userType() == qMetaTypeId<QDBusVariant>(); ++i)
        v = v.value<QDBusVariant>().variant();
    // A value Qt has not demarshalled arrives as a QDBusArgument, so the variant inside has to be
    // streamed out by hand.
    if (v.userType() == qMetaTypeId<QDBusArgument>()) {
        QDBusVariant inner;
        v.value<QDBusArgument>() >> inner;
        v = inner.variant();
    }
    // Anything that does not convert to a number becomes 0 here, which counts as light.
    return v.toUInt();
}

} // namespace

SystemColorScheme::SystemColorScheme(QObject* parent)
    : QObject(parent)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    // Subscribing before the read leaves no gap in which a change could go unnoticed.
    bus.connect(service, path, settings, QStringLiteral("SettingChanged"), this,
                SLOT(onSettingChanged(QString, QString, QDBusVariant)));
    QDBusMessage read = QDBusMessage::createMethodCall(service, path, settings, QStringLiteral("Read"));
    read << appearance << colorScheme;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(read, 2000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        QDBusPendingReply<QVariant> reply = *w;
        if (!reply.isError())
            applyPortalValue(unwrap(reply.value()));
    });
}

void SystemColorScheme::applyPortalValue(uint value)
{
    // Only 1 means dark, so a move from 2 to 0 leaves the flag as it is and emits nothing.
    const bool dark = value == 1;
    if (dark == m_dark)
        return;
    m_dark = dark;
    emit darkChanged();
}

void SystemColorScheme::onSettingChanged(const QString& ns, const QString& key, const QDBusVariant& value)
{
    if (ns == appearance && key == colorScheme)
        applyPortalValue(unwrap(value.variant()));
}

} // namespace zindle
