/*
 * Gives failures derived from UnexpectedFailureBase their shared text form and content equality,
 * both read from the one optional ErrorInfo the base holds.
 */
#include "core/model/failure.h"

#include "core/model/error_equality.h"

namespace zindle {

QString UnexpectedFailureBase::unexpectedText(const QString& family) const
{
    return family
        + QStringLiteral(".unexpected(error: %1, stackTrace: %2)")
              .arg(errorText(error()), stackTrace().value_or(QStringLiteral("null")));
}

bool UnexpectedFailureBase::sameUnexpected(const UnexpectedFailureBase& other) const
{
    if (m_error.has_value() != other.m_error.has_value())
        return false;
    // The check above leaves both sides with an error or both without; without, they are equal.
    return !m_error || (sameThrownError(error(), other.error()) && stackTrace() == other.stackTrace());
}

} // namespace zindle
