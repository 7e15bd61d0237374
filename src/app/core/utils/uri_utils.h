#pragma once

#include <QCoroTask>
#include <QStringList>
#include <QUrl>

namespace zindle {

// Hands URLs to other applications. Replaceable for tests.
class UrlLauncher
{
public:
    virtual ~UrlLauncher() = default;
    [[nodiscard]] virtual bool canLaunch(const QUrl& url) = 0;
    // Opens url in an external application; false when that failed.
    virtual bool launch(const QUrl& url) = 0;

    static UrlLauncher& instance();
    // Installs launcher (not owned); nullptr restores the desktop one.
    static void setInstance(UrlLauncher* launcher);
};

class UriUtils
{
public:
    // Opens uri in another application; true when one opened it. Only web, mail and Telegram links and
    // files inside appFolders are handed on; anything else is refused with a warning. Never throws.
    static QCoro::Task<bool> tryLaunch(QUrl uri, QStringList appFolders = {});

    // Whether uri is one tryLaunch may hand to the system.
    [[nodiscard]] static bool isAllowed(const QUrl& uri, const QStringList& appFolders);
};

} // namespace zindle
