/*
 * Builds the three kinds of state; each factory sets only the fields its kind uses, so the others
 * keep their defaults and don't disturb comparison.
 */
#include "core/viewmodel/async_state.h"

namespace zindle {

AsyncState AsyncState::ofLoading(QVariant previous)
{
    // A fresh state is already loading, so no kind is set.
    AsyncState s;
    s.m_previous = std::move(previous);
    return s;
}

AsyncState AsyncState::ofValue(QVariant value)
{
    AsyncState s;
    s.m_kind = Kind::Value;
    s.m_value = std::move(value);
    return s;
}

AsyncState AsyncState::ofError(QString text, QVariant previous)
{
    AsyncState s;
    s.m_kind = Kind::Error;
    s.m_errorText = std::move(text);
    s.m_previous = std::move(previous);
    return s;
}

} // namespace zindle
