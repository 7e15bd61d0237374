#pragma once

#include <QHashFunctions>
#include <QString>
#include <optional>
#include <stdexcept>

namespace zindle {

// A text that is not a decimal integer where one is needed.
class NumberFormatError : public std::invalid_argument
{
public:
    explicit NumberFormatError(const QString& text)
        : std::invalid_argument(("FormatException: Invalid radix-10 number: " + text).toStdString())
    { }
};

// An integer range whose bounds may each be missing, written "10-30", "7" or "".
struct OptionalRange
{
    std::optional<int> min;
    std::optional<int> max;

    bool operator==(const OptionalRange&) const = default;

    // Throws std::invalid_argument ("Invalid range: <text>") for a wrong number of parts and
    // NumberFormatError for a part that is not an integer.
    [[nodiscard]] static OptionalRange parse(const QString& text, bool allowEmpty = false);
    [[nodiscard]] static std::optional<OptionalRange> tryParse(const QString& text, bool allowEmpty = false);

    [[nodiscard]] QString format() const;
    // The format, or the "not set" text when there are no bounds.
    [[nodiscard]] QString present() const;
    // "OptionalRange(min: 10, max: null)"
    [[nodiscard]] QString toString() const;

    // JSON form: the format.
    [[nodiscard]] QString toJson() const { return format(); }
    [[nodiscard]] static OptionalRange fromJson(const QString& text, bool allowEmpty)
    {
        return parse(text, allowEmpty);
    }
};

inline size_t qHash(const OptionalRange& r, size_t seed = 0)
{
    return qHashMulti(seed, r.min.value_or(0), r.min.has_value(), r.max.value_or(0), r.max.has_value());
}

} // namespace zindle
