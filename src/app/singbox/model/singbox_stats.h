#pragma once

#include <QString>
#include <nlohmann/json.hpp>

namespace zindle {

// The core's traffic counters.
struct SingboxStats
{
    qint64 connectionsIn = 0;
    qint64 connectionsOut = 0;
    qint64 uplink = 0; // bytes per second
    qint64 downlink = 0; // bytes per second
    qint64 uplinkTotal = 0; // bytes
    qint64 downlinkTotal = 0; // bytes

    // Every key must hold a number (a fraction is cut toward zero); otherwise throws SingboxModelError.
    static SingboxStats fromJson(const nlohmann::ordered_json& json);
    [[nodiscard]] nlohmann::ordered_json toJson() const;
    [[nodiscard]] QString toString() const;
    [[nodiscard]] std::size_t hash() const;
    bool operator==(const SingboxStats&) const = default;
};

// A JSON number as a 64-bit integer, cut toward zero (clamped at the type's ends); throws SingboxModelError
// naming key when value is no number.
qint64 jsonInteger(const nlohmann::ordered_json& value, const char* key);

} // namespace zindle
