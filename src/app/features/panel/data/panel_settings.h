#pragma once

#include "core/preferences/preferences_store.h"
#include "core/preferences/secure_store.h"

#include <QString>
#include <memory>
#include <optional>

namespace zindle {

// The panel client's deployment settings and the store its caches live in.
class PanelSettings
{
public:
    static inline const QString overrideVariable = QStringLiteral("ZINDLE_PANEL_URL");

    // The panel address compiled in (CMake cache variable ZINDLE_PANEL_URL), as written; empty by default.
    static QString buildOverride();
    // The override in force, as written: a replacement (tests), else the environment variable
    // ZINDLE_PANEL_URL when it is set, else the build's. The first call logs which one is in force.
    static QString urlOverride();
    // Replaces the override (tests); nullopt restores the environment's or build's.
    static void replaceOverride(std::optional<QString> url);

    // The preferences store of the panel caches: the process-wide one unless replaced. Throws when it cannot
    // be opened.
    static std::shared_ptr<PreferencesStore> preferences();
    // Replaces the store (tests); nullptr restores the process-wide one.
    static void replacePreferences(std::shared_ptr<PreferencesStore> store);

    // The secure store of the panel tokens and the saved password: the process-wide one unless replaced.
    static std::shared_ptr<SecureStore> secureStore();
    // Replaces the store (tests); nullptr restores the process-wide one.
    static void replaceSecureStore(std::shared_ptr<SecureStore> store);
};

} // namespace zindle
