#pragma once

#include <QLocale>
#include <QString>
#include <array>
#include <optional>
#include <span>

namespace zindle {

// The text locales, in declaration order (the order the device-locale matcher walks). Only en, zhCn and zhTw
// can ever be the current locale; the others have trees that nothing selects.
enum class AppLocale { en, ar, es, fa, fr, id, ptBr, ru, tr, zhCn, zhTw };

inline constexpr std::array<AppLocale, 11> allAppLocales{
    AppLocale::en,   AppLocale::ar, AppLocale::es, AppLocale::fa,   AppLocale::fr,  AppLocale::id,
    AppLocale::ptBr, AppLocale::ru, AppLocale::tr, AppLocale::zhCn, AppLocale::zhTw};

// The locales a user can pick.
inline constexpr std::array<AppLocale, 3> selectableAppLocales{AppLocale::en, AppLocale::zhCn,
                                                               AppLocale::zhTw};

[[nodiscard]] QString languageCode(AppLocale locale);
// No value has a script code.
[[nodiscard]] std::optional<QString> scriptCode(AppLocale locale);
[[nodiscard]] std::optional<QString> countryCode(AppLocale locale);
// The stored form: the bare name ("en", "zhCn").
[[nodiscard]] QString appLocaleName(AppLocale locale);
[[nodiscard]] std::optional<AppLocale> appLocaleFromName(QStringView name);
// "AppLocale." followed by the name.
[[nodiscard]] QString appLocaleToString(AppLocale locale);
// The display name, the same in every locale ("English", "简体中文").
[[nodiscard]] QString localeName(AppLocale locale);
// The UI toolkit's locale: language and country code.
[[nodiscard]] QLocale toQLocale(AppLocale locale);

// What a platform locale names, as the matcher takes it.
struct LocaleParts
{
    QString languageCode;
    std::optional<QString> scriptCode;
    std::optional<QString> countryCode;
};

class AppLocaleUtils
{
public:
    static const AppLocaleUtils& instance();

    [[nodiscard]] AppLocale baseLocale() const { return AppLocale::en; }
    [[nodiscard]] std::span<const AppLocale> locales() const { return allAppLocales; }

    // The locale that best matches the platform's primary locale.
    [[nodiscard]] AppLocale findDeviceLocale() const;
    // The matcher: exact match, else the one value of that language, else by country, else en.
    [[nodiscard]] AppLocale parseLocaleParts(const QString& languageCode,
                                             const std::optional<QString>& scriptCode = std::nullopt,
                                             const std::optional<QString>& countryCode = std::nullopt) const;
    // The parts of a platform locale; the script only when the locale names one that is not its language's
    // usual script, as platforms report it.
    [[nodiscard]] static LocaleParts localeParts(const QLocale& locale);
};

} // namespace zindle
