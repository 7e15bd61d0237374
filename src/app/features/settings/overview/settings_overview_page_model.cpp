/*
 * Feeds the settings rows from the preference providers and writes the user's choices back to
 * them. Both constructors call bindAll(), which keeps the cached members current and has a single
 * signal, valuesChanged(), announce an update to any of them. Writes take the opposite path: the
 * change methods hand the value to a provider's notifier and leave the cached members alone, so a
 * row moves only when the provider reports back. For language, theme and closing action, a pick
 * coroutine comes first, which opens a dialog, awaits it and passes on the chosen option.
 */
#include "features/settings/overview/settings_overview_page_model.h"

#include "core/localization/locale_preferences.h"
#include "core/localization/preference_texts.h"
#include "core/localization/text_lookup.h"
#include "core/logger/logger.h"
#include "core/notification/notification_context.h"
#include "core/preferences/general_preferences.h"
#include "core/theme/theme_preferences.h"
#include "features/auto_start/notifier/auto_start_notifier.h"
#include "features/settings/widget/compact_selection_dialog.h"

namespace zindle {

SettingsOverviewPageModel::SettingsOverviewPageModel(QObject* parent)
    : ViewModel(parent)
{
    bindAll();
}

SettingsOverviewPageModel::SettingsOverviewPageModel(ProviderContainer& container, QObject* parent)
    : ViewModel(container, parent)
{
    bindAll();
}

void SettingsOverviewPageModel::bindAll()
{
    bind(m_locale, localePreferencesProvider, &SettingsOverviewPageModel::valuesChanged);
    bind(m_themeMode, themePreferencesProvider, &SettingsOverviewPageModel::valuesChanged);
    bind(m_actionAtClose, Preferences::actionAtClose, &SettingsOverviewPageModel::valuesChanged);
    bind(m_silentStart, Preferences::silentStart, &SettingsOverviewPageModel::valuesChanged);
    // Cached in the stored, negated sense. memoryLimit() and changeMemoryLimit() each invert it,
    // so the two must be changed together.
    bind(m_disableMemoryLimit, Preferences::disableMemoryLimit, &SettingsOverviewPageModel::valuesChanged);
    // Needs its own listener because the state arrives as an AsyncValue. The whole AsyncValue is
    // kept, so that autoStart() can read the value and autoStartReady() the loading state.
    listen(
        autoStartNotifierProvider,
        [this](const AsyncValue<bool>& value) {
            // An error is logged and then stored like any other state, since autoStartReady()
            // looks at loading alone.
            if (value.hasError())
                Logger::get(QStringLiteral("SettingsOverviewPage"))
                    .warning(QStringLiteral("error reading the launch-at-login state"), *value.errorOrNull());
            m_autoStart = value;
            Q_EMIT valuesChanged();
        },
        true);
}

AppThemeMode SettingsOverviewPageModel::shownThemeMode(AppThemeMode mode)
{
    // themeOptions has no black, so a stored black would match no row in the picker. Mapped to
    // dark, it marks index 2 of system, light, dark.
    return mode == AppThemeMode::black ? AppThemeMode::dark : mode;
}

QString SettingsOverviewPageModel::localeText() const
{
    return localeName(m_locale);
}

QString SettingsOverviewPageModel::themeModeText() const
{
    return presentThemeMode(shownThemeMode(m_themeMode));
}

QString SettingsOverviewPageModel::actionAtCloseText() const
{
    return present(m_actionAtClose);
}

QCoro::Task<> SettingsOverviewPageModel::changeLocale(AppLocale locale)
{
    co_await container().notifier(localePreferencesProvider).changeLocale(locale);
}

QCoro::Task<> SettingsOverviewPageModel::changeThemeMode(AppThemeMode mode)
{
    co_await container().notifier(themePreferencesProvider).changeThemeMode(mode);
}

QCoro::Task<> SettingsOverviewPageModel::changeActionAtClose(ActionsAtClosing action)
{
    co_await container().notifier(Preferences::actionAtClose).update(action);
}

QCoro::Task<> SettingsOverviewPageModel::changeAutoStart(bool on)
{
    AutoStartNotifier& notifier = container().notifier(autoStartNotifierProvider);
    if (on)
        co_await notifier.enable();
    else
        co_await notifier.disable();
}

QCoro::Task<> SettingsOverviewPageModel::changeSilentStart(bool on)
{
    co_await container().notifier(Preferences::silentStart).update(on);
}

QCoro::Task<> SettingsOverviewPageModel::changeMemoryLimit(bool on)
{
    // The row says "limit" and the preference says "disable": switching the row on stores false.
    co_await container().notifier(Preferences::disableMemoryLimit).update(!on);
}

void SettingsOverviewPageModel::chooseLocale()
{
    // QML cannot await the task, so it goes to run() and the tap returns without a result.
    run(pickLocale());
}

void SettingsOverviewPageModel::chooseThemeMode()
{
    run(pickThemeMode());
}

void SettingsOverviewPageModel::chooseActionAtClose()
{
    run(pickActionAtClose());
}

QCoro::Task<> SettingsOverviewPageModel::pickLocale()
{
    // Taken before the first suspension, because the model can be destroyed while the dialog is
    // open. The token sits in the coroutine's own frame, so it can be tested afterwards without
    // touching this.
    const LifetimeToken alive = lifetime();
    // The current locale is copied in and the lambda captures nothing, so the open dialog does not
    // depend on this model.
    const CompactSelectionDialog<AppLocale> dialog{
        .title = textByKey(QStringLiteral("settings.general.locale")),
        .options = QList<AppLocale>(localeOptions.begin(), localeOptions.end()),
        .selected = m_locale,
        .present = [](const AppLocale& l) { return localeName(l); },
        .icon = QStringLiteral("globe"),
    };
    const std::optional<AppLocale> chosen = co_await dialog.show(RootScaffold::stateKey().currentContext());
    // Test alive before anything that uses this. No value means the dialog was dismissed, and then
    // nothing is written.
    if (alive && chosen)
        co_await changeLocale(*chosen);
}

QCoro::Task<> SettingsOverviewPageModel::pickThemeMode()
{
    const LifetimeToken alive = lifetime();
    const CompactSelectionDialog<AppThemeMode> dialog{
        .title = textByKey(QStringLiteral("settings.general.themeMode")),
        .options = QList<AppThemeMode>(themeOptions.begin(), themeOptions.end()),
        .selected = shownThemeMode(m_themeMode),
        .present = [](const AppThemeMode& m) { return presentThemeMode(m); },
        .icon = QStringLiteral("settings2"),
    };
    const std::optional<AppThemeMode> chosen
        = co_await dialog.show(RootScaffold::stateKey().currentContext());
    // A stored black survives a dismissal, but tapping dark writes dark over it, even though that
    // row was already marked.
    if (alive && chosen)
        co_await changeThemeMode(*chosen);
}

QCoro::Task<> SettingsOverviewPageModel::pickActionAtClose()
{
    const LifetimeToken alive = lifetime();
    const CompactSelectionDialog<ActionsAtClosing> dialog{
        .title = textByKey(QStringLiteral("settings.general.actionAtClosing")),
        .options = QList<ActionsAtClosing>(allActionsAtClosing.begin(), allActionsAtClosing.end()),
        .selected = m_actionAtClose,
        .present = [](const ActionsAtClosing& a) { return present(a); },
        .icon = QStringLiteral("close"),
    };
    const std::optional<ActionsAtClosing> chosen
        = co_await dialog.show(RootScaffold::stateKey().currentContext());
    // The same guard as in pickLocale(): changeActionAtClose() uses this, so it must not run once
    // the model is gone.
    if (alive && chosen)
        co_await changeActionAtClose(*chosen);
}

} // namespace zindle
