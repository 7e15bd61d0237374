#include "features/log/model/log_failure.h"

#include "core/localization/text_lookup.h"
#include "core/model/error_equality.h"

#include <QHashFunctions>

#include <typeinfo>

namespace zindle {


PresentedError LogUnexpectedFailure::present() const
{
    return PresentedError{textByKey(QStringLiteral("failure.unexpected")), std::nullopt};
}

QString LogUnexpectedFailure::toString() const
{
    const QString error = m_error ? m_error->text() : QStringLiteral("null");
    const QString stack = m_error && m_error->stackTrace ? *m_error->stackTrace : QStringLiteral("null");
    return QStringLiteral("LogFailure.unexpected(error: ") + error + QStringLiteral(", stackTrace: ") + stack
        + u')';
}

std::size_t LogUnexpectedFailure::hash() const
{
    if (!m_error)
        return qHashMulti(0, QStringLiteral("LogUnexpectedFailure"));
    return qHashMulti(0, QStringLiteral("LogUnexpectedFailure"), thrownTypeName(m_error->error), m_error->text(),
                      m_error->stackTrace.value_or(QString()));
}

bool operator==(const LogUnexpectedFailure& a, const LogUnexpectedFailure& b)
{
    if (a.m_error.has_value() != b.m_error.has_value())
        return false;
    if (!a.m_error)
        return true;
    return sameThrownError(a.m_error->error, b.m_error->error) && a.m_error->stackTrace == b.m_error->stackTrace;
}

} // namespace zindle
