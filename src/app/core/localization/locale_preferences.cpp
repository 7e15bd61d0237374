/*
 * Decides which locale the app speaks and keeps that choice. At start build() reads the stored
 * value and passes it to resolve(), which turns whatever it gets into one of the selectable
 * locales. translationsProvider watches the outcome and builds the text tree from it.
 * changeLocale() sets the state first and writes the name afterwards, so listeners need not wait
 * for the store.
 */
#include "core/localization/locale_preferences.h"

#include "core/analytics/analytics_service.h"
#include "core/async/task_helpers.h"
#include "core/logger/logger.h"
#include "core/preferences/preferences_provider.h"

#include <exception>
#include <stdexcept>

namespace zindle {

namespace {

const QString localeKey = QStringLiteral("locale");

Logger& localePreferencesLog()
{
    return Logger::get(QStringLiteral("LocalePreferences"));
}

bool isSelectable(AppLocale locale)
{
    return locale == AppLocale::en || locale == AppLocale::zhCn || locale == AppLocale::zhTw;
}

// The strings are taken by value because the coroutine runs detached and can outlive
// changeLocale(). Nobody awaits its result, so a failure has to end here as a warning.
QCoro::Task<> reportLanguageChange(QString oldLanguage, QString newLanguage)
{
    try {
        co_await AnalyticsService::instance().logLanguageChanged(oldLanguage, newLanguage);
    } catch (...) {
        localePreferencesLog().warning(QStringLiteral("追踪语言切换事件失败: ")
                                       + ErrorInfo::current().text());
    }
}

} // namespace

AppLocale LocalePreferences::resolve(const std::optional<QString>& stored)
{
    if (!stored) {
        const AppLocale device = AppLocaleUtils::instance().findDeviceLocale();
        return isSelectable(device) ? device : AppLocale::en;
    }
    // "zh" is a language code and not a value name, so the lookup below would reject it.
    if (*stored == QLatin1String("zh"))
        return AppLocale::zhCn;
    // A known name that users cannot pick, such as "fr", becomes en silently; only text that names
    // no value is logged.
    if (const auto locale = appLocaleFromName(*stored))
        return isSelectable(*locale) ? *locale : AppLocale::en;
    localePreferencesLog().error(QStringLiteral("error setting locale: [%1]").arg(*stored),
                                 QStringLiteral("No enum value with that name: \"%1\"").arg(*stored));
    return AppLocale::en;
}

AppLocale LocalePreferences::build(Ref& ref)
{
    const auto stored = ref.read(sharedPreferencesProvider)->get(localeKey);
    if (stored && !std::holds_alternative<QString>(*stored)) {
        // Not a text at all: as unusable as a text that names no locale.
        return resolve(preferenceValueText(*stored) + QStringLiteral(" (") + preferenceKindName(*stored)
                       + QLatin1Char(')'));
    }
    return resolve(stored ? std::optional<QString>(std::get<QString>(*stored)) : std::nullopt);
}

QCoro::Task<> LocalePreferences::changeLocale(AppLocale locale)
{
    // Read before setState() replaces the old value.
    const QString oldLanguage = languageCode(state());
    setState(locale);
    // The local pointer keeps the store alive while the write is awaited.
    std::shared_ptr<PreferencesStore> store = ref().read(sharedPreferencesProvider);
    if (!co_await store->setString(localeKey, appLocaleName(locale)))
        throw std::runtime_error("the locale could not be stored");
    const QString newLanguage = languageCode(locale);
    detached(reportLanguageChange(oldLanguage, newLanguage));
    AnalyticsService::instance().setCurrentLocale(newLanguage);
}

const NotifierProvider<LocalePreferences> localePreferencesProvider{"localePreferencesProvider"};

const Provider<std::shared_ptr<const Translations>> translationsProvider{
    "translationsProvider", [](Ref& ref) { return buildTranslations(ref.watch(localePreferencesProvider)); }};

} // namespace zindle
