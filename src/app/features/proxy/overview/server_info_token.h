#pragma once

#include "core/providers/provider_container.h"

#include <QCoroTask>
#include <QString>
#include <functional>
#include <optional>

namespace zindle {

// Reads the stored panel token; none when signed out.
using PanelTokenReader = std::function<QCoro::Task<std::optional<QString>>()>;

// Where the server-info request takes its token from: the panel's stored token (tests replace it).
extern const Provider<PanelTokenReader> serverInfoTokenProvider;

} // namespace zindle
