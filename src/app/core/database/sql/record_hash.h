#pragma once

#include "core/database/converters/duration_converter.h"

#include <QDateTime>
#include <QHashFunctions>
#include <QString>
#include <optional>

namespace zindle {

// The parts of a row record's qHash: each field's hash, folded into the seed in field order.
inline size_t fieldHash(const QString& v, size_t seed)
{
    return ::qHash(v, seed);
}
inline size_t fieldHash(qint64 v, size_t seed)
{
    return ::qHash(v, seed);
}
inline size_t fieldHash(bool v, size_t seed)
{
    return ::qHash(v, seed);
}
inline size_t fieldHash(const QDateTime& v, size_t seed)
{
    return ::qHash(v, seed);
}
inline size_t fieldHash(Duration v, size_t seed)
{
    return ::qHash(qint64(v.count()), seed);
}
template <typename T> size_t fieldHash(const std::optional<T>& v, size_t seed)
{
    return v ? fieldHash(*v, seed) : ::qHash(0x5eed, seed);
}

inline size_t combineHash(size_t seed, size_t h)
{
    return seed ^ (h + 0x9e3779b9 + (seed << 6) + (seed >> 2));
}

} // namespace zindle
