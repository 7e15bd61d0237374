#pragma once

#include "core/preferences/preferences_notifier.h"
#include "core/preferences/region.h"
#include "core/providers/provider_container.h"
#include "core/utils/optional_range.h"
#include "features/config_option/model/service_mode.h"
#include "singbox/model/log_level.h"
#include "singbox/model/singbox_config_option.h"

#include <QCoroTask>
#include <QStringList>
#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <vector>

namespace zindle {

// A JSON value of the wrong kind for an option ("type 'String' is not a subtype of type 'int'").
class JsonTypeError : public std::invalid_argument
{
public:
    using std::invalid_argument::invalid_argument;
};

// The option entries of the proxy core, each a preference with its key, default, stored form and check,
// and the options record assembled from them. A holder of statics only.
struct ConfigOptions
{
    template <typename T, typename P = T> using Entry = typename PreferencesNotifier<T, P>::ProviderType;

    ConfigOptions() = delete;

    static const Entry<ServiceMode, QString> serviceMode;
    static const Entry<Region, QString> region;
    static const Entry<bool> blockAds;
    static const Entry<bool> useXrayCoreWhenPossible;
    static const Entry<LogLevel, QString> logLevel;
    static const Entry<bool> resolveDestination;
    static const Entry<IPv6Mode, QString> ipv6Mode;
    static const Entry<QString> remoteDnsAddress;
    static const Entry<DomainStrategy, QString> remoteDnsDomainStrategy;
    static const Entry<QString> directDnsAddress;
    static const Entry<DomainStrategy, QString> directDnsDomainStrategy;
    static const Entry<qint64> mixedPort;
    static const Entry<qint64> tproxyPort;
    static const Entry<qint64> localDnsPort;
    static const Entry<TunImplementation, QString> tunImplementation;
    static const Entry<qint64> mtu;
    static const Entry<bool> strictRoute;
    static const Entry<QString> connectionTestUrl;
    static const Entry<std::chrono::microseconds, qint64> urlTestInterval;
    static const Entry<bool> enableClashApi;
    static const Entry<qint64> clashApiPort;
    static const Entry<bool> bypassLan;
    static const Entry<bool> allowConnectionFromLan;
    static const Entry<bool> enableFakeDns;
    static const Entry<bool> enableDnsRouting;
    static const Entry<bool> independentDnsCache;
    static const Entry<bool> enableMux;
    static const Entry<bool> muxPadding;
    static const Entry<qint64> muxMaxStreams;
    static const Entry<MuxProtocol, QString> muxProtocol;
    static const Entry<bool> enableTlsFragment;
    static const Entry<OptionalRange, QString> tlsFragmentSize;
    static const Entry<OptionalRange, QString> tlsFragmentSleep;
    static const Entry<bool> enableTlsMixedSniCase;
    static const Entry<bool> enableTlsPadding;
    static const Entry<OptionalRange, QString> tlsPaddingSize;
    static const Entry<bool> enableWarp;
    static const Entry<WarpDetourMode, QString> warpDetourMode;
    // The WARP account values live in the secure store.
    static const Entry<QString> warpWireguardConfig;
    static const Entry<QString> warpLicenseKey;
    static const Entry<QString> warpAccountId;
    static const Entry<QString> warpAccessToken;
    static const Entry<QString> warpCleanIp;
    static const Entry<qint64> warpPort;
    static const Entry<OptionalRange, QString> warpNoise;
    static const Entry<QString> warpNoiseMode;
    static const Entry<OptionalRange, QString> warpNoiseSize;
    static const Entry<OptionalRange, QString> warpNoiseDelay;
    static const Entry<QString> warp2WireguardConfig;
    static const Entry<QString> warp2LicenseKey; // stored as "warp2s-license-key", which existing files use
    static const Entry<QString> warp2AccountId;
    static const Entry<QString> warp2AccessToken;

    // The stored service mode when it names a mode this platform does not offer; none while the preferences
    // store is not loaded. Derived afresh on every write of "service-mode", also one that leaves the entry's
    // value as it was.
    static const Provider<std::optional<UnsupportedServiceMode>> pendingServiceMode;

    // The options record of the current entry values; a new record after every change of any entry.
    static const Provider<SingboxConfigOption> singboxConfigOptions;

    // One document path tied to its entry, for import and reset.
    struct MappedEntry
    {
        QString path;
        const ProviderBase* provider;
        // Converts the document value to the entry's stored form and writes it. Throws JsonTypeError for a
        // value of the wrong kind, and whatever the entry's reading conversion throws.
        std::function<QCoro::Task<>(ProviderContainer&, const nlohmann::json&)> updateRaw;
        std::function<QCoro::Task<>(ProviderContainer&)> reset;
    };
    // The 49 document paths that import and reset reach, in order.
    static const std::vector<MappedEntry>& preferences();
    // The document paths of the WARP account values, which an anonymous export leaves out.
    static const QStringList& privatePreferencesKeys();
    // The options document without the paths of privatePreferencesKeys(), for anything that leaves the app's
    // own stores (the clipboard, the log).
    static nlohmann::ordered_json anonymousDocument(const SingboxConfigOption& options);

    // The mixed port (the core's local proxy port) is read through mixedPort alone. For readers that run
    // outside any container (start-up repairs, the panel's process-wide discovery): the value the entry
    // reads from store, its default and check included.
    static qint64 mixedPortIn(std::shared_ptr<PreferencesStore> store);
    // Set once on the app's container at start-up: the shared HTTP client follows the mixed port.
    static Override httpClientProxyPortOverride();
};

} // namespace zindle
