// The core's parse over its three input forms (JSON configuration, YAML with "proxies", share links),
// followed by the size check and the write-out that parse does.
#include "bounds.h"
#include "subscription.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace zindle::core;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto config = parseSubscription(text);
    if (config && estimatedDumpSize(*config, 2) <= maxConfigBytes) {
        try {
            (void)config->dump(2);
        } catch (const Json::type_error&) { }
    }
    return 0;
}
