#pragma once

#include "core/logger/logger.h"

#include <typeinfo>

namespace zindle {

// The name of a type as written, without its namespaces ("PreferencesNotifier<bool>").
QString className(const std::type_info& type);

// The logger named after the run-time class of obj (namespaces dropped).
Logger& loggerForObject(const std::type_info& type);

// Layer mixins: each gives its class logger(), named after the object's own run-time class.
// The layers behave alike; they only say where a class belongs.
class LoggerMixin
{
public:
    virtual ~LoggerMixin() = default;
    [[nodiscard]] Logger& logger() const { return loggerForObject(typeid(*this)); }
};

class AppLogger : public virtual LoggerMixin
{
};
class InfraLogger : public virtual LoggerMixin
{
};
class PresLogger : public virtual LoggerMixin
{
};

} // namespace zindle
