/*
 * Hands links and files to other applications after checking them against fixed schemes. A general
 * launch passes the allow check, then the launcher's own check, and is then opened; a payment app
 * launch checks both links, then asks the desktop for a handler before opening. Both fetch the
 * launcher from one process-wide slot that can be replaced, and both turn exceptions into a logged
 * failure result.
 */
#include "core/utils/uri_utils.h"

#include "core/async/uncaught_error.h"
#include "core/logger/logger.h"
#include "core/logger/url_for_log.h"
#include "platform/system_proxy/system_proxy_tools.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>

namespace zindle {

namespace {

class DesktopUrlLauncher final : public UrlLauncher
{
public:
    // For a local file this means that it exists; for other links only that the URL is valid and
    // has a scheme, not that an application handles it.
    bool canLaunch(const QUrl& url) override
    {
        if (url.isLocalFile())
            return QFileInfo::exists(url.toLocalFile());
        return url.isValid() && !url.scheme().isEmpty();
    }
    bool launch(const QUrl& url) override { return QDesktopServices::openUrl(url); }
};

UrlLauncher* g_launcher = nullptr;

Logger& uriLog()
{
    return Logger::get(QStringLiteral("UriUtils"));
}

// The real path, with links and ".." resolved; empty when it does not exist.
QString realPath(const QString& path)
{
    return QFileInfo(path).canonicalFilePath();
}

bool insideFolder(const QString& path, const QString& folder)
{
    const QString root = realPath(folder);
    if (root.isEmpty())
        return false;
    // The separator keeps sibling folders apart: with root /data/app, /data/app/log.txt matches
    // but /data/app2/log.txt does not. A root of / already ends in one. The caller must pass a
    // resolved path, since only folder is resolved here.
    return path == root || path.startsWith(root.endsWith(u'/') ? root : root + u'/');
}

// Called inside a catch block: the failure that ended launching text.
void logLaunchError(const QString& text)
{
    QString error = QStringLiteral("unknown error");
    try {
        // Rethrows the exception being handled to learn its type; with none being handled this
        // would end the program.
        throw;
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    } catch (...) {
        // Not logged here: no std::exception, logged below as "unknown error".
    }
    uriLog().warning(QStringLiteral("error launching [%1]").arg(text), error, currentStackText());
}

} // namespace

UrlLauncher& UrlLauncher::instance()
{
    static DesktopUrlLauncher desktop;
    return g_launcher ? *g_launcher : desktop;
}

void UrlLauncher::setInstance(UrlLauncher* launcher)
{
    // Kept as a bare pointer, so launcher must stay alive until it is replaced here.
    g_launcher = launcher;
}

QCoro::Task<bool> UrlLauncher::hasSchemeHandler(QString scheme)
{
    if (scheme.isEmpty())
        co_return false;
    const QStringList arguments{QStringLiteral("query"), QStringLiteral("default"),
                                QStringLiteral("x-scheme-handler/") + scheme};
    const std::optional<QString> handler = co_await platform::runTool(QStringLiteral("xdg-mime"), arguments);
    // No result from the tool and an answer of only white space both count as no handler.
    co_return handler && !handler->trimmed().isEmpty();
}

bool UriUtils::isAllowed(const QUrl& uri, const QStringList& appFolders)
{
    if (!uri.isValid())
        return false;
    const QString scheme = uri.scheme().toLower();
    if (scheme == u"http" || scheme == u"https")
        return !uri.host().isEmpty();
    if (scheme == u"mailto" || scheme == u"tg")
        return true;
    // A file URL that names a host is refused, and so is a file that does not exist, because it
    // has no real path to compare with the folders.
    if (scheme == u"file" && uri.host().isEmpty()) {
        const QString path = realPath(uri.toLocalFile());
        if (path.isEmpty())
            return false;
        for (const QString& folder : appFolders)
            if (insideFolder(path, folder))
                return true;
    }
    return false;
}

bool UriUtils::isPaymentAppLink(const QUrl& link)
{
    const QString scheme = link.scheme().toLower();
    return link.isValid() && (scheme == u"alipay" || scheme == u"alipays" || scheme == u"weixin");
}

QCoro::Task<UriUtils::PaymentAppLaunch> UriUtils::launchPaymentApp(QUrl link, QUrl probe)
{
    const QString text = urlForLog(link.toString());
    try {
        if (!isPaymentAppLink(link) || !isPaymentAppLink(probe)) {
            uriLog().warning(QStringLiteral("refusing to hand on [%1] as a payment app link").arg(text));
            co_return PaymentAppLaunch::failed;
        }
        UrlLauncher& launcher = UrlLauncher::instance();
        // The probe decides whether an application is there, while link is what gets opened; their
        // schemes may differ.
        if (!co_await launcher.hasSchemeHandler(probe.scheme().toLower())) {
            uriLog().info(QStringLiteral("no application handles [%1]").arg(probe.scheme()));
            co_return PaymentAppLaunch::notInstalled;
        }
        if (launcher.launch(link))
            co_return PaymentAppLaunch::launched;
        uriLog().warning(QStringLiteral("can't launch [%1]").arg(text));
    } catch (...) {
        logLaunchError(text);
    }
    // Reached when the launcher reports failure as well as after an exception.
    co_return PaymentAppLaunch::failed;
}

QCoro::Task<bool> UriUtils::tryLaunch(QUrl uri, QStringList appFolders)
{
    const QString text = urlForLog(uri.toString());
    try {
        uriLog().debug([&] { return QStringLiteral("launching [%1]").arg(text); });
        if (!isAllowed(uri, appFolders)) {
            uriLog().warning(QStringLiteral("refusing to launch [%1]").arg(text));
            co_return false;
        }
        UrlLauncher& launcher = UrlLauncher::instance();
        if (!launcher.canLaunch(uri)) {
            uriLog().warning(QStringLiteral("can't launch [%1]").arg(text));
            co_return false;
        }
        co_return launcher.launch(uri);
    } catch (...) {
        logLaunchError(text);
    }
    co_return false;
}

} // namespace zindle
