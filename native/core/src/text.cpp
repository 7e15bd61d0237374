/*
 * Validates and repairs UTF-8, trims and splits input, converts base64 and percent escapes, and
 * reads port numbers. No function keeps state between calls, and the decoders report bad input as
 * an empty optional. trim and splitLines return views into the caller's buffer, which must outlive
 * them, while the other string results are copies. The UTF-8 check and the repair share one
 * sequence decoder, so they agree on which bytes are valid.
 */
#include "text.h"

#include <algorithm>
#include <charconv>

namespace zindle::core {

namespace {

// Length of the valid UTF-8 sequence at text[i], or 0.
size_t utf8SequenceLength(std::string_view text, size_t i)
{
    const auto c = static_cast<unsigned char>(text[i]);
    size_t len = 0;
    uint32_t min = 0;
    uint32_t cp = 0;
    if (c < 0x80)
        return 1;
    if ((c & 0xE0) == 0xC0) {
        len = 2;
        min = 0x80;
        cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        len = 3;
        min = 0x800;
        cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        len = 4;
        min = 0x10000;
        cp = c & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is invalid; checking here also keeps the loop
    // below inside the view.
    if (i + len > text.size())
        return 0;
    for (size_t k = 1; k < len; ++k) {
        const auto cc = static_cast<unsigned char>(text[i + k]);
        if ((cc & 0xC0) != 0x80)
            return 0;
        // Each continuation byte adds six bits: E2 82 AC starts as 0x2, becomes 0x82, then 0x20AC.
        cp = (cp << 6) | (cc & 0x3F);
    }
    // The minimum refuses overlong forms: C0 80 decodes to 0, below 0x80. Surrogates and values
    // past the last code point are refused too.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}

int base64Value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+' || c == '-')
        return 62;
    if (c == '/' || c == '_')
        return 63;
    return -1;
}

} // namespace

bool isValidUtf8(std::string_view text)
{
    for (size_t i = 0; i < text.size();) {
        const size_t len = utf8SequenceLength(text, i);
        if (len == 0)
            return false;
        i += len;
    }
    return true;
}

std::string toValidUtf8(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const size_t len = utf8SequenceLength(text, i);
        if (len == 0) {
            out.push_back('?');
            // Skip one byte only, so valid text right after a stray byte survives; one broken
            // sequence may therefore give several question marks.
            ++i;
        } else {
            out.append(text.substr(i, len));
            i += len;
        }
    }
    return out;
}

std::string_view trim(std::string_view text)
{
    const auto isSpace
        = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
    // A byte-order mark in front of a subscription is common and means nothing; there may be any number.
    for (;;) {
        while (!text.empty() && isSpace(text.front()))
            text.remove_prefix(1);
        if (!text.starts_with("\xEF\xBB\xBF"))
            break;
        text.remove_prefix(3);
    }
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

std::string toLower(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : char(c); });
    return out;
}

bool startsWithNoCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && toLower(text.substr(0, prefix.size())) == toLower(prefix);
}

std::vector<std::string_view> splitLines(std::string_view text)
{
    std::vector<std::string_view> lines;
    size_t start = 0;
    // The <= gives a text that ends in a newline a last empty line: "a\n" becomes "a" and "", and
    // an empty text becomes one empty line.
    while (start <= text.size()) {
        const size_t end = text.find('\n', start);
        std::string_view line
            = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return lines;
}

std::optional<std::string> decodeBase64(std::string_view text)
{
    std::string out;
    uint32_t acc = 0;
    int bits = 0;
    size_t padding = 0;
    size_t symbols = 0;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
            continue;
        if (c == '=') {
            ++padding;
            continue;
        }
        if (padding > 0)
            return std::nullopt;
        const int v = base64Value(c);
        if (v < 0)
            return std::nullopt;
        ++symbols;
        // Old bits may fall off the top, since at most the newest twelve are still needed.
        acc = (acc << 6) | uint32_t(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(char((acc >> bits) & 0xFF));
        }
    }
    // One symbol left over carries six bits, too few for a byte, so 5 symbols are refused; 6 or 7
    // pass even without padding.
    if (symbols == 0 || padding > 2 || symbols % 4 == 1)
        return std::nullopt;
    return out;
}

std::string encodeBase64(std::string_view data)
{
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    uint32_t acc = 0;
    int bits = 0;
    for (unsigned char c : data) {
        acc = (acc << 8) | c;
        bits += 8;
        while (bits >= 6) {
            bits -= 6;
            out.push_back(alphabet[(acc >> bits) & 0x3F]);
        }
    }
    // Leftover bits are filled with zeros on the right: "M" (0x4D) gives T, then its last two bits
    // 01 become 010000, which is Q, and padding makes "TQ==".
    if (bits > 0)
        out.push_back(alphabet[(acc << (6 - bits)) & 0x3F]);
    while (out.size() % 4 != 0)
        out.push_back('=');
    return out;
}

std::optional<std::string> percentDecode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        // Two characters must follow the sign: in "ab%4" i is 2 and the size is 4, so the text is
        // refused before a read past its end.
        if (i + 2 >= text.size())
            return std::nullopt;
        int value = 0;
        const auto [ptr, ec] = std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16);
        if (ec != std::errc() || ptr != text.data() + i + 3)
            return std::nullopt;
        out.push_back(char(value));
        i += 2;
    }
    return out;
}

std::optional<int> parsePort(std::string_view text)
{
    int value = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The pointer check refuses trailing text such as "443x"; the range check refuses 0 and 70000.
    if (text.empty() || ec != std::errc() || ptr != text.data() + text.size() || value < 1 || value > 65535)
        return std::nullopt;
    return value;
}

std::string inQuotes(std::string_view text)
{
    return "\"" + std::string(text) + "\"";
}

} // namespace zindle::core
