#pragma once

#include <QString>
#include <stdexcept>

namespace zindle {

// The core cannot be reached or answered with something unreadable: the library or one of its functions is
// missing, a reply is null or not UTF-8, or an argument cannot be handed over as C text.
class NativeCoreError : public std::runtime_error
{
public:
    explicit NativeCoreError(const QString& message)
        : std::runtime_error(message.toStdString())
    { }
};

// The thirteen functions of one opened core library. Nothing is looked up on construction: each function's
// symbol is resolved on its first call through this object and kept. Not thread-safe by design: every thread
// has its own object (FFISingboxService::_box), so resolution needs no lock.
//
// Text arguments go over as NUL-terminated UTF-8 in buffers freed when the call returns (the core copies
// what it keeps). Replies belong to the core: they are copied at once and never freed here. Each method
// returns the reply as it came; reading it (empty means success, ...) is core_reply.h's matter. Every method
// throws NativeCoreError for a missing symbol, a null reply, a reply that is not UTF-8, or an argument
// with a NUL character or an unpaired surrogate.
class SingboxNativeLibrary
{
public:
    // library: a handle from dlopen; it is never closed.
    explicit SingboxNativeLibrary(void* library);
    SingboxNativeLibrary(const SingboxNativeLibrary&) = delete;
    SingboxNativeLibrary& operator=(const SingboxNativeLibrary&) = delete;

    void setupOnce(const void* messagingApi);
    QString setup(const QString& baseDir, const QString& workingDir, const QString& tempDir,
                  qint64 statusPort, bool debug);
    QString parse(const QString& configPath, const QString& tempPath, bool debug);
    QString changeQuorvixOptions(const QString& optionsJson);
    QString generateConfig(const QString& configPath);
    QString start(const QString& configPath, bool disableMemoryLimit);
    QString stop();
    QString restart(const QString& configPath, bool disableMemoryLimit);
    QString startCommandClient(int command, qint64 port);
    QString stopCommandClient(int command);
    QString selectOutbound(const QString& groupTag, const QString& outboundTag);
    QString urlTest(const QString& groupTag);
    QString generateWarpConfig(const QString& licenseKey, const QString& previousAccountId,
                               const QString& previousAccessToken);

private:
    template <typename Fn> struct Symbol
    {
        const char* name;
        Fn* fn = nullptr;
    };
    template <typename Fn> Fn* resolve(Symbol<Fn>& symbol);

    void* m_library;
    Symbol<void(void*)> m_setupOnce{"setupOnce"};
    Symbol<char*(char*, char*, char*, long long, unsigned char)> m_setup{"setup"};
    Symbol<char*(char*, char*, unsigned char)> m_parse{"parse"};
    Symbol<char*(char*)> m_changeQuorvixOptions{"changeQuorvixOptions"};
    Symbol<char*(char*)> m_generateConfig{"generateConfig"};
    Symbol<char*(char*, unsigned char)> m_start{"start"};
    Symbol<char*()> m_stop{"stop"};
    Symbol<char*(char*, unsigned char)> m_restart{"restart"};
    Symbol<char*(int, long long)> m_startCommandClient{"startCommandClient"};
    Symbol<char*(int)> m_stopCommandClient{"stopCommandClient"};
    Symbol<char*(char*, char*)> m_selectOutbound{"selectOutbound"};
    Symbol<char*(char*)> m_urlTest{"urlTest"};
    Symbol<char*(char*, char*, char*)> m_generateWarpConfig{"generateWarpConfig"};
};

} // namespace zindle
