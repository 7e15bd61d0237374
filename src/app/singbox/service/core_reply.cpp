/*
 * Sorts the core's reply texts into values and errors, either by emptiness or by a leading marker
 * that is cut off.
 */
#include "singbox/service/core_reply.h"

namespace zindle {

namespace {

CoreResult<QString> failOnPrefix(const QString& reply, QLatin1StringView prefix)
{
    // Case-sensitive: "error: x" fails with ": x" under "error" and with " x" under "error:".
    if (reply.startsWith(prefix))
        return std::unexpected(reply.mid(prefix.size()));
    return reply;
}

} // namespace

CoreResult<void> emptyReplyResult(const QString& reply)
{
    if (!reply.isEmpty())
        return std::unexpected(reply);
    return {};
}

CoreResult<QString> generateConfigResult(const QString& reply)
{
    return failOnPrefix(reply, QLatin1StringView("error"));
}

CoreResult<QString> warpConfigResult(const QString& reply)
{
    return failOnPrefix(reply, QLatin1StringView("error:"));
}

} // namespace zindle
