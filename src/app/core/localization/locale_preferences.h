#pragma once

#include "core/localization/app_locale.h"
#include "core/providers/provider_container.h"
#include "gen/translations.h"

#include <QCoroTask>
#include <QString>
#include <memory>
#include <optional>

namespace zindle {

// The current locale, kept under the preference "locale" as the value's name. It starts from the stored
// choice (or the device's locale) and changes only through changeLocale; it is always en, zhCn or zhTw.
// Building it needs the loaded preferences store.
class LocalePreferences : public Notifier<AppLocale>
{
public:
    AppLocale build(Ref& ref) override;

    // Makes locale current at once, then stores it and reports the change to analytics. A failing write
    // throws to the caller; the new locale stays in effect for the run and no event is sent.
    QCoro::Task<> changeLocale(AppLocale locale);

    // The locale a stored value (or none) gives at start.
    [[nodiscard]] static AppLocale resolve(const std::optional<QString>& stored);
};

extern const NotifierProvider<LocalePreferences> localePreferencesProvider;

// The text tree of the current locale; a change of locale builds a new tree.
extern const Provider<std::shared_ptr<const Translations>> translationsProvider;

} // namespace zindle
