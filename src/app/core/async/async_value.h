#pragma once

#include "core/async/stream_error.h"

#include <optional>
#include <variant>

namespace zindle {

// The state of something that arrives later: loading, a value, or an error with its stack text.
// While loading again after a value or error, the previous value is kept (previous()), as screens
// usually keep showing it.
template <typename T> class AsyncValue
{
public:
    AsyncValue() = default; // loading
    static AsyncValue loading() { return {}; }
    static AsyncValue data(T value)
    {
        AsyncValue v;
        v.m_state = std::move(value);
        return v;
    }
    static AsyncValue error(ErrorInfo error)
    {
        AsyncValue v;
        v.m_state = std::move(error);
        return v;
    }
    // Loading, remembering the value of `before` (if any) as previous().
    static AsyncValue reloading(const AsyncValue& before)
    {
        AsyncValue v;
        if (const T* p = before.valueOrNull())
            v.m_previous = *p;
        else
            v.m_previous = before.m_previous;
        return v;
    }

    [[nodiscard]] bool isLoading() const { return std::holds_alternative<std::monostate>(m_state); }
    [[nodiscard]] bool hasValue() const { return std::holds_alternative<T>(m_state); }
    [[nodiscard]] bool hasError() const { return std::holds_alternative<ErrorInfo>(m_state); }

    [[nodiscard]] const T* valueOrNull() const { return std::get_if<T>(&m_state); }
    // The value; rethrows the error; throws std::logic_error while loading.
    [[nodiscard]] const T& requireValue() const
    {
        if (const T* v = valueOrNull())
            return *v;
        if (const ErrorInfo* e = errorOrNull())
            e->rethrow();
        throw std::logic_error("AsyncValue is loading");
    }
    [[nodiscard]] const ErrorInfo* errorOrNull() const { return std::get_if<ErrorInfo>(&m_state); }
    [[nodiscard]] const std::optional<T>& previous() const { return m_previous; }

    bool operator==(const AsyncValue& o) const
    {
        if (m_state.index() != o.m_state.index())
            return false;
        if (hasValue())
            return compareValues(*valueOrNull(), *o.valueOrNull());
        if (hasError())
            return errorOrNull()->error == o.errorOrNull()->error;
        return true;
    }

private:
    static bool compareValues(const T& a, const T& b)
    {
        if constexpr (std::equality_comparable<T>)
            return a == b;
        else
            return false;
    }

    std::variant<std::monostate, T, ErrorInfo> m_state;
    std::optional<T> m_previous;
};

} // namespace zindle
