/*
 * Backs the quick-settings sheet with values read from the container at each call; the model keeps
 * no copy of its own. One signal, changed, serves all the properties, so a change in any listened
 * provider makes the bindings read them again. The setters write through the entry's notifier and
 * emit nothing themselves: the sheet follows through the listeners.
 */
#include "features/config_option/overview/quick_settings_model.h"

#include "core/localization/locale_preferences.h"
#include "core/router/route_classes.h"
#include "features/app/router/router_provider.h"
#include "features/config_option/data/config_options.h"
#include "features/config_option/notifier/warp_option_notifier.h"

namespace zindle {

QuickSettingsModel::QuickSettingsModel(QObject* parent)
    : ViewModel(parent)
{
    // Without a container there are no listeners; selectedMode then gives -1 and the three
    // switches' getters give false.
    if (hasContainer())
        watch();
}

QuickSettingsModel::QuickSettingsModel(ProviderContainer& container, QObject* parent)
    : ViewModel(container, parent)
{
    watch();
}

void QuickSettingsModel::watch()
{
    listen(ConfigOptions::serviceMode, [this](const ServiceMode&) { emit changed(); });
    listen(ConfigOptions::enableWarp, [this](const bool&) { emit changed(); });
    listen(ConfigOptions::enableTlsFragment, [this](const bool&) { emit changed(); });
    listen(warpOptionNotifierProvider, [this](const WarpOptions&) { emit changed(); });
    // The mode labels are texts of the current locale.
    listen(translationsProvider, [this](const std::shared_ptr<const Translations>&) { emit changed(); });
}

QStringList QuickSettingsModel::modeLabels() const
{
    QStringList labels;
    // selectedMode and selectMode use this same list, so an index means the same mode in all
    // three.
    for (ServiceMode mode : service_mode::choicesFor())
        labels << service_mode::presentShort(mode);
    return labels;
}

int QuickSettingsModel::selectedMode() const
{
    // indexOf gives -1 for a stored mode that is not offered, the same answer as without a
    // container, so no label counts as selected.
    return hasContainer()
        ? int(service_mode::choicesFor().indexOf(container().read(ConfigOptions::serviceMode)))
        : -1;
}

bool QuickSettingsModel::warpConsentGiven() const
{
    return hasContainer() && container().read(warpOptionNotifierProvider).consentGiven;
}

bool QuickSettingsModel::warpEnabled() const
{
    return hasContainer() && container().read(ConfigOptions::enableWarp);
}

bool QuickSettingsModel::tlsFragmentEnabled() const
{
    return hasContainer() && container().read(ConfigOptions::enableTlsFragment);
}

void QuickSettingsModel::selectMode(int index)
{
    const QList<ServiceMode> modes = service_mode::choicesFor();
    // Also drops -1, the index that stands for no selection.
    if (index < 0 || index >= modes.size())
        return;
    container().read(ConfigOptions::serviceMode);
    run(container().notifier(ConfigOptions::serviceMode).update(modes[index]));
}

void QuickSettingsModel::setWarpEnabled(bool value)
{
    container().read(ConfigOptions::enableWarp);
    run(container().notifier(ConfigOptions::enableWarp).update(value));
}

void QuickSettingsModel::setTlsFragmentEnabled(bool value)
{
    container().read(ConfigOptions::enableTlsFragment);
    run(container().notifier(ConfigOptions::enableTlsFragment).update(value));
}

void QuickSettingsModel::openOptions(const QString& section)
{
    const auto router = container().read(routerProvider);
    // An empty text becomes no section at all, so the route does not carry an empty section value.
    ConfigOptionsRoute{section.isEmpty() ? std::nullopt : std::optional(section)}.go(*router);
}

} // namespace zindle
