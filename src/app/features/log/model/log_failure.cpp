/*
 * Gives the log failure its localized text and a hash built from its error.
 */
#include "features/log/model/log_failure.h"

#include "core/localization/text_lookup.h"
#include "core/model/error_equality.h"

#include <QHashFunctions>

namespace zindle {

PresentedError LogUnexpectedFailure::present() const
{
    return PresentedError{textByKey(QStringLiteral("failure.unexpected")), std::nullopt};
}

std::size_t LogUnexpectedFailure::hash() const
{
    const std::optional<ErrorInfo>& e = unexpectedError();
    if (!e)
        return qHashMulti(0, QStringLiteral("LogUnexpectedFailure"));
    // The stack is part of the hash; a missing one hashes like an empty one.
    return qHashMulti(0, QStringLiteral("LogUnexpectedFailure"), thrownTypeName(e->error), e->text(),
                      e->stackTrace.value_or(QString()));
}

} // namespace zindle
