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
    // Whether the desktop names an application for links of scheme (lower case, without ":"). The desktop
    // asks `xdg-mime query default x-scheme-handler/<scheme>`.
    virtual QCoro::Task<bool> hasSchemeHandler(QString scheme);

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

    enum class PaymentAppLaunch { launched, notInstalled, failed };
    // Hands a payment app's link (scheme alipay, alipays or weixin, nothing else) to the system once the
    // desktop names a handler for probe's scheme (one of the same three). Any other link or probe is refused
    // as failed, with a warning. Never throws.
    static QCoro::Task<PaymentAppLaunch> launchPaymentApp(QUrl link, QUrl probe);
    [[nodiscard]] static bool isPaymentAppLink(const QUrl& link);
};

} // namespace zindle
