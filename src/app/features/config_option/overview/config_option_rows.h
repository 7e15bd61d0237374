#pragma once

#include "core/notification/notification_context.h"
#include "core/providers/provider_container.h"
#include "features/settings/widget/settings_slider_dialog.h"

#include <QCoroTask>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace zindle {

// The sections the options page can scroll to when it opens, each with the view key of the row it lands on.
enum class ConfigOptionSection { warp, fragment };

namespace config_option_section {
// "warp" and "fragment"; any other text is no section.
std::optional<ConfigOptionSection> fromQuery(const QString& text);
// "warp-section-key" and "fragment-section-key".
QString key(ConfigOptionSection section);
QString toString(ConfigOptionSection section);
} // namespace config_option_section

// One row of the options page, in page order. Rows of the WARP block are enabled only while it is active.
struct ConfigOptionRow
{
    enum class Kind { tip, choice, toggle, value, divider, heading, plain };

    Kind kind;
    QString titleKey;
    bool experimental = false;
    // The stored key of the row's option entry; empty for rows without one.
    QString entryKey{};
    bool warpBlock = false;
    // The section key the row carries, if any.
    QString viewKey{};
    QString subtitleKey{};
    std::function<QString(ProviderContainer&)> subtitle{};
    std::function<bool(ProviderContainer&)> checked{};
    // A tap on a row with an editor; nothing for rows without one.
    std::function<QCoro::Task<>(ProviderContainer&, NotificationContext*)> tap{};
    std::function<QCoro::Task<>(ProviderContainer&, bool)> toggle{};

    // The title in the current locale, with the experimental mark when it has one.
    [[nodiscard]] QString title() const;
};

// The rows of the page; toggleWarp runs the WARP switch's consent step.
const std::vector<ConfigOptionRow>& configOptionRows();

// The URL-test interval's slider: whole minutes from 1 to 60, starting at the stored interval's whole
// minutes clamped to 0 ... 60; Reset restores the default.
SettingsSliderDialog urlTestIntervalDialog(ProviderContainer& container);
// Stores whole minutes (any fraction dropped); nothing for no value.
QCoro::Task<> storeUrlTestInterval(ProviderContainer* container, std::optional<double> minutes);

// Whether the WARP block's rows after its switch are usable: consent given and WARP on.
bool warpBlockActive(ProviderContainer& container);

} // namespace zindle
