// Answer headers as a server may send them ("name: value" per line) through the profile parser.
#include "features/profile/data/profile_parser.h"
#include "fuzz_quiet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace zindle;
    fuzz::silenceLogs();
    const QString input = fuzz::text(data, size);
    // The first line serves as the URL and the rest as headers. Without a line break the whole
    // input is the URL, and mid(input.size()) leaves an empty text, so no header is read.
    const qsizetype firstBreak = input.indexOf(u'\n');
    const QString url = firstBreak < 0 ? input : input.left(firstBreak);
    HeaderMap headers;
    for (const QString& line : input.mid(firstBreak < 0 ? input.size() : firstBreak + 1).split(u'\n')) {
        const qsizetype colon = line.indexOf(u':');
        // Lines without a colon or with nothing before it are dropped. Only the first colon
        // splits: "a: b:c" gives "a" the value "b:c".
        if (colon > 0)
            headers[line.left(colon).trimmed()].append(line.mid(colon + 1).trimmed());
    }
    for (const QStringView name : SubscriptionHeaders::subInfoHeaders) {
        (void)SubscriptionHeaders::values(headers, name);
        (void)SubscriptionHeaders::single(headers, name);
    }
    try {
        const RemoteProfileEntity profile = ProfileParser::parse(url, headers);
        (void)profile.toString();
    } catch (const std::exception&) { }
    return 0;
}
