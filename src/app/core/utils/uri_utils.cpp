#include "core/utils/uri_utils.h"

#include "core/async/uncaught_error.h"
#include "core/logger/logger.h"
#include "core/logger/url_for_log.h"

#include <QCoroProcess>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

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

constexpr std::chrono::seconds xdgMimeLimit{5};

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

QCoro::Task<bool> UrlLauncher::hasSchemeHandler(QString scheme)
{
    const QString xdgMime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (xdgMime.isEmpty() || scheme.isEmpty()) {
        log().debug([&] { return QStringLiteral("no xdg-mime to ask for [%1] handlers").arg(scheme); });
        co_return false;
    }
    QProcess process;
    process.setProgram(xdgMime);
    process.setArguments(
        {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("x-scheme-handler/") + scheme});
    process.setStandardInputFile(QProcess::nullDevice());
    auto waiter = qCoro(process);
    if (!co_await waiter.start(xdgMimeLimit)) {
        log().debug(
            [&] { return QStringLiteral("xdg-mime did not start: [%1]").arg(process.errorString()); });
        co_return false;
    }
    if (!co_await waiter.waitForFinished(xdgMimeLimit)) {
        process.kill();
        process.waitForFinished(1000);
        co_return false;
    }
    co_return process.exitStatus() == QProcess::NormalExit&& process.exitCode() == 0
        && !process.readAllStandardOutput().trimmed().isEmpty();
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
            log().warning(QStringLiteral("refusing to hand on [%1] as a payment app link").arg(text));
            co_return PaymentAppLaunch::failed;
        }
        UrlLauncher& launcher = UrlLauncher::instance();
        if (!co_await launcher.hasSchemeHandler(probe.scheme().toLower())) {
            log().info(QStringLiteral("no application handles [%1]").arg(probe.scheme()));
            co_return PaymentAppLaunch::notInstalled;
        }
        if (launcher.launch(link))
            co_return PaymentAppLaunch::launched;
        log().warning(QStringLiteral("can't launch [%1]").arg(text));
    } catch (const std::exception& e) {
        log().warning(QStringLiteral("error launching [%1]").arg(text), QString::fromUtf8(e.what()),
                      currentStackText());
    } catch (...) {
        log().warning(QStringLiteral("error launching [%1]").arg(text), QStringLiteral("unknown error"),
                      currentStackText());
    }
    co_return PaymentAppLaunch::failed;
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
