#pragma once

#include "core/logger/logger.h"

#include <QString>
#include <cstddef>
#include <cstdint>

namespace zindle::fuzz {

// Log records would only slow the runs down.
inline void silenceLogs()
{
    static const bool once = [] {
        Logger::setThreshold(Level::Off);
        return true;
    }();
    (void)once;
}

inline QString text(const uint8_t* data, size_t size)
{
    return QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
}

} // namespace zindle::fuzz
