/*
 * Gives each C++ type a logger named after its class, demangling the name once per type and
 * caching the logger.
 */
#include "core/logger/layer_loggers.h"

#include <cxxabi.h>
#include <map>
#include <memory>
#include <mutex>
#include <typeindex>

namespace zindle {

QString className(const std::type_info& type)
{
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
    QString name
        = status == 0 && demangled ? QString::fromUtf8(demangled.get()) : QString::fromLatin1(type.name());
    // Drop namespaces, but not the "::" inside template arguments.
    const auto angle = name.indexOf(u'<');
    // For "a::B<c::D>" angle is 4 and the size 10, so the backward search starts at -7, index 3,
    // and finds the "::" at 1, leaving "B<c::D>".
    const auto cut = name.lastIndexOf(QStringLiteral("::"), angle < 0 ? -1 : angle - name.size() - 1);
    return cut >= 0 ? name.mid(cut + 2) : name;
}

Logger& loggerForObject(const std::type_info& type)
{
    static std::mutex mutex;
    static std::map<std::type_index, Logger*> cache;
    // Guards the cache, which callers on different threads share.
    std::scoped_lock lock(mutex);
    auto& slot = cache[std::type_index(type)];
    if (!slot)
        slot = &Logger::get(className(type));
    return *slot;
}

} // namespace zindle
