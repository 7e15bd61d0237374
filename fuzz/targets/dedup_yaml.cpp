// Renaming duplicate node names in a YAML subscription, line by line.
#include "features/profile/data/duplicate_node_names.h"
#include "fuzz_quiet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace zindle;
    fuzz::silenceLogs();
    static const DuplicateNodeNames dedup;
    const QString input = fuzz::text(data, size);
    (void)dedup.processYaml(input);
    for (const QStringView line : QStringView(input).split(u'\n'))
        (void)DuplicateNodeNames::extractNameFromYamlLine(line);
    return 0;
}
