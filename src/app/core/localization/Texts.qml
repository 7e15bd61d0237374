pragma Singleton
import QtQml
import Zindle

// The texts of the current locale: `text: Texts.t("home.pageTitle")`,
// `Texts.t("profile.update.namedSuccessMsg", {name: profile.name})`.
// Every binding that calls t() or rich() reads `locale`, so it re-evaluates when the locale changes.
QtObject {
    readonly property string locale: TextSource.locale

    function t(key, params) {
        return TextSource.text(locale, key, params ?? {})
    }

    // Styled text for a Text with textFormat: Text.StyledText; each link's target is its builder's name,
    // which onLinkActivated receives ("tos", "privacy", "tap").
    function rich(key) {
        return TextSource.richText(locale, key)
    }
}
