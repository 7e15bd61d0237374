/*
 * Defines the providers of the general settings, each tying a storage key to a default. The flags
 * need no conversion, the closing action passes through a pair of name functions, and debug mode
 * has a notifier of its own.
 */
#include "core/preferences/general_preferences.h"

namespace zindle {

const Preferences::BoolProvider Preferences::introCompleted
    = PreferencesNotifier<bool>::create(QStringLiteral("intro_completed"), true);
const Preferences::BoolProvider Preferences::silentStart
    = PreferencesNotifier<bool>::create(QStringLiteral("silent_start"), false);
const Preferences::BoolProvider Preferences::disableMemoryLimit
    = PreferencesNotifier<bool>::create(QStringLiteral("disable_memory_limit"), true);
const Preferences::BoolProvider Preferences::startedByUser
    = PreferencesNotifier<bool>::create(QStringLiteral("started_by_user"), false);
const Preferences::BoolProvider Preferences::markNewProfileActive
    = PreferencesNotifier<bool>::create(QStringLiteral("mark_new_profile_active"), true);
// Kept as text: mapTo turns hide into "hide" and mapFrom turns it back. mapFrom throws for a text
// that is none of the three names.
const PreferencesNotifier<ActionsAtClosing, QString>::ProviderType Preferences::actionAtClose
    = PreferencesNotifier<ActionsAtClosing, QString>::create(
        QStringLiteral("action_at_close"), ActionsAtClosing::ask,
        {.mapFrom = [](const QString& name) { return actionsAtClosingFromName(name); },
         .mapTo = [](const ActionsAtClosing& value) { return actionsAtClosingName(value); }});

bool DebugModeNotifier::build(Ref& ref)
{
    // The entry is made on the first build and kept for later ones, while the value is read from
    // the store on each build.
    if (!_pref)
        _pref.emplace(ref.read(sharedPreferencesProvider), QStringLiteral("debug_mode"), false);
    // Gives false when the key is missing or its value is no bool, so unusable data does not make
    // build() throw.
    return _pref->read();
}

const NotifierProvider<DebugModeNotifier> debugModeNotifierProvider{"debugModeNotifierProvider"};

const PreferencesNotifier<bool>::ProviderType showAllSidebarStatsProvider
    = PreferencesNotifier<bool>::createAutoDispose(QStringLiteral("show_all_sidebar_stats"), false);

} // namespace zindle
