/*
 * Describes the app's locales in one table and matches the device's locale to one of them. The
 * name, code and QLocale functions read the table through data(). For detection, localeParts()
 * splits the system QLocale into language, script and country, and parseLocaleParts() compares
 * these with the table's codes in ever looser passes.
 */
#include "core/localization/app_locale.h"

namespace zindle {

namespace {

struct LocaleData
{
    AppLocale locale;
    const char* name;
    const char* language;
    const char* country;
    const char16_t* displayName;
};

// Rows must stay in the order of the AppLocale values, because data() uses the value as the index.
constexpr LocaleData localeData[] = {
    {AppLocale::en, "en", "en", nullptr, u"English"},
    {AppLocale::ar, "ar", "ar", nullptr, u"\u0627\u0644\u0639\u0631\u0628\u064A\u0629"},
    {AppLocale::es, "es", "es", nullptr, u"Spanish"},
    {AppLocale::fa, "fa", "fa", nullptr, u"\u0641\u0627\u0631\u0633\u06CC"},
    {AppLocale::fr, "fr", "fr", nullptr, u"Fran\u00E7ais"},
    {AppLocale::id, "id", "id", nullptr, u"Indonesian"},
    {AppLocale::ptBr, "ptBr", "pt", "BR", u"Portuguese (Brazil)"},
    {AppLocale::ru, "ru", "ru", nullptr, u"\u0420\u0443\u0441\u0441\u043A\u0438\u0439"},
    {AppLocale::tr, "tr", "tr", nullptr, u"T\u00FCrk\u00E7e"},
    {AppLocale::zhCn, "zhCn", "zh", "CN", u"\u7B80\u4F53\u4E2D\u6587"},
    {AppLocale::zhTw, "zhTw", "zh", "TW", u"\u7E41\u9AD4\u4E2D\u6587"},
};

const LocaleData& data(AppLocale locale)
{
    return localeData[static_cast<int>(locale)];
}

} // namespace

QString languageCode(AppLocale locale)
{
    return QString::fromLatin1(data(locale).language);
}

std::optional<QString> scriptCode(AppLocale)
{
    return std::nullopt;
}

std::optional<QString> countryCode(AppLocale locale)
{
    if (const char* c = data(locale).country)
        return QString::fromLatin1(c);
    return std::nullopt;
}

QString appLocaleName(AppLocale locale)
{
    return QString::fromLatin1(data(locale).name);
}

// The match is exact and case-sensitive: "zhCn" is found, "zh-CN" gives nullopt.
std::optional<AppLocale> appLocaleFromName(QStringView name)
{
    for (const auto& d : localeData) {
        if (name == QLatin1StringView(d.name))
            return d.locale;
    }
    return std::nullopt;
}

QString appLocaleToString(AppLocale locale)
{
    return QStringLiteral("AppLocale.") + appLocaleName(locale);
}

QString localeName(AppLocale locale)
{
    return QString::fromUtf16(data(locale).displayName);
}

QLocale toQLocale(AppLocale locale)
{
    const auto country = countryCode(locale);
    // Joins language and country for QLocale, so ptBr becomes "pt_BR" while fr stays "fr".
    return QLocale(country ? languageCode(locale) + QLatin1Char('_') + *country : languageCode(locale));
}

const AppLocaleUtils& AppLocaleUtils::instance()
{
    static const AppLocaleUtils utils;
    return utils;
}

AppLocale AppLocaleUtils::findDeviceLocale() const
{
    const LocaleParts parts = localeParts(QLocale::system());
    return parseLocaleParts(parts.languageCode, parts.scriptCode, parts.countryCode);
}

AppLocale AppLocaleUtils::parseLocaleParts(const QString& language, const std::optional<QString>& script,
                                           const std::optional<QString>& country) const
{
    // First pass: all three parts must agree. As scriptCode() is always nullopt, a device locale
    // with a script never matches here.
    for (AppLocale l : locales()) {
        if (languageCode(l) == language && countryCode(l) == country && scriptCode(l) == script)
            return l;
    }
    AppLocale first = baseLocale();
    int candidates = 0;
    // Second pass: same language, preferring the same country, else the first such locale. The
    // script is ignored, so zh, Hant, TW gives zhTw, and pt with PT gives ptBr.
    for (AppLocale l : locales()) {
        if (languageCode(l) != language)
            continue;
        if (candidates++ == 0)
            first = l;
        if (country && countryCode(l) == country)
            return l;
    }
    if (candidates > 0)
        return first;
    // Last pass, for a language not in the table: the country alone decides, so de with BR gives
    // ptBr. A missing country equals a locale's missing country.
    for (AppLocale l : locales()) {
        if (countryCode(l) == country)
            return l;
    }
    return baseLocale();
}

LocaleParts AppLocaleUtils::localeParts(const QLocale& locale)
{
    // QLocale fills in likely subtags; bcp47Name() keeps only what differs from them, as platforms report it.
    const QStringList tags = locale.bcp47Name().split(QLatin1Char('-'));
    LocaleParts parts{QLocale::languageToCode(locale.language()), std::nullopt, std::nullopt};
    // Tag 0 is the language; a later four-letter tag is a script. The script is thus set only when
    // the name spells it out, whereas the country below is set whenever QLocale has one.
    for (qsizetype i = 1; i < tags.size(); ++i) {
        if (tags[i].size() == 4)
            parts.scriptCode = QLocale::scriptToCode(locale.script());
    }
    if (locale.territory() != QLocale::AnyTerritory)
        parts.countryCode = QLocale::territoryToCode(locale.territory());
    return parts;
}

} // namespace zindle
