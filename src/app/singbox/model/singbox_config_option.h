#pragma once

#include "core/preferences/region.h"
#include "core/utils/optional_range.h"
#include "singbox/model/log_level.h"

#include <QList>
#include <QString>
#include <array>
#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>

namespace zindle {

// Each enumeration below has a document text; IPv6Mode and DomainStrategy store that text too (their key),
// the others are stored by name.

enum class IPv6Mode { disable, enable, prefer, only };
inline constexpr std::array allIpv6Modes{IPv6Mode::disable, IPv6Mode::enable, IPv6Mode::prefer,
                                         IPv6Mode::only};

enum class DomainStrategy { auto_, preferIpv6, preferIpv4, ipv4Only, ipv6Only };
inline constexpr std::array allDomainStrategies{DomainStrategy::auto_, DomainStrategy::preferIpv6,
                                                DomainStrategy::preferIpv4, DomainStrategy::ipv4Only,
                                                DomainStrategy::ipv6Only};

enum class TunImplementation { mixed, system, gvisor };
inline constexpr std::array allTunImplementations{TunImplementation::mixed, TunImplementation::system,
                                                  TunImplementation::gvisor};

enum class MuxProtocol { h2mux, smux, yamux };
inline constexpr std::array allMuxProtocols{MuxProtocol::h2mux, MuxProtocol::smux, MuxProtocol::yamux};

enum class WarpDetourMode { proxyOverWarp, warpOverProxy };
inline constexpr std::array allWarpDetourModes{WarpDetourMode::proxyOverWarp, WarpDetourMode::warpOverProxy};

namespace config_enums {
// The document (and stored) text: "ipv4_only", "" for auto, ...
QString key(IPv6Mode value);
QString key(DomainStrategy value);
// Lookup by key; nothing when no value has that key.
std::optional<IPv6Mode> ipv6ModeFromKey(const QString& key);
std::optional<DomainStrategy> domainStrategyFromKey(const QString& key);

// The value's name, which is also the stored text ("gvisor", "warpOverProxy", "auto").
QString name(IPv6Mode value);
QString name(DomainStrategy value);
QString name(TunImplementation value);
QString name(MuxProtocol value);
QString name(WarpDetourMode value);
std::optional<TunImplementation> tunImplementationFromName(const QString& name);
std::optional<MuxProtocol> muxProtocolFromName(const QString& name);
std::optional<WarpDetourMode> warpDetourModeFromName(const QString& name);

// The document text of the enumerations whose document text is not their key.
QString documentText(TunImplementation value);
QString documentText(MuxProtocol value);
QString documentText(WarpDetourMode value); // "proxy_over_warp", "warp_over_proxy"
QString documentText(LogLevel value);
} // namespace config_enums

// A routing rule for the core. Nothing creates one yet; the options always carry an empty list.
struct SingboxRule
{
    bool operator==(const SingboxRule&) const = default;
};

struct SingboxMuxOption
{
    bool enable;
    bool padding;
    qint64 maxStreams;
    MuxProtocol protocol;

    bool operator==(const SingboxMuxOption&) const = default;
    [[nodiscard]] QString toString() const;
};

struct SingboxTlsTricks
{
    bool enableFragment;
    OptionalRange fragmentSize;
    OptionalRange fragmentSleep;
    bool mixedSniCase;
    bool enablePadding;
    OptionalRange paddingSize;

    bool operator==(const SingboxTlsTricks&) const = default;
    [[nodiscard]] QString toString() const;
};

struct SingboxWarpOption
{
    bool enable;
    WarpDetourMode mode;
    QString wireguardConfig;
    QString licenseKey;
    QString accountId;
    QString accessToken;
    QString cleanIp;
    qint64 cleanPort;
    OptionalRange noise;
    OptionalRange noiseSize;
    OptionalRange noiseDelay;
    QString noiseMode;

    bool operator==(const SingboxWarpOption&) const = default;
    // Account values are shown as their length only: this text may reach a log.
    [[nodiscard]] QString toString() const;
};

// Every option the user controls for the proxy core. A change means a new record (copy and assign fields).
struct SingboxConfigOption
{
    QString region;
    bool blockAds;
    bool useXrayCoreWhenPossible;
    bool executeConfigAsIs;
    LogLevel logLevel;
    bool resolveDestination;
    IPv6Mode ipv6Mode;
    QString remoteDnsAddress;
    DomainStrategy remoteDnsDomainStrategy;
    QString directDnsAddress;
    DomainStrategy directDnsDomainStrategy;
    qint64 mixedPort;
    qint64 tproxyPort;
    qint64 localDnsPort;
    TunImplementation tunImplementation;
    qint64 mtu;
    bool strictRoute;
    QString connectionTestUrl;
    std::chrono::microseconds urlTestInterval;
    bool enableClashApi;
    qint64 clashApiPort;
    bool enableTun;
    bool enableTunService;
    bool setSystemProxy;
    bool bypassLan;
    bool allowConnectionFromLan;
    bool enableFakeDns;
    bool enableDnsRouting;
    bool independentDnsCache;
    QList<SingboxRule> rules;
    SingboxMuxOption mux;
    SingboxTlsTricks tlsTricks;
    SingboxWarpOption warp;
    SingboxWarpOption warp2;

    bool operator==(const SingboxConfigOption&) const = default;

    // The options document: the documented keys in their fixed order.
    [[nodiscard]] nlohmann::ordered_json toJson() const;
    // The document indented by two spaces (the export form).
    [[nodiscard]] QString format() const;
    // The document without any whitespace (what the core receives).
    [[nodiscard]] QString compact() const;
    // "SingboxConfigOption(region: ..., warp2: ...)" with the WARP account values hidden.
    [[nodiscard]] QString toString() const;
};

size_t qHash(const SingboxMuxOption& v, size_t seed = 0);
size_t qHash(const SingboxTlsTricks& v, size_t seed = 0);
size_t qHash(const SingboxWarpOption& v, size_t seed = 0);
size_t qHash(const SingboxConfigOption& v, size_t seed = 0);

} // namespace zindle
