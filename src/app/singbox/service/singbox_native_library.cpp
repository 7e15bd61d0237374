/*
 * Wraps the C functions of a loaded core library as methods that take and return QString. A call
 * resolves its symbol, turns the text arguments into C buffers, calls the function and copies the
 * reply into a QString. Failures before the call leave the core untouched, but an unreadable reply
 * is noticed after the core has already acted. Each Symbol keeps its address after the first
 * successful lookup.
 */
#include "singbox/service/singbox_native_library.h"

#include "utils/utf8_text.h"

#include <QByteArray>
#include <cstring>
#include <dlfcn.h>

namespace zindle {

namespace {

// One text argument: a NUL-terminated UTF-8 copy that lives until the call returns.
class CText
{
public:
    // The function name serves the error messages alone. They leave out the argument's text, which
    // may be a key or a token.
    CText(const QString& text, const char* function)
    {
        // A QString may hold a NUL, but C text ends at the first one: "a", NUL, "b" would reach
        // the core as just "a".
        if (text.contains(QChar(u'\0')))
            throw NativeCoreError(
                QStringLiteral("an argument of [%1] holds a NUL character").arg(QLatin1String(function)));
        auto bytes = encodeUtf8Strict(text);
        if (!bytes)
            throw NativeCoreError(
                QStringLiteral("an argument of [%1] is not valid Unicode").arg(QLatin1String(function)));
        m_bytes = std::move(*bytes);
    }
    // QByteArray keeps a NUL after its data; data() hands the core a buffer of its own.
    char* get() { return m_bytes.data(); }

private:
    QByteArray m_bytes;
};

// The C signatures take an unsigned char, so true goes over as exactly 1 and false as 0.
unsigned char flag(bool value)
{
    return value ? 1 : 0;
}

// An empty reply is valid and comes back as an empty string; a null pointer is what counts as no
// reply.
QString readReply(const char* reply, const char* function)
{
    if (!reply)
        throw NativeCoreError(QStringLiteral("the core gave no reply to [%1]").arg(QLatin1String(function)));
    auto text = decodeUtf8Strict(QByteArrayView(reply, qsizetype(std::strlen(reply))));
    if (!text)
        throw NativeCoreError(
            QStringLiteral("the core's reply to [%1] is not valid UTF-8").arg(QLatin1String(function)));
    return std::move(*text);
}

} // namespace

SingboxNativeLibrary::SingboxNativeLibrary(void* library)
    : m_library(library)
{ }

template <typename Fn> Fn* SingboxNativeLibrary::resolve(Symbol<Fn>& symbol)
{
    // A failed lookup throws without storing anything, so the next call tries again.
    if (!symbol.fn) {
        dlerror();
        void* address = dlsym(m_library, symbol.name);
        if (!address)
            throw NativeCoreError(
                QStringLiteral("the core library has no function [%1]").arg(QLatin1String(symbol.name)));
        // Nothing checks the signature at run time. The type in the Symbol declaration must match
        // the exported function, or the call is undefined behaviour.
        symbol.fn = reinterpret_cast<Fn*>(address);
    }
    return symbol.fn;
}

void SingboxNativeLibrary::setupOnce(const void* messagingApi)
{
    // The C signature takes a plain void pointer, hence the cast. There is no reply to read, so a
    // missing symbol is the one error reported here.
    resolve(m_setupOnce)(const_cast<void*>(messagingApi));
}

QString SingboxNativeLibrary::setup(const QString& baseDir, const QString& workingDir, const QString& tempDir,
                                    qint64 statusPort, bool debug)
{
    // Resolved before the arguments are converted, so a missing function is reported first,
    // whatever the arguments hold.
    auto fn = resolve(m_setup);
    // Named locals keep the buffers alive until the reply has been read and copied.
    CText base(baseDir, m_setup.name), working(workingDir, m_setup.name), temp(tempDir, m_setup.name);
    return readReply(fn(base.get(), working.get(), temp.get(), statusPort, flag(debug)), m_setup.name);
}

QString SingboxNativeLibrary::parse(const QString& configPath, const QString& tempPath, bool debug)
{
    auto fn = resolve(m_parse);
    // Both parameters are char pointers, so the compiler would not notice if they were swapped in
    // the call below.
    CText config(configPath, m_parse.name), temp(tempPath, m_parse.name);
    return readReply(fn(config.get(), temp.get(), flag(debug)), m_parse.name);
}

QString SingboxNativeLibrary::changeQuorvixOptions(const QString& optionsJson)
{
    auto fn = resolve(m_changeQuorvixOptions);
    CText options(optionsJson, m_changeQuorvixOptions.name);
    return readReply(fn(options.get()), m_changeQuorvixOptions.name);
}

QString SingboxNativeLibrary::generateConfig(const QString& configPath)
{
    auto fn = resolve(m_generateConfig);
    CText config(configPath, m_generateConfig.name);
    return readReply(fn(config.get()), m_generateConfig.name);
}

QString SingboxNativeLibrary::start(const QString& configPath, bool disableMemoryLimit)
{
    auto fn = resolve(m_start);
    CText config(configPath, m_start.name);
    // An exception from readReply comes after the core has run, so it does not prove that nothing
    // was started.
    return readReply(fn(config.get(), flag(disableMemoryLimit)), m_start.name);
}

QString SingboxNativeLibrary::stop()
{
    // Without text arguments there is nothing to convert or keep alive, so resolving and calling
    // fit in one expression.
    return readReply(resolve(m_stop)(), m_stop.name);
}

QString SingboxNativeLibrary::restart(const QString& configPath, bool disableMemoryLimit)
{
    auto fn = resolve(m_restart);
    CText config(configPath, m_restart.name);
    return readReply(fn(config.get(), flag(disableMemoryLimit)), m_restart.name);
}

QString SingboxNativeLibrary::startCommandClient(int command, qint64 port)
{
    // qint64 is long long, so the port number goes over without conversion.
    return readReply(resolve(m_startCommandClient)(command, port), m_startCommandClient.name);
}

QString SingboxNativeLibrary::stopCommandClient(int command)
{
    return readReply(resolve(m_stopCommandClient)(command), m_stopCommandClient.name);
}

QString SingboxNativeLibrary::selectOutbound(const QString& groupTag, const QString& outboundTag)
{
    auto fn = resolve(m_selectOutbound);
    CText group(groupTag, m_selectOutbound.name), outbound(outboundTag, m_selectOutbound.name);
    return readReply(fn(group.get(), outbound.get()), m_selectOutbound.name);
}

QString SingboxNativeLibrary::urlTest(const QString& groupTag)
{
    auto fn = resolve(m_urlTest);
    CText group(groupTag, m_urlTest.name);
    return readReply(fn(group.get()), m_urlTest.name);
}

QString SingboxNativeLibrary::generateWarpConfig(const QString& licenseKey, const QString& previousAccountId,
                                                 const QString& previousAccessToken)
{
    auto fn = resolve(m_generateWarpConfig);
    const char* name = m_generateWarpConfig.name;
    // One name pointer serves all three conversions and the reply, so every error from here names
    // the same function.
    CText key(licenseKey, name), accountId(previousAccountId, name), token(previousAccessToken, name);
    return readReply(fn(key.get(), accountId.get(), token.get()), name);
}

} // namespace zindle
