/*
 * Compares thrown errors by value by rethrowing each one to learn its type, text and, for a
 * Failure, its presentation. The cheap identity and null checks come first, because rethrowing
 * needs a non-null pointer.
 */
#include "core/model/error_equality.h"

#include "core/async/stream_error.h"
#include "core/model/failure.h"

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

namespace {

// Gives nullopt for anything but a Failure, so two ordinary errors compare equal here.
std::optional<PresentedError> presentedFailure(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const Failure& failure) {
        return failure.present();
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace

bool sameThrownError(const std::exception_ptr& a, const std::exception_ptr& b)
{
    if (a == b)
        return true;
    if (!a || !b)
        return false;
    // An empty name means the type is unknown, and such errors match only by identity.
    const QByteArray type = thrownTypeName(a);
    if (type.isEmpty() || type != thrownTypeName(b) || errorText(a) != errorText(b))
        return false;
    // A failure thrown as an error may be told apart by more than its text: by how it presents.
    return presentedFailure(a) == presentedFailure(b);
}

} // namespace zindle
