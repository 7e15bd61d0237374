/*
 * Keeps the replaced text as the leaving one and settles every field before either signal, so
 * handlers read matching values.
 */
#include "core/widget/text_transition.h"

namespace zindle {

void TextTransition::setText(const QString& text)
{
    if (m_hasText && text == m_text)
        return;
    const bool first = !m_hasText;
    m_hasText = true;
    m_leaving = first ? QString() : m_text;
    m_text = text;
    if (!first)
        ++m_transitions;
    emit textChanged();
    if (!first)
        emit crossOver();
}

} // namespace zindle
