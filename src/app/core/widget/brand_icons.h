#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <array>
#include <optional>

namespace zindle {

// The names of the app's icons. Each draws one glyph of the app's icon font (Material Icons).
enum class BrandIconName {
    account,
    announcement,
    add,
    calendar,
    chat,
    checkCircle,
    chevron,
    close,
    copy,
    errorCircle,
    globe,
    home,
    info,
    keyRound,
    lock,
    login,
    logout,
    membership,
    inbox,
    orders,
    payment,
    plans,
    power,
    radio,
    radioSelected,
    receiptText,
    refresh,
    refreshCw,
    register_, // "register"
    restore,
    server,
    settings,
    settings2,
    support,
    send,
    sync,
    ticket,
    warning,
    check,
    link,
    gift,
};

// One row of the icon table: the name as QML and the texts write it, the font's glyph name, its codepoint.
struct BrandIconGlyph
{
    BrandIconName icon;
    const char* name;
    const char* glyphName;
    char16_t codepoint;
};

// The font has one style. Where an outline glyph exists it is taken (person_outline, info_outline, ...);
// radioSelected and support are filled ones. Names that share a picture share a glyph.
inline constexpr std::array<BrandIconGlyph, 41> brandIconTable{{
    {BrandIconName::account, "account", "person_outline", 0xe7ff},
    {BrandIconName::add, "add", "add", 0xe145},
    {BrandIconName::announcement, "announcement", "announcement", 0xe85a},
    {BrandIconName::calendar, "calendar", "calendar_today", 0xe935},
    {BrandIconName::chat, "chat", "chat_bubble_outline", 0xe0cb},
    {BrandIconName::checkCircle, "checkCircle", "check_circle", 0xe86c},
    {BrandIconName::chevron, "chevron", "chevron_right", 0xe5cc}, // chevron_left 0xe5cb right to left
    {BrandIconName::close, "close", "close", 0xe5cd},
    {BrandIconName::copy, "copy", "content_copy", 0xe14d},
    {BrandIconName::errorCircle, "errorCircle", "error_outline", 0xe001},
    {BrandIconName::globe, "globe", "public", 0xe80b},
    {BrandIconName::home, "home", "home", 0xe88a},
    {BrandIconName::inbox, "inbox", "inbox", 0xe156},
    {BrandIconName::info, "info", "info_outline", 0xe88f},
    {BrandIconName::keyRound, "keyRound", "lock_outline", 0xe899},
    {BrandIconName::lock, "lock", "lock_outline", 0xe899},
    {BrandIconName::login, "login", "login", 0xea77},
    {BrandIconName::logout, "logout", "logout", 0xe9ba},
    {BrandIconName::membership, "membership", "card_membership", 0xe8f7},
    {BrandIconName::orders, "orders", "receipt", 0xe8b0},
    {BrandIconName::payment, "payment", "payment", 0xe8a1},
    {BrandIconName::plans, "plans", "workspace_premium", 0xe7af},
    {BrandIconName::power, "power", "power_settings_new", 0xe8ac},
    {BrandIconName::radio, "radio", "radio_button_unchecked", 0xe836},
    {BrandIconName::radioSelected, "radioSelected", "radio_button_checked", 0xe837},
    {BrandIconName::receiptText, "receiptText", "receipt", 0xe8b0},
    {BrandIconName::refresh, "refresh", "refresh", 0xe5d5},
    {BrandIconName::refreshCw, "refreshCw", "refresh", 0xe5d5},
    {BrandIconName::register_, "register", "person_add", 0xe7fe},
    {BrandIconName::restore, "restore", "restore", 0xe8b3},
    {BrandIconName::server, "server", "dns", 0xe875},
    {BrandIconName::settings, "settings", "settings", 0xe8b8},
    {BrandIconName::settings2, "settings2", "settings", 0xe8b8},
    {BrandIconName::support, "support", "support_agent", 0xf0e2},
    {BrandIconName::send, "send", "send", 0xe163},
    {BrandIconName::sync, "sync", "refresh", 0xe5d5},
    {BrandIconName::ticket, "ticket", "confirmation_number", 0xe638},
    {BrandIconName::warning, "warning", "warning_amber", 0xf083},
    {BrandIconName::check, "check", "check", 0xe5ca},
    {BrandIconName::link, "link", "link", 0xe157},
    {BrandIconName::gift, "gift", "card_giftcard", 0xe8f6},
}};

// Glyphs the shell's blocks draw directly, from the same font.
enum class ShellGlyph { back, menu, close, info, error, expand, speed, transfer, chevron };

class BrandIcons
{
public:
    // The resource holding the icon font.
    static inline const QString fontResource = QStringLiteral(":/fonts/MaterialIcons-Regular.ttf");

    // Loads the font once (on the GUI thread) and answers its family; throws when it is not in the resources.
    static QString fontFamily();

    [[nodiscard]] static std::optional<BrandIconName> fromName(const QString& name);
    [[nodiscard]] static const BrandIconGlyph& entry(BrandIconName icon);
    // The glyph's text; only the chevron differs in right-to-left text.
    [[nodiscard]] static QString glyph(BrandIconName icon, bool rtl = false);
    // Back arrow and chevron have right-to-left glyphs of their own.
    [[nodiscard]] static QString glyph(ShellGlyph glyph, bool rtl = false);
};

// The icon table for QML: BrandIcons.glyph("settings"), BrandIcons.shell("back", rtl).
class BrandIconsQml : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(BrandIcons)
    QML_SINGLETON
    Q_PROPERTY(QString fontFamily READ fontFamily CONSTANT)
    // The app's layout direction is right to left.
    Q_PROPERTY(bool rtl READ rtl NOTIFY rtlChanged)
public:
    explicit BrandIconsQml(QObject* parent = nullptr);
    [[nodiscard]] QString fontFamily() const;
    [[nodiscard]] bool rtl() const;
    // Empty for an unknown name (and a warning in the log).
    Q_INVOKABLE QString glyph(const QString& name, bool rtl = false) const;
    Q_INVOKABLE QString shell(const QString& name, bool rtl = false) const;

signals:
    void rtlChanged();
};

} // namespace zindle
