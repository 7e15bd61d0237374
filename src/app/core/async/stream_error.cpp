/*
 * Turns a captured exception into readable text and packs the one being handled into a value.
 */
#include "core/async/stream_error.h"

#include <stdexcept>

namespace zindle {

QString errorText(const std::exception_ptr& error)
{
    if (!error)
        return QStringLiteral("null");
    try {
        // An exception_ptr can't be inspected directly; rethrowing lets the catch clauses choose
        // the text by type.
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (const QString& s) {
        return s;
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

QString ErrorInfo::text() const
{
    return errorText(error);
}

ErrorInfo ErrorInfo::current(std::optional<QString> stackTrace)
{
    return ErrorInfo{std::current_exception(), std::move(stackTrace)};
}

} // namespace zindle
