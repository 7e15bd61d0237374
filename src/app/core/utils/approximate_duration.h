#pragma once

#include <QString>
#include <chrono>

namespace zindle {

// The duration rounded to a whole number of the largest unit (second to year) it holds at least once, in
// English whatever the UI language: "10 minutes", "1 hour", "2 days" for 36 hours; "zero" for none. A month
// counts 30 days and a year 365.
[[nodiscard]] QString approximateDuration(std::chrono::seconds duration);

} // namespace zindle
