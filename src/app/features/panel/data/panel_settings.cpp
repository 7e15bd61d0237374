/*
 * Decides which panel address and which stores the panel code uses. Each of the three has a
 * replacement slot that wins while it is filled; emptying it brings back the regular source. The
 * choice is made anew on each call, so a store pointer obtained earlier still refers to the old
 * store after a replacement.
 */
#include "features/panel/data/panel_settings.h"

#include "core/logger/logger.h"
#include "core/preferences/preferences_provider.h"

namespace zindle {

namespace {

// The static is built on first use, so the slot is ready whenever it is first asked for.
std::optional<QString>& overrideReplacement()
{
    static std::optional<QString> url;
    return url;
}

std::shared_ptr<PreferencesStore>& preferencesReplacement()
{
    static std::shared_ptr<PreferencesStore> store;
    return store;
}

std::shared_ptr<SecureStore>& secureStoreReplacement()
{
    static std::shared_ptr<SecureStore> store;
    return store;
}

} // namespace

QString PanelSettings::urlOverride()
{
    // Tests whether a replacement exists, not its text: an empty string still hides the
    // environment and the build, while nullopt does not.
    if (const auto& replaced = overrideReplacement())
        return *replaced;
    static bool logged = false;
    // A variable that is set but empty also counts, so it hides the build's address and is logged
    // as no override.
    const bool fromEnvironment = qEnvironmentVariableIsSet(overrideVariable.toUtf8().constData());
    const QString url
        = fromEnvironment ? qEnvironmentVariable(overrideVariable.toUtf8().constData()) : buildOverride();
    // Calls answered by a replacement return earlier and do not use up this one log entry.
    if (!logged) {
        logged = true;
        Logger& log = Logger::get(QStringLiteral("PanelSettings"));
        if (url.trimmed().isEmpty())
            log.info(QStringLiteral("no panel address override; the address is discovered"));
        else
            log.info(QStringLiteral("panel address override from [%1]: [%2]")
                         .arg(fromEnvironment ? QStringLiteral("environment") : QStringLiteral("build"),
                              url.trimmed()));
    }
    return url;
}

void PanelSettings::replaceOverride(std::optional<QString> url)
{
    overrideReplacement() = std::move(url);
}

std::shared_ptr<PreferencesStore> PanelSettings::preferences()
{
    if (const auto& replaced = preferencesReplacement())
        return replaced;
    return PreferencesStore::instance();
}

void PanelSettings::replacePreferences(std::shared_ptr<PreferencesStore> store)
{
    preferencesReplacement() = std::move(store);
}

std::shared_ptr<SecureStore> PanelSettings::secureStore()
{
    if (const auto& replaced = secureStoreReplacement())
        return replaced;
    return sharedSecureStore();
}

void PanelSettings::replaceSecureStore(std::shared_ptr<SecureStore> store)
{
    secureStoreReplacement() = std::move(store);
}

} // namespace zindle
