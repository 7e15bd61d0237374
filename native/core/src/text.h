#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zindle::core {

bool isValidUtf8(std::string_view text);
// Replies must be valid UTF-8 (the app refuses anything else), so stray bytes become '?'.
std::string toValidUtf8(std::string_view text);

std::string_view trim(std::string_view text);
std::string toLower(std::string_view text);
bool startsWithNoCase(std::string_view text, std::string_view prefix);
std::vector<std::string_view> splitLines(std::string_view text);

// Standard or URL-safe alphabet, padding optional, whitespace ignored; nullopt on any other byte.
std::optional<std::string> decodeBase64(std::string_view text);
std::string encodeBase64(std::string_view data);
// nullopt when a %-escape is malformed.
std::optional<std::string> percentDecode(std::string_view text);

std::optional<int> parsePort(std::string_view text);

// "text" with quotes, for error messages.
std::string inQuotes(std::string_view text);

} // namespace zindle::core
