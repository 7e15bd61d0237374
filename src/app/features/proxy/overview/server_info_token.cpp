#include "features/proxy/overview/server_info_token.h"

namespace zindle {

namespace {

QCoro::Task<std::optional<QString>> noToken()
{
    co_return std::nullopt;
}

} // namespace

const Provider<PanelTokenReader> serverInfoTokenProvider{"serverInfoTokenProvider",
                                                         [](Ref&) -> PanelTokenReader { return noToken; }};

} // namespace zindle
