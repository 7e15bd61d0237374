#pragma once

#include "core/preferences/actions_at_closing.h"
#include "core/preferences/preferences_entry.h"
#include "core/preferences/preferences_notifier.h"

#include <QVariant>

#include <optional>

namespace zindle {

// The app's general preferences.
struct Preferences
{
    using BoolProvider = PreferencesNotifier<bool>::ProviderType;

    static const BoolProvider introCompleted;       // "intro_completed", true
    static const BoolProvider silentStart;          // "silent_start", false
    static const BoolProvider disableMemoryLimit;   // "disable_memory_limit", true
    static const BoolProvider startedByUser;        // "started_by_user", false
    static const BoolProvider markNewProfileActive; // "mark_new_profile_active", true
    // "action_at_close", stored by name, ask by default.
    static const PreferencesNotifier<ActionsAtClosing, QString>::ProviderType actionAtClose;
};

// Debug mode ("debug_mode", false): everything is logged when it is on.
class DebugModeNotifier : public Notifier<bool>
{
public:
    bool build(Ref& ref) override;

private:
    std::optional<PreferencesEntry<bool, QVariant>> _pref;
};

extern const NotifierProvider<DebugModeNotifier> debugModeNotifierProvider;

// Whether the side bar shows all traffic figures ("show_all_sidebar_stats", false). Disposed when unused.
extern const PreferencesNotifier<bool>::ProviderType showAllSidebarStatsProvider;

} // namespace zindle
