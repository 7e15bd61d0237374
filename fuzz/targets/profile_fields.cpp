// The profile parser's field readers: usage figures, update interval and title.
#include "features/profile/data/profile_parser.h"
#include "fuzz_quiet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace zindle;
    fuzz::silenceLogs();
    const QString input = fuzz::text(data, size);
    // Each reader gets the same text in its own try, so an exception from one does not keep the
    // input from the others. An exception not derived from std::exception still ends the run.
    try {
        if (const auto info = ProfileParser::parseSubscriptionInfo(input))
            (void)info->toString();
    } catch (const std::exception&) { }
    try {
        (void)ProfileParser::parseUpdateInterval(input).toString();
    } catch (const std::exception&) { }
    try {
        (void)ProfileParser::parseTitle(input);
    } catch (const std::exception&) { }
    return 0;
}
