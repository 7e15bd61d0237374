/*
 * Passes links the system opens with the app on to listeners, and makes the app the desktop's
 * handler for its schemes. With no listener yet, deliver keeps claimed links for later; once there
 * is one, only links whose scheme is in m_registered get through. Registering fills that list at
 * once, then starts a background coroutine that waits its turn, writes the desktop entry if it
 * differs and runs the desktop's tools. These coroutines can outlive the service, so they test a
 * lifetime token after a wait before touching members again.
 */
#include "platform/url_scheme/url_scheme_service.h"

#include "core/async/task_helpers.h"
#include "platform/auto_start/desktop_entry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUrl>
#include <stdexcept>
#include <utility>

namespace zindle::platform {

QStringList claimedUrlSchemes()
{
    return {QStringLiteral("clash"), QStringLiteral("clashmeta"), QStringLiteral("sing-box"),
            QStringLiteral("zindle")};
}

namespace {
QString schemeOf(const QString& link)
{
    const qsizetype colon = link.indexOf(u':');
    return colon > 0 ? link.left(colon).toLower() : QString();
}
} // namespace

bool isClaimedLink(const QString& link)
{
    return claimedUrlSchemes().contains(schemeOf(link));
}

QString launchLinkFrom(const QStringList& arguments)
{
    for (qsizetype i = 1; i < arguments.size(); ++i)
        if (isClaimedLink(arguments[i]))
            return arguments[i];
    return {};
}

quint64 UrlSchemeService::addListener(Listener listener)
{
    const quint64 id = m_nextId++;
    m_listeners.emplace(id, std::move(listener));
    // Without an application object there is no event loop to queue on, so the links stay in
    // m_pending for a later addListener.
    if (!m_pending.isEmpty() && QCoreApplication::instance()) {
        // Not from inside addListener: the caller is still setting itself up.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [this, life = m_life.token()] {
                if (!life)
                    return;
                // The list is emptied before the loop because deliver puts a link back when the
                // listener has been removed in the meantime. If two listeners were added in one
                // turn, the second queued call finds nothing left to repeat.
                for (const QString& link : std::exchange(m_pending, {}))
                    deliver(link);
            },
            Qt::QueuedConnection);
    }
    return id;
}

void UrlSchemeService::removeListener(quint64 id)
{
    m_listeners.erase(id);
}

void UrlSchemeService::deliver(const QString& link)
{
    if (m_listeners.empty()) {
        // The scheme need not be registered yet, only claimed; m_registered is checked when the
        // kept link goes through deliver again.
        if (isClaimedLink(link) && m_pending.size() < maxPendingLinks)
            m_pending << link;
        return;
    }
    if (!m_registered.contains(schemeOf(link)))
        return;
    // A listener may remove itself while being called.
    const auto listeners = m_listeners;
    for (const auto& [id, listener] : listeners)
        listener(link);
}

QString urlHandlerDesktopEntry(const QString& executablePath)
{
    QString mime;
    for (const QString& scheme : claimedUrlSchemes())
        mime += QStringLiteral("x-scheme-handler/") + scheme + u';';
    // Both values go in with one arg call, so a "%2" inside the executable path is not replaced.
    // "%u" has no digit and stays as the desktop's place for the link.
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Zindle\n"
                          "Exec=%1 %u\n"
                          "Terminal=false\n"
                          "NoDisplay=true\n"
                          "MimeType=%2\n")
        .arg(quoteExecArgument(executablePath), mime);
}

LinuxUrlSchemeService::LinuxUrlSchemeService(QString executablePath, ToolRunner runTool)
    : m_executable(std::move(executablePath))
    , m_runTool(std::move(runTool))
{ }

QString LinuxUrlSchemeService::desktopEntryPath()
{
    return xdgDataHome() + QStringLiteral("/applications/zindle.desktop");
}

QCoro::Task<> LinuxUrlSchemeService::registerScheme(QString scheme)
{
    if (!claimedUrlSchemes().contains(scheme))
        throw std::invalid_argument("not a scheme of this app: " + scheme.toStdString());
    if (!m_registered.contains(scheme))
        m_registered << scheme;
    // Counted before the coroutine starts, so claiming() is already true when the caller goes on.
    ++m_claimsPending;
    detached(claimInDesktop(std::move(scheme), m_lifetime.token()));
    co_return;
}

QCoro::Task<> LinuxUrlSchemeService::claimInDesktop(QString scheme, LifetimeToken alive)
{
    // Starts once the registering caller has gone on; one scheme at a time, in the order registered.
    co_await nextTurn();
    if (!alive)
        co_return;
    // Held until this coroutine ends, so the next scheme's tools do not run alongside these.
    const SerialQueue::Hold turn = co_await m_claims.turn();
    if (!alive)
        co_return;
    // A failure is only logged: the scheme stays registered, and the count below still goes down.
    try {
        co_await tellDesktop(scheme, alive);
    } catch (const std::exception& e) {
        if (alive)
            logger().warning(QStringLiteral("could not claim %1 links in the desktop: %2")
                                 .arg(scheme, QString::fromUtf8(e.what())));
    }
    if (alive)
        --m_claimsPending;
}

QCoro::Task<> LinuxUrlSchemeService::tellDesktop(QString scheme, LifetimeToken alive)
{
    if (!m_entryWritten) {
        const QString path = desktopEntryPath();
        const QString text = urlHandlerDesktopEntry(m_executable);
        QFile current(path);
        // An entry with the same text skips both the write and the database update; a changed
        // executable path makes the texts differ.
        const bool same = current.open(QIODevice::ReadOnly) && QString::fromUtf8(current.readAll()) == text;
        current.close();
        if (!same) {
            QDir().mkpath(QFileInfo(path).absolutePath());
            // QSaveFile replaces the old entry only on commit, which also reports a failed write.
            QSaveFile file(path);
            if (!file.open(QIODevice::WriteOnly))
                throw std::runtime_error("cannot write " + path.toStdString());
            file.write(text.toUtf8());
            if (!file.commit())
                throw std::runtime_error("cannot write " + path.toStdString());
            const QStringList folder{QFileInfo(path).absolutePath()};
            (void)co_await m_runTool(QStringLiteral("update-desktop-database"), folder);
            if (!alive)
                co_return;
        }
        // Set last, so after an exception the next scheme tries the entry again.
        m_entryWritten = true;
    }
    const QString mimeType = QStringLiteral("x-scheme-handler/") + scheme;
    if (scheme != QStringLiteral("zindle")) {
        const QStringList query{QStringLiteral("query"), QStringLiteral("default"), mimeType};
        // An answer of "other.desktop" leaves the scheme alone, while a blank line trims to
        // nothing and lets the claim go on.
        const std::optional<QString> current = co_await m_runTool(QStringLiteral("xdg-mime"), query);
        if (!alive)
            co_return;
        // Unknown (tool missing or failing) counts as taken: never take a foreign scheme blindly.
        if (!current || !current->trimmed().isEmpty())
            co_return;
    }
    const QStringList makeDefault{QStringLiteral("default"), QStringLiteral("zindle.desktop"), mimeType};
    (void)co_await m_runTool(QStringLiteral("xdg-mime"), makeDefault);
}

std::shared_ptr<UrlSchemeService> processUrlSchemeService()
{
    // Built on the first call, which must come after the application object exists, because
    // applicationFilePath needs it.
    static const std::shared_ptr<UrlSchemeService> service
        = std::make_shared<LinuxUrlSchemeService>(QCoreApplication::applicationFilePath());
    return service;
}

} // namespace zindle::platform
