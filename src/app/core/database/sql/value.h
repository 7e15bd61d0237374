#pragma once

#include <QString>
#include <concepts>
#include <optional>
#include <utility>

namespace zindle {

// One slot of a partial row: absent (not written) or a value. For a nullable column T is std::optional<U>,
// so a present std::nullopt writes NULL.
template <typename T> class Value
{
public:
    Value() = default;
    template <typename U>
    requires std::constructible_from<T, U&&> &&(!std::same_as<std::remove_cvref_t<U>, Value>)Value(U&& value)
        : m_value(T(std::forward<U>(value)))
    { }
    static Value absent() { return {}; }

    [[nodiscard]] bool present() const { return m_value.has_value(); }
    // Only when present().
    [[nodiscard]] const T& value() const { return *m_value; }

    bool operator==(const Value&) const = default;

private:
    std::optional<T> m_value;
};

// "Value(<text>)" or "Value.absent()".
template <typename T, typename F> QString valueText(const Value<T>& slot, F&& text)
{
    return slot.present() ? QStringLiteral("Value(%1)").arg(text(slot.value()))
                          : QStringLiteral("Value.absent()");
}

} // namespace zindle
