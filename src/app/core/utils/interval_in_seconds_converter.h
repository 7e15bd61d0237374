#pragma once

#include <chrono>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace zindle {

// Durations stored as whole seconds.
class IntervalInSecondsConverter
{
public:
    // Throws std::invalid_argument for anything but an integer.
    [[nodiscard]] static std::chrono::milliseconds fromJson(const nlohmann::ordered_json& json)
    {
        if (!json.is_number_integer())
            throw std::invalid_argument("interval in seconds must be an integer, got " + json.dump());
        return std::chrono::seconds(json.get<std::int64_t>());
    }
    // Whole seconds, fractions dropped toward zero.
    [[nodiscard]] static nlohmann::ordered_json toJson(std::chrono::milliseconds duration)
    {
        return std::chrono::duration_cast<std::chrono::seconds>(duration).count();
    }
};

} // namespace zindle
