#pragma once

#include <QByteArray>
#include <exception>

namespace zindle {

// Whether two thrown errors count as the same in failure values: the same object, or both absent, or
// objects of one nameable type (a std::exception subclass or a QString) with the same text.
bool sameThrownError(const std::exception_ptr& a, const std::exception_ptr& b);

// The dynamic type of a thrown object, when it is one we can name (for hashing); empty otherwise.
QByteArray thrownTypeName(const std::exception_ptr& error);

} // namespace zindle
