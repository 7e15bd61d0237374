#pragma once

#include <nlohmann/json.hpp>

namespace zindle {

// The "data" object of the panel's guest configuration, held as the panel sent it. The app reads
// "email_whitelist_suffix", "is_email_verify" and "is_invite_force".
using GuestConfig = nlohmann::ordered_json;

} // namespace zindle
