/*
 * Turns icon names into one-character strings to be drawn in the app's icon font, and loads that
 * font. A call from QML goes through BrandIconsQml, which looks the name up, logs a warning and
 * returns an empty string when it finds none, and otherwise hands the enum value to BrandIcons for
 * the codepoint. The lookup tables are constant; the one result kept between calls is the font
 * family.
 */
#include "core/widget/brand_icons.h"

#include "core/logger/logger.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QStringList>
#include <stdexcept>

namespace zindle {

namespace {

Logger& brandIconsLog()
{
    return Logger::get(QStringLiteral("BrandIcons"));
}

QString text(char16_t codepoint)
{
    return QString(QChar(codepoint));
}

} // namespace

QString BrandIcons::fontFamily()
{
    // A throw leaves the static uninitialised, so a failed load is tried again at the next call,
    // while a success is kept for the life of the process.
    static const QString family = [] {
        const int id = QFontDatabase::addApplicationFont(fontResource);
        const QStringList families = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
        if (families.isEmpty())
            throw std::runtime_error("the icon font is missing from the resources: "
                                     + fontResource.toStdString());
        return families.first();
    }();
    return family;
}

std::optional<BrandIconName> BrandIcons::fromName(const QString& name)
{
    for (const auto& e : brandIconTable)
        if (name == QLatin1String(e.name))
            return e.icon;
    return std::nullopt;
}

const BrandIconGlyph& BrandIcons::entry(BrandIconName icon)
{
    for (const auto& e : brandIconTable)
        if (e.icon == icon)
            return e;
    // Reached when an enum value has no row in brandIconTable, so a new icon needs its row there
    // as well.
    throw std::logic_error("icon without a glyph");
}

QString BrandIcons::glyph(BrandIconName icon, bool rtl)
{
    // The table row holds only the left-to-right chevron, so the mirrored one comes from the
    // overload below: with rtl true the result is 0xe5cb instead of 0xe5cc.
    if (icon == BrandIconName::chevron)
        return glyph(ShellGlyph::chevron, rtl);
    return text(entry(icon).codepoint);
}

QString BrandIcons::glyph(ShellGlyph glyph, bool rtl)
{
    switch (glyph) {
    case ShellGlyph::back:
        return text(rtl ? 0xe5c8 : 0xe5c4); // arrow_forward, arrow_back
    case ShellGlyph::menu:
        return text(0xe5d2); // menu
    case ShellGlyph::close:
        return text(0xe5cd); // close
    case ShellGlyph::info:
        return text(0xe88f); // info_outline
    case ShellGlyph::error:
        return text(0xe001); // error_outline
    case ShellGlyph::expand:
        return text(0xe5cf); // expand_more
    case ShellGlyph::speed:
        return text(0xe9e4); // speed
    case ShellGlyph::transfer:
        return text(0xe8d5); // swap_vert
    case ShellGlyph::chevron:
        return text(rtl ? 0xe5cb : 0xe5cc); // chevron_left, chevron_right
    }
    return {};
}

BrandIconsQml::BrandIconsQml(QObject* parent)
    : QObject(parent)
{
    // The application object must already exist here; the signal makes QML bindings on rtl read
    // the direction again.
    connect(qGuiApp, &QGuiApplication::layoutDirectionChanged, this, &BrandIconsQml::rtlChanged);
}

bool BrandIconsQml::rtl() const
{
    return QGuiApplication::layoutDirection() == Qt::RightToLeft;
}

QString BrandIconsQml::fontFamily() const
{
    return BrandIcons::fontFamily();
}

QString BrandIconsQml::glyph(const QString& name, bool rtl) const
{
    const auto icon = BrandIcons::fromName(name);
    if (!icon) {
        brandIconsLog().warning(QStringLiteral("unknown icon [%1]").arg(name));
        return {};
    }
    return BrandIcons::glyph(*icon, rtl);
}

QString BrandIconsQml::shell(const QString& name, bool rtl) const
{
    static const std::pair<const char*, ShellGlyph> names[] = {
        {"back", ShellGlyph::back},   {"menu", ShellGlyph::menu},         {"close", ShellGlyph::close},
        {"info", ShellGlyph::info},   {"error", ShellGlyph::error},       {"expand", ShellGlyph::expand},
        {"speed", ShellGlyph::speed}, {"transfer", ShellGlyph::transfer}, {"chevron", ShellGlyph::chevron},
    };
    for (const auto& [n, g] : names)
        if (name == QLatin1String(n))
            return BrandIcons::glyph(g, rtl);
    brandIconsLog().warning(QStringLiteral("unknown shell glyph [%1]").arg(name));
    return {};
}

} // namespace zindle
