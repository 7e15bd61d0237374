// Messages from the core as the app decodes them: status events, groups and traffic figures.
#include "fuzz_quiet.h"
#include "singbox/model/singbox_outbound.h"
#include "singbox/model/singbox_stats.h"
#include "singbox/model/singbox_status.h"

#include <nlohmann/json.hpp>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace zindle;
    fuzz::silenceLogs();
    using Json = nlohmann::ordered_json;
    // With exceptions turned off by the last argument, a syntax error gives a discarded value,
    // which no decoder gets to see.
    const Json message = Json::parse(data, data + size, nullptr, false);
    if (message.is_discarded())
        return 0;
    // Each decoder has a try of its own, so a message that one refuses by throwing still reaches
    // the next.
    try {
        (void)SingboxStatus::fromEvent(message).toString();
    } catch (const std::exception&) { }
    try {
        (void)SingboxOutboundGroup::listFromJson(message);
    } catch (const std::exception&) { }
    try {
        (void)SingboxStats::fromJson(message);
    } catch (const std::exception&) { }
    return 0;
}
