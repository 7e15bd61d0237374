// The thirteen C functions. Each copies its arguments, never lets an exception out, and answers in a
// per-thread buffer that stays valid until the thread's next call.
#include "core.h"
#include "text.h"
#include "zindle_core.h"

#include <string>

namespace {

using zindle::core::Core;

// The caller does not own the returned pointer: it copies the text and must not free it. A later
// call on the same thread overwrites or moves the bytes.
char* reply(std::string text)
{
    thread_local std::string buffer;
    buffer = zindle::core::toValidUtf8(text);
    return buffer.data();
}

// A null pointer becomes an empty string, since building a std::string from null is undefined
// behaviour.
std::string arg(const char* text)
{
    return text ? std::string(text) : std::string();
}

// The callable runs to its end before the thread's buffer is touched. A failure comes back as
// ordinary text with an "internal error" prefix, because a C caller has no other way to see an
// exception.
template <typename F> char* guarded(F&& call)
{
    try {
        return reply(call());
    } catch (const std::exception& e) {
        return reply(std::string("internal error: ") + e.what());
    } catch (...) {
        return reply("internal error");
    }
}

} // namespace

extern "C" {

void setupOnce(void* api)
{
    // There is no return value here, so an exception has nowhere to go and is dropped.
    try {
        Core::instance().setMessaging(static_cast<const ZindleMessagingApi*>(api));
    } catch (...) { }
}

char* setup(char* baseDir, char* workingDir, char* tempDir, long long statusPort, unsigned char)
{
    return guarded(
        [&] { return Core::instance().setup(arg(baseDir), arg(workingDir), arg(tempDir), statusPort); });
}

char* parse(char* configPath, char* tempPath, unsigned char)
{
    return guarded([&] {
        // The null tests come first, because the emptiness tests dereference both pointers.
        if (!configPath || !tempPath || !*configPath || !*tempPath)
            return std::string("parse needs the configuration path and the path of the text to check");
        return Core::instance().parse(configPath, tempPath);
    });
}

char* changeQuorvixOptions(char* optionsJson)
{
    return guarded([&] { return Core::instance().changeOptions(arg(optionsJson)); });
}

char* generateConfig(char* configPath)
{
    return guarded([&] {
        // This inner handler catches before guarded() does, so a failed generation answers with
        // "error: " and not "internal error: ".
        try {
            return Core::instance().generateConfig(arg(configPath));
        } catch (const std::exception& e) {
            return std::string("error: ") + e.what();
        }
    });
}

char* start(char* configPath, unsigned char)
{
    return guarded([&] { return Core::instance().start(arg(configPath)); });
}

char* stop(void)
{
    return guarded([&] { return Core::instance().stop(); });
}

char* restart(char* configPath, unsigned char)
{
    return guarded([&] { return Core::instance().restart(arg(configPath)); });
}

char* startCommandClient(int command, long long port)
{
    return guarded([&] { return Core::instance().startCommandClient(command, port); });
}

char* stopCommandClient(int command)
{
    return guarded([&] { return Core::instance().stopCommandClient(command); });
}

char* selectOutbound(char* groupTag, char* outboundTag)
{
    return guarded([&] { return Core::instance().selectOutbound(arg(groupTag), arg(outboundTag)); });
}

char* urlTest(char* groupTag)
{
    return guarded([&] { return Core::instance().urlTest(arg(groupTag)); });
}

char* generateWarpConfig(char*, char*, char*)
{
    return reply("error: WARP registration is not available in this core");
}
}
