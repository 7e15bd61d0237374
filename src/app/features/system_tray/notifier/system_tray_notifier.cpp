/*
 * Keeps the tray's icon, tooltip and menu and the badge in step with the connection, the active
 * proxy, the language and the service mode. buildAsync watches these inputs, so a change of any of
 * them runs it again and the whole menu is made anew. Clicks start detached tasks that reach the
 * notifiers through the container; a changed connection or mode then comes back through the
 * watched providers.
 */
#include "features/system_tray/notifier/system_tray_notifier.h"

#include "core/async/task_helpers.h"
#include "core/localization/locale_preferences.h"
#include "core/localization/text_lookup.h"
#include "features/config_option/data/config_options.h"
#include "features/connection/notifier/connection_notifier.h"
#include "features/proxy/active/active_proxy_notifier.h"
#include "features/window/notifier/window_notifier.h"

namespace zindle {

namespace {

const QString kProductName = QStringLiteral("Zindle");

// Menu actions outlive the run that built them: they reach the container, which lives for the process.
QCoro::Task<> openWindow(ProviderContainer* container)
{
    co_await container->notifier(windowNotifierProvider).open(true);
}

QCoro::Task<> toggleConnection(ProviderContainer* container)
{
    co_await container->notifier(connectionNotifierProvider).toggleConnection();
}

QCoro::Task<> storeServiceMode(ProviderContainer* container, ServiceMode mode)
{
    co_await container->notifier(ConfigOptions::serviceMode).update(mode);
}

QCoro::Task<> quitApp(ProviderContainer* container)
{
    co_await container->notifier(windowNotifierProvider).quit();
}

QString toggleLabel(const ConnectionStatus& status)
{
    if (status.is<Connecting>())
        return textByKey(QStringLiteral("tray.status.connecting"));
    if (status.is<Connected>())
        return textByKey(QStringLiteral("tray.status.disconnect"));
    if (status.is<Disconnecting>())
        return textByKey(QStringLiteral("tray.status.disconnecting"));
    // What remains is the disconnected state, with or without a failure.
    return textByKey(QStringLiteral("tray.status.connect"));
}

} // namespace

const NotifierProvider<SystemTrayNotifier> systemTrayNotifierProvider{"systemTrayNotifierProvider"};

QString SystemTrayNotifier::toolTip(const ConnectionStatus& status, int delay)
{
    // A disconnected status that carries a failure goes on below, so its text is shown after the
    // name.
    if (status.is<Disconnected>() && !status.failure())
        return kProductName;
    QString text = kProductName + QStringLiteral(" - ") + status.present();
    // Both bounds are exclusive: 0, also used when there is no active proxy, adds nothing, while
    // 85, if under the upper bound, adds " : 85ms".
    if (delay > 0 && delay < maxUsableDelay)
        text += QStringLiteral(" : %1ms").arg(delay);
    return text;
}

// Ref is taken by value because the coroutine frame must own it across suspensions.
QCoro::Task<bool> SystemTrayNotifier::buildAsync(Ref ref)
{
    // The inputs, watched before the first suspension so that a change of any of them runs this again.
    const AsyncValue<ProxyItemEntity> active = ref.watch(activeProxyNotifierProvider);
    (void)ref.watch(connectionNotifierProvider);
    (void)ref.watch(translationsProvider);
    const ServiceMode mode = ref.watch(ConfigOptions::serviceMode);
    // The services are read, not watched: they receive the result and are no reason to run again.
    const auto tray = ref.read(trayServiceProvider);
    const auto badge = ref.read(badgeServiceProvider);
    ProviderContainer* container = &ref.container();

    const ProxyItemEntity* outbound = active.valueOrNull();
    const int delay = outbound ? int(outbound->urlTestDelay) : 0;

    ConnectionStatus status = ConnectionStatus::disconnected();
    try {
        // The watch above only causes reruns, its value is discarded; this waits for an actual
        // status. On an error the disconnected default stays and the menu is still built.
        status = co_await container->future(connectionNotifierProvider);
    } catch (...) {
        logger().warning(QStringLiteral("error getting connection status"), ErrorInfo::current());
    }

    // Not awaited, since no later step depends on the icon being set.
    detached(tray->setIcon(QString::fromLatin1(iconPath), true));
    badge->setBadgeLabel(QStringLiteral("%1ms").arg(delay));
    co_await tray->setToolTip(toolTip(status, delay));

    // The toggle entry is disabled in both transitional states, so a click cannot start another
    // toggle midway.
    const bool switching = status.is<Connecting>() || status.is<Disconnecting>();
    platform::TrayMenu menu;
    menu.push_back(
        {.label = textByKey(QStringLiteral("tray.dashboard")),
         .onClick = [container](const platform::TrayMenuItem&) { detached(openWindow(container)); }});
    menu.push_back(platform::TrayMenuItem::separator());
    menu.push_back(
        {.kind = platform::TrayMenuItem::Kind::checkBox,
         .label = toggleLabel(status),
         .disabled = switching,
         .onClick = [container](const platform::TrayMenuItem&) { detached(toggleConnection(container)); }});
    menu.push_back(platform::TrayMenuItem::separator());
    // A disabled entry cannot be clicked; it serves as the heading of the modes that follow.
    menu.push_back({.label = textByKey(QStringLiteral("config.serviceMode")),
                    .disabled = true,
                    .iconPath = QString::fromLatin1(iconPath)});
    // Captured in place of this, so the click handlers do not reach back into the notifier.
    Logger* log = &logger();
    for (const ServiceMode choice : service_mode::choicesFor()) {
        // The key carries the mode's name to the click handler, which gets only the item; the
        // label is display text and would not identify the mode.
        menu.push_back({.kind = platform::TrayMenuItem::Kind::checkBox,
                        .label = service_mode::present(choice),
                        .checked = choice == mode,
                        .key = service_mode::name(choice),
                        .onClick = [container, log](const platform::TrayMenuItem& item) {
                            // Finds the mode whose name equals the item's key. A key that matches
                            // none falls out of the loop and stores nothing.
                            for (const ServiceMode m : service_mode::all) {
                                if (service_mode::name(m) != item.key)
                                    continue;
                                log->debug(QStringLiteral("switching service mode: [ServiceMode.%1]")
                                               .arg(service_mode::name(m)));
                                // The check mark is not moved here: storing the mode changes a
                                // watched input, and the rerun builds the menu with the new choice
                                // checked.
                                detached(storeServiceMode(container, m));
                                return;
                            }
                        }});
    }
    menu.push_back(platform::TrayMenuItem::separator());
    menu.push_back({.label = textByKey(QStringLiteral("tray.quit")),
                    .onClick = [container](const platform::TrayMenuItem&) { detached(quitApp(container)); }});
    // Handed over in one piece once complete, so the tray never receives a partly filled menu.
    co_await tray->setContextMenu(std::move(menu));
    // The value carries no state; it only marks that the run reached its end.
    co_return true;
}

} // namespace zindle
