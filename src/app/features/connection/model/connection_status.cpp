/*
 * Translates the core's status into the connection status the app works with, and renders it as
 * text. The three running states map one to one; a stopped core becomes disconnected, with a
 * failure chosen by its alert. The text methods test the states in the same order and treat what
 * remains as disconnected.
 */
#include "features/connection/model/connection_status.h"

#include "core/localization/text_lookup.h"

namespace zindle {

ConnectionStatus ConnectionStatus::fromCore(const SingboxStatus& status)
{
    if (status.is<SingboxStarting>())
        return connecting();
    if (status.is<SingboxStarted>())
        return connected();
    if (status.is<SingboxStopping>())
        return disconnecting();
    // The dereference relies on stopped being the only kind left after the three checks; a new
    // kind of status must be handled above.
    const SingboxStopped& stopped = *status.asStopped();
    // Without an alert the stop counts as an ordinary one, and a message that came with it is not
    // passed on.
    if (!stopped.alert)
        return disconnected();
    switch (*stopped.alert) {
    case SingboxAlert::emptyConfiguration:
        return disconnected(ConnectionFailure(InvalidConfig(stopped.message)));
    case SingboxAlert::requestNotificationPermission:
        return disconnected(ConnectionFailure(MissingNotificationPermission(stopped.message)));
    case SingboxAlert::requestVPNPermission:
        return disconnected(ConnectionFailure(MissingVpnPermission(stopped.message)));
    case SingboxAlert::startCommandServer:
    case SingboxAlert::createService:
    case SingboxAlert::startService:
        // Without a text there is nothing to wrap in a CoreStepError, so the failure carries no
        // error. With one, createService is titled as CoreStep::create, while startCommandServer
        // and startService share CoreStep::start.
        if (!stopped.message)
            return disconnected(ConnectionFailure::unexpected());
        return disconnected(ConnectionFailure(UnexpectedConnectionFailure::fromCoreText(
            *stopped.message,
            *stopped.alert == SingboxAlert::createService ? CoreStep::create : CoreStep::start)));
    }
    return disconnected();
}

const ConnectionFailure* ConnectionStatus::failure() const
{
    const auto* d = std::get_if<Disconnected>(&m_value);
    // The pointer leads into this status, so it is valid only as long as the status lives
    // unchanged.
    return d && d->connectionFailure ? &*d->connectionFailure : nullptr;
}

QString ConnectionStatus::toString() const
{
    if (is<Connecting>())
        return QStringLiteral("ConnectionStatus.connecting()");
    if (is<Connected>())
        return QStringLiteral("ConnectionStatus.connected()");
    if (is<Disconnecting>())
        return QStringLiteral("ConnectionStatus.disconnecting()");
    const ConnectionFailure* f = failure();
    return QStringLiteral("ConnectionStatus.disconnected(connectionFailure: %1)")
        .arg(f ? f->toString() : QStringLiteral("null"));
}

QString ConnectionStatus::format() const
{
    if (is<Connecting>())
        return QStringLiteral("CONNECTING");
    if (is<Connected>())
        return QStringLiteral("CONNECTED");
    if (is<Disconnecting>())
        return QStringLiteral("DISCONNECTING");
    // A missing privilege reads "CONNECTION FAILURE: ConnectionFailure.missingPrivilege()".
    if (const ConnectionFailure* f = failure())
        return QStringLiteral("CONNECTION FAILURE: ") + f->toString();
    return QStringLiteral("DISCONNECTED");
}

QString ConnectionStatus::present() const
{
    if (is<Connecting>())
        return textByKey(QStringLiteral("connection.connecting"));
    if (is<Connected>())
        return textByKey(QStringLiteral("connection.connected"));
    if (is<Disconnecting>())
        return textByKey(QStringLiteral("connection.disconnecting"));
    // Disconnected gives the same text with or without a failure; callers get the cause from
    // failure().
    return textByKey(QStringLiteral("connection.tapToConnect"));
}

} // namespace zindle
