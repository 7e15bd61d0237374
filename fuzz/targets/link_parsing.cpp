// Base64 subscription bodies and link parts as the app decodes them.
#include "fuzz_quiet.h"
#include "utils/link_parsers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace zindle;
    const QString input = fuzz::text(data, size);
    (void)decodeBase64Utf8(input);
    (void)safeDecodeBase64(input);
    (void)decodeUtf8Strict(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    return 0;
}
