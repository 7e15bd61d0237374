/*
 * Provides a reader that calls getToken() anew on every use, keeping no token here.
 */
#include "features/proxy/overview/server_info_token.h"

#include "features/panel/data/panel_credentials.h"

namespace zindle {

const Provider<PanelTokenReader> serverInfoTokenProvider{
    "serverInfoTokenProvider", [](Ref&) -> PanelTokenReader { return [] { return getToken(); }; }};

} // namespace zindle
