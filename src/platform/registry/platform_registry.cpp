/*
 * Builds the fixed set of platform services and keeps them in a registry that owns them.
 * Registration walks the name list, turns each name into a service object and hands it over;
 * lookups then search in that same order. A service that cannot work here is still registered, so
 * callers find it by name and ask available() and unavailableReason() instead of handling a
 * missing entry.
 */
#include "platform/registry/platform_registry.h"

#include "platform/hosted_analytics/hosted_analytics_sink.h"
#include "platform/package_info/package_info.h"
#include "platform/window/window_control.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QStandardPaths>
#include <QSysInfo>
#include <QSystemTrayIcon>

namespace zindle::platform {

// Created on the first call and shared by the whole process; it stays empty until services are
// registered.
PlatformRegistry& PlatformRegistry::instance()
{
    static PlatformRegistry registry;
    return registry;
}

bool PlatformRegistry::registerService(std::unique_ptr<PlatformService> service)
{
    // A null or duplicate service is destroyed when the call ends, since the parameter owns it.
    if (!service || find(service->name()))
        return false;
    m_services.push_back(std::move(service));
    return true;
}

QStringList PlatformRegistry::order() const
{
    QStringList names;
    for (const auto& s : m_services)
        names << s->name();
    return names;
}

// The registry keeps ownership. The pointer survives later registrations, because a growing vector
// moves only the unique_ptrs, but it does not survive clear().
PlatformService* PlatformRegistry::find(const QString& name) const
{
    for (const auto& s : m_services)
        if (s->name() == name)
            return s.get();
    return nullptr;
}

// Each name here needs a matching decision in make(), where a name without its own branch becomes
// an available QtService.
QStringList registrationOrder()
{
    return {
        QStringLiteral("device_info"),
        QStringLiteral("system_accent_color"),
        QStringLiteral("hosted_analytics"),
        QStringLiteral("hosted_analytics_core"),
        QStringLiteral("device_identifier"),
        QStringLiteral("store_purchases"),
        QStringLiteral("store_review"),
        QStringLiteral("package_info"),
        QStringLiteral("standard_folders"),
        QStringLiteral("url_scheme_handler"),
        QStringLiteral("screen_info"),
        QStringLiteral("share"),
        QStringLiteral("preferences_store"),
        QStringLiteral("sqlite"),
        QStringLiteral("tray"),
        QStringLiteral("url_launcher"),
        QStringLiteral("web_view"),
        QStringLiteral("window_control"),
    };
}

namespace {

class TrayService final : public PlatformService
{
public:
    [[nodiscard]] QString name() const override { return QStringLiteral("tray"); }
    // Asked anew on every call, so the answer can change while the app runs.
    [[nodiscard]] bool available() const override { return QSystemTrayIcon::isSystemTrayAvailable(); }
    [[nodiscard]] QString unavailableReason() const override
    {
        return available() ? QString() : QStringLiteral("no system tray on this desktop");
    }
};

// The payment page's web view runs in the helper program installed beside the app.
class WebViewService final : public PlatformService
{
public:
    [[nodiscard]] QString name() const override { return QStringLiteral("web_view"); }
    [[nodiscard]] bool available() const override
    {
        // Looks beside the running executable, not in the search path, and needs a file with
        // execute permission.
        const QFileInfo helper(
            QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("zindle-payment-web")));
        return helper.isFile() && helper.isExecutable();
    }
    [[nodiscard]] QString unavailableReason() const override
    {
        return available() ? QString()
                           : QStringLiteral("the payment web view's helper program is not installed");
    }
};

// The registry files a service under its own name(), so each class chosen here must report the
// name it is chosen for.
std::unique_ptr<PlatformService> make(const QString& name, QQuickView* mainWindow)
{
    // Captures name by reference, which works because the lambda is used only within this call.
    const auto notHere
        = [&](const char* why) { return std::make_unique<UnavailableService>(name, QString::fromUtf8(why)); };
    if (name == u"hosted_analytics")
        return std::make_unique<NoHostedAnalytics>();
    if (name == u"hosted_analytics_core")
        return notHere("the hosted analytics service has no desktop Linux client");
    if (name == u"store_purchases" || name == u"store_review")
        return notHere("there is no app store on this platform");
    if (name == u"share")
        return notHere("no share sheet on this platform");
    if (name == u"web_view")
        return std::make_unique<WebViewService>();
    if (name == u"package_info")
        return std::make_unique<PackageInfo>();
    if (name == u"tray")
        return std::make_unique<TrayService>();
    if (name == u"window_control")
        return std::make_unique<WindowControl>(mainWindow);
    // device_info (QSysInfo), system_accent_color (QPalette), device_identifier (QSysInfo::machineUniqueId),
    // standard_folders (QStandardPaths), url_scheme_handler, screen_info (QScreen), preferences_store (our
    // own file store), sqlite (the Qt SQLite driver; registers nothing), url_launcher (QDesktopServices).
    return std::make_unique<QtService>(name);
}

} // namespace

void registerPlatformServices(PlatformRegistry& registry, QQuickView* mainWindow)
{
    // Running this again on a filled registry leaves its contents as they are: duplicates are
    // refused and the first services stay.
    for (const QString& name : registrationOrder())
        registry.registerService(make(name, mainWindow));
}

void requestNotificationAuthorization()
{
    // Desktop Linux needs no permission to post notifications.
}

} // namespace zindle::platform
