#pragma once

// Internals of ViewModel::bind() and run(): how a provider's value becomes a bound member.

#include "core/async/async_value.h"
#include "core/viewmodel/async_state.h"

#include <type_traits>

namespace zindle::detail {

struct NoMap
{
};
struct NoResult
{
};

template <typename V> struct AsyncValueOf
{
    static constexpr bool isAsync = false;
};
template <typename T> struct AsyncValueOf<AsyncValue<T>>
{
    static constexpr bool isAsync = true;
    using Inner = T;
};

// What a provider's value V becomes in a bound member of type M.
template <typename M, typename V, typename Map> M boundValue(const V& v, const Map& map)
{
    constexpr bool noMap = std::is_same_v<Map, NoMap>;
    if constexpr (std::is_same_v<M, AsyncState>) {
        auto asState = [](auto&& x) {
            if constexpr (std::is_same_v<std::remove_cvref_t<decltype(x)>, AsyncState>)
                return x;
            else
                return AsyncState::ofValue(AsyncState::asVariant(x));
        };
        if constexpr (AsyncValueOf<V>::isAsync) {
            using T = typename AsyncValueOf<V>::Inner;
            if constexpr (noMap)
                return AsyncState::from(v);
            else if constexpr (std::is_invocable_v<const Map&, const T&>)
                return AsyncState::from(v, map); // the value inside, loading and errors as they are
            else
                return asState(map(v));
        } else if constexpr (noMap) {
            return AsyncState::ofValue(AsyncState::asVariant(v));
        } else {
            return asState(map(v));
        }
    } else if constexpr (noMap) {
        static_assert(std::is_convertible_v<const V&, M>,
                      "give bind() a function from the provider's value to the member's type");
        return M(v);
    } else {
        return M(map(v));
    }
}

} // namespace zindle::detail
