#pragma once

#include "core/async/lifetime.h"
#include "core/async/serial_queue.h"
#include "core/logger/layer_loggers.h"
#include "platform/system_proxy/system_proxy_tools.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>

namespace zindle::platform {

// The URL schemes the app claims, in this order.
QStringList claimedUrlSchemes();
// The scheme of a link when it is one the app claims, else the empty text.
bool isClaimedLink(const QString& link);
// The launch link: the first argument (after the program) in a claimed scheme, or the empty text.
QString launchLinkFrom(const QStringList& arguments);

// Receives links the system opens with the app: registers schemes, delivers each link of a registered
// scheme to the listeners, and keeps the link the app was launched with.
class UrlSchemeService
{
public:
    using Listener = std::function<void(const QString& link)>;

    virtual ~UrlSchemeService() = default;

    virtual QCoro::Task<> registerScheme(QString scheme) = 0;

    quint64 addListener(Listener listener);
    void removeListener(quint64 id);
    // The launch link; an empty text counts as none.
    [[nodiscard]] QString initialLink() const { return m_initialLink; }
    void setInitialLink(const QString& link) { m_initialLink = link; }
    // Hands a link to every listener when its scheme was registered; other links are dropped. A claimed link
    // that comes while nobody listens (start-up registers the schemes first, which can take seconds) is kept
    // and handed to the next listener added, on the next turn of the event loop.
    void deliver(const QString& link);

    // Links kept for a listener at most; more are dropped.
    static constexpr qsizetype maxPendingLinks = 16;

private:
    std::map<quint64, Listener> m_listeners;
    quint64 m_nextId = 1;
    QString m_initialLink;
    QStringList m_pending;
    // Ends with the service: a queued hand-over of kept links checks it first.
    Lifetime m_life;

protected:
    QStringList m_registered;
};

// Linux: the user's desktop entry $XDG_DATA_HOME/applications/zindle.desktop names this executable as the
// handler of the claimed schemes; update-desktop-database and xdg-mime make it known where present.
// "zindle" is always made the default; a foreign scheme only when nothing handles it yet.
// Registering takes effect at once (links of the scheme are delivered from then on); the desktop is told in
// the background, one scheme after the other: its tools take tenths of a second each, which start-up, waiting
// for the registrations, must not.
class LinuxUrlSchemeService final
    : public UrlSchemeService
    , public InfraLogger
{
public:
    explicit LinuxUrlSchemeService(QString executablePath, ToolRunner runTool = platform::runTool);
    QCoro::Task<> registerScheme(QString scheme) override;
    // True while schemes wait to be claimed in the desktop or one is being claimed.
    [[nodiscard]] bool claiming() const { return m_claimsPending > 0; }
    [[nodiscard]] static QString desktopEntryPath();

private:
    QCoro::Task<> claimInDesktop(QString scheme, LifetimeToken alive);
    QCoro::Task<> tellDesktop(QString scheme, LifetimeToken alive);

    QString m_executable;
    ToolRunner m_runTool;
    bool m_entryWritten = false;
    int m_claimsPending = 0;
    SerialQueue m_claims;
    // Ends with the service: the background claims stop at their next step.
    Lifetime m_lifetime;
};

// The entry's text for the executable.
QString urlHandlerDesktopEntry(const QString& executablePath);

// The process's service (Linux kind on every platform here); the host feeds it links.
std::shared_ptr<UrlSchemeService> processUrlSchemeService();

} // namespace zindle::platform
