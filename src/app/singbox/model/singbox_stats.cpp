/*
 * Reads the core's traffic counters into a record and writes them back under the same keys. It
 * also holds the number conversion that the outbound parser shares. Each counter must first be
 * present and then be a number, and the first one that fails ends the parse.
 */
#include "singbox/model/singbox_stats.h"

#include "singbox/model/singbox_model_error.h"

#include <QHashFunctions>
#include <cmath>
#include <limits>

namespace zindle {

using Json = nlohmann::ordered_json;

qint64 jsonInteger(const Json& value, const char* key)
{
    if (!value.is_number())
        throw SingboxModelError(QStringLiteral("[%1] is not a number").arg(QLatin1StringView(key)));
    // This test comes before the signed one because is_number_integer() is also true for unsigned
    // values. Anything above the qint64 maximum is held at that maximum instead of turning
    // negative.
    if (value.is_number_unsigned()) {
        const auto u = value.get<quint64>();
        return u > quint64(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max()
                                                               : qint64(u);
    }
    if (value.is_number_integer())
        return value.get<qint64>();
    // Cuts toward zero, so 2.7 gives 2 and -2.7 gives -2. In the upper check the literal rounds to
    // 2^63 as a double, which no longer fits, hence >= there.
    const double d = std::trunc(value.get<double>());
    // Out-of-range conversion is undefined behaviour in C++: clamp instead.
    if (d >= 9223372036854775807.0)
        return std::numeric_limits<qint64>::max();
    if (d <= -9223372036854775808.0)
        return std::numeric_limits<qint64>::min();
    return qint64(d);
}

namespace {

// Tells an absent key from a bad one: absent is reported as missing, while a null that is present
// reaches jsonInteger and is reported as not a number.
qint64 counter(const Json& json, const char* key)
{
    const auto it = json.find(key);
    if (it == json.end())
        throw SingboxModelError(QStringLiteral("missing [%1]").arg(QLatin1StringView(key)));
    return jsonInteger(*it, key);
}

} // namespace

SingboxStats SingboxStats::fromJson(const Json& json)
{
    if (!json.is_object())
        throw SingboxModelError(QStringLiteral("stats are not an object"));
    return SingboxStats{
        .connectionsIn = counter(json, "connections-in"),
        .connectionsOut = counter(json, "connections-out"),
        .uplink = counter(json, "uplink"),
        .downlink = counter(json, "downlink"),
        .uplinkTotal = counter(json, "uplink-total"),
        .downlinkTotal = counter(json, "downlink-total"),
    };
}

Json SingboxStats::toJson() const
{
    Json json = Json::object();
    json["connections-in"] = connectionsIn;
    json["connections-out"] = connectionsOut;
    json["uplink"] = uplink;
    json["downlink"] = downlink;
    json["uplink-total"] = uplinkTotal;
    json["downlink-total"] = downlinkTotal;
    return json;
}

QString SingboxStats::toString() const
{
    return QStringLiteral("SingboxStats(connectionsIn: %1, connectionsOut: %2, uplink: %3, downlink: %4, "
                          "uplinkTotal: %5, downlinkTotal: %6)")
        .arg(connectionsIn)
        .arg(connectionsOut)
        .arg(uplink)
        .arg(downlink)
        .arg(uplinkTotal)
        .arg(downlinkTotal);
}

std::size_t SingboxStats::hash() const
{
    return qHashMulti(0, connectionsIn, connectionsOut, uplink, downlink, uplinkTotal, downlinkTotal);
}

} // namespace zindle
