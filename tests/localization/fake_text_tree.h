#pragma once

#include "gen/translations.h"

#include <array>
#include <memory>

namespace zindle::test {

// A locale tree with a few texts of its own, to show what a locale carries and what it leaves to English:
// home.pageTitle "Accueil", general.appTitle "Zindle*" (so composed texts show whose root they read),
// profile.update.namedSuccessMsg "« ${name} » mis à jour" and intro.termsAndPolicyCaution.
class FakeTextTree final : public Translations
{
public:
    static std::shared_ptr<const Translations> build(AppLocale locale = AppLocale::fr)
    {
        return std::shared_ptr<const Translations>(new FakeTextTree(locale));
    }

private:
    static const TextEntry* table();
    explicit FakeTextTree(AppLocale locale)
        : Translations(locale, table())
    { }
};

inline const TextEntry* FakeTextTree::table()
{
    static constexpr TextPiece pageTitle[] = {{TextPieceKind::Literal, 0, -1, u"Accueil"}};
    static constexpr TextPiece appTitle[] = {{TextPieceKind::Literal, 0, -1, u"Zindle*"}};
    static constexpr TextPiece namedSuccess[] = {{TextPieceKind::Literal, 0, -1, u"\u00AB "},
                                                 {TextPieceKind::Parameter, 0, -1, {}},
                                                 {TextPieceKind::Literal, 0, -1, u" \u00BB mis \u00E0 jour"}};
    static constexpr TextPiece caution[]
        = {{TextPieceKind::Literal, 0, -1, u"En continuant vous acceptez les "},
           {TextPieceKind::Link, 0, static_cast<qint16>(TextKey::about_termsAndConditions), {}}};
    static const auto entries = [] {
        std::array<TextEntry, textKeyCount> t{};
        t[int(TextKey::home_pageTitle)] = {pageTitle, 1};
        t[int(TextKey::general_appTitle)] = {appTitle, 1};
        t[int(TextKey::profile_update_namedSuccessMsg)] = {namedSuccess, 3};
        t[int(TextKey::intro_termsAndPolicyCaution)] = {caution, 2};
        return t;
    }();
    return entries.data();
}

} // namespace zindle::test
