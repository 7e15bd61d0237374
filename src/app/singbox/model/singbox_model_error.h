#pragma once

#include <QString>
#include <stdexcept>

namespace zindle {

// A core message that does not have the shape its record needs.
class SingboxModelError : public std::runtime_error
{
public:
    explicit SingboxModelError(const QString& message)
        : std::runtime_error(message.toStdString())
    { }
};

} // namespace zindle
