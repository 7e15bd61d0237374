#include "core/utils/uri_utils.h"

#include "core/async/uncaught_error.h"
#include "core/logger/logger.h"
#include "core/logger/url_for_log.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>

namespace zindle {

namespace {

class DesktopUrlLauncher final : public UrlLauncher
{
public:
    bool canLaunch(const QUrl& url) override
    {
        if (url.isLocalFile())
            return QFileInfo::exists(url.toLocalFile());
        return url.isValid() && !url.scheme().isEmpty();
    }
    bool launch(const QUrl& url) override { return QDesktopServices::openUrl(url); }
};

UrlLauncher* g_launcher = nullptr;

Logger& log()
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
    return path == root || path.startsWith(root.endsWith(u'/') ? root : root + u'/');
}

} // namespace

UrlLauncher& UrlLauncher::instance()
{
    static DesktopUrlLauncher desktop;
    return g_launcher ? *g_launcher : desktop;
}

void UrlLauncher::setInstance(UrlLauncher* launcher)
{
    g_launcher = launcher;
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

QCoro::Task<bool> UriUtils::tryLaunch(QUrl uri, QStringList appFolders)
{
    const QString text = urlForLog(uri.toString());
    try {
        log().debug([&] { return QStringLiteral("launching [%1]").arg(text); });
        if (!isAllowed(uri, appFolders)) {
            log().warning(QStringLiteral("refusing to launch [%1]").arg(text));
            co_return false;
        }
        UrlLauncher& launcher = UrlLauncher::instance();
        if (!launcher.canLaunch(uri)) {
            log().warning(QStringLiteral("can't launch [%1]").arg(text));
            co_return false;
        }
        co_return launcher.launch(uri);
    } catch (const std::exception& e) {
        log().warning(QStringLiteral("error launching [%1]").arg(text), QString::fromUtf8(e.what()),
                      currentStackText());
    } catch (...) {
        log().warning(QStringLiteral("error launching [%1]").arg(text), QStringLiteral("unknown error"),
                      currentStackText());
    }
    co_return false;
}

} // namespace zindle
