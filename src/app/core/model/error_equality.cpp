#include "core/model/error_equality.h"

#include "core/async/stream_error.h"

#include <QByteArray>
#include <QString>
#include <typeinfo>

namespace zindle {

QByteArray thrownTypeName(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return typeid(e).name();
    } catch (const QString&) {
        return "QString";
    } catch (...) {
        return {};
    }
}

bool sameThrownError(const std::exception_ptr& a, const std::exception_ptr& b)
{
    if (a == b)
        return true;
    if (!a || !b)
        return false;
    const QByteArray type = thrownTypeName(a);
    return !type.isEmpty() && type == thrownTypeName(b) && errorText(a) == errorText(b);
}

} // namespace zindle
