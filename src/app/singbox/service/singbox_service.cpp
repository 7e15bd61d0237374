/*
 * Writes the options as JSON text when called, before the returned task runs, and passes that text
 * on.
 */
#include "singbox/service/singbox_service.h"

#if __has_include("singbox/model/singbox_config_option.h")
#include "singbox/model/singbox_config_option.h"

namespace zindle {

CoreTask<void> SingboxService::changeOptions(const SingboxConfigOption& options)
{
    return changeOptionsDocument(QString::fromStdString(options.toJson().dump()));
}

} // namespace zindle
#endif
