#pragma once

#include <QString>
#include <expected>

namespace zindle {

// A native call's outcome: the value, or the core's error text.
template <typename T> using CoreResult = std::expected<T, QString>;

// Most calls: an empty reply is success, any other reply is the error text, unchanged.
CoreResult<void> emptyReplyResult(const QString& reply);
// generateConfig: a reply beginning with "error" fails with the rest (a ":" or blank after it stays); any
// other reply, the empty one too, is the configuration.
CoreResult<QString> generateConfigResult(const QString& reply);
// generateWarpConfig: a reply beginning with "error:" fails with the rest; any other reply is the JSON text
// of the account, to be read by the caller.
CoreResult<QString> warpConfigResult(const QString& reply);

} // namespace zindle
