// Renaming duplicate outbound tags in a JSON configuration.
#include "features/profile/data/duplicate_node_names.h"
#include "fuzz_quiet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace zindle;
    fuzz::silenceLogs();
    static const DuplicateNodeNames dedup;
    (void)dedup.processJsonUtf8(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    return 0;
}
