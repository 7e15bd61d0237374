// The comment lines at the top of a downloaded body that stand in for subscription headers.
#include "features/profile/data/subscription_headers.h"
#include "fuzz_quiet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace zindle;
    fuzz::silenceLogs();
    const HeaderMap headers = SubscriptionHeaders::parseFromContent(fuzz::text(data, size));
    (void)headers.size();
    return 0;
}
