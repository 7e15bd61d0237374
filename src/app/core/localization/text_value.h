#pragma once

#include <QList>
#include <QLocale>
#include <QString>
#include <QVariant>
#include <concepts>
#include <functional>
#include <type_traits>

namespace zindle {

// A value put into a parameterised text, as its text form. There is deliberately no default constructor:
// an argument struct cannot leave one of its members out.
class TextArg
{
public:
    TextArg(QString text)
        : m_text(std::move(text))
    { }
    TextArg(const char* text)
        : m_text(QString::fromUtf8(text))
    { }
    TextArg(QStringView text)
        : m_text(text.toString())
    { }
    TextArg(QLatin1StringView text)
        : m_text(text)
    { }
    TextArg(bool value)
        : m_text(value ? QStringLiteral("true") : QStringLiteral("false"))
    { }
    template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>) TextArg(T value)
        : m_text(QString::number(value))
    { }
    template <std::floating_point T>
    TextArg(T value)
        : m_text(QString::number(double(value), 'g', QLocale::FloatingPointShortest))
    { }
    TextArg(const QVariant& value)
        : m_text(value.toString())
    { }

    [[nodiscard]] const QString& text() const { return m_text; }

private:
    QString m_text;
};

// One piece of a rich text: plain text, or a link (its target names what a tap on it does).
struct TextSpan
{
    QString text;
    QString link;

    bool operator==(const TextSpan&) const = default;
};

// A styled text made of spans, in order.
struct RichText
{
    QList<TextSpan> children;

    [[nodiscard]] QString plainText() const;
    // For a QML Text with textFormat StyledText: links as <a href="target">, everything else escaped.
    [[nodiscard]] QString toHtml() const;
    bool operator==(const RichText&) const = default;
};

// Builds the span of a link in a rich text from the link's label. Not default-constructible, for the
// same reason as TextArg.
class LinkBuilder
{
public:
    template <typename F>
    requires std::is_invocable_r_v<TextSpan, F, const QString&> LinkBuilder(F f)
        : m_build(std::move(f))
    { }
    // A builder that makes the label a link to target.
    static LinkBuilder link(QString target);

    TextSpan operator()(const QString& label) const { return m_build(label); }

private:
    std::function<TextSpan(const QString&)> m_build;
};

enum class TextKind : quint8 { Plain, Parameterised, Rich };

} // namespace zindle
