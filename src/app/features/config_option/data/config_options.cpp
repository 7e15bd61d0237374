#include "features/config_option/data/config_options.h"

#include "core/http_client/http_client_provider.h"
#include "core/utils/validators.h"
#include "features/config_option/model/option_constants.h"

namespace zindle {

namespace {

template <typename T, typename P = T> using Options = typename PreferencesNotifier<T, P>::Options;

bool notBlank(const QString& text)
{
    return !text.trimmed().isEmpty();
}

bool port(const qint64& value)
{
    return isPort(QString::number(value));
}

[[noreturn]] void noValue(const char* type, const QString& text)
{
    throw std::invalid_argument(std::string("No ") + type + " value for [" + text.toStdString() + "]");
}

template <typename E> E required(std::optional<E> value, const char* type, const QString& text)
{
    if (!value)
        noValue(type, text);
    return *value;
}

Options<OptionalRange, QString> range(bool allowEmpty)
{
    Options<OptionalRange, QString> o;
    o.mapFrom = [allowEmpty](const QString& text) { return OptionalRange::parse(text, allowEmpty); };
    o.mapTo = [](const OptionalRange& r) { return r.format(); };
    return o;
}

Options<qint64> checked(std::function<bool(const qint64&)> check)
{
    Options<qint64> o;
    o.validator = std::move(check);
    return o;
}

Options<QString> offeredText(QStringList offered, std::function<bool(const QString&)> check)
{
    Options<QString> o;
    o.possibleValues = std::vector<QString>(offered.begin(), offered.end());
    o.validator = std::move(check);
    return o;
}

template <typename T> QString kindOf(const nlohmann::json& v)
{
    switch (v.type()) {
    case nlohmann::json::value_t::string:
        return QStringLiteral("String");
    case nlohmann::json::value_t::boolean:
        return QStringLiteral("bool");
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
        return QStringLiteral("int");
    case nlohmann::json::value_t::number_float:
        return QStringLiteral("double");
    case nlohmann::json::value_t::array:
        return QStringLiteral("List<dynamic>");
    case nlohmann::json::value_t::object:
        return QStringLiteral("Map<String, dynamic>");
    default:
        return QStringLiteral("Null");
    }
}

[[noreturn]] void wrongKind(const nlohmann::json& v, const char* wanted)
{
    throw JsonTypeError(
        ("type '" + kindOf<void>(v) + "' is not a subtype of type '" + QLatin1String(wanted) + "'")
            .toStdString());
}

// A document value in an entry's stored form.
template <typename P> P rawFromJson(const nlohmann::json& v)
{
    if constexpr (std::is_same_v<P, bool>) {
        if (!v.is_boolean())
            wrongKind(v, "bool");
        return v.get<bool>();
    } else if constexpr (std::is_same_v<P, qint64>) {
        if (v.is_number_integer() && (!v.is_number_unsigned() || v.get<quint64>() <= quint64(INT64_MAX)))
            return v.get<qint64>();
        wrongKind(v, "int");
    } else {
        static_assert(std::is_same_v<P, QString>);
        if (!v.is_string())
            wrongKind(v, "String");
        return QString::fromStdString(v.get<std::string>());
    }
}

template <typename T, typename P>
QCoro::Task<> updateFromJson(ProviderContainer* container, const ConfigOptions::Entry<T, P>* entry,
                             nlohmann::json v)
{
    P raw = rawFromJson<P>(v);
    co_await container->notifier(*entry).updateRaw(std::move(raw));
}

template <typename T, typename P>
QCoro::Task<> resetEntry(ProviderContainer* container, const ConfigOptions::Entry<T, P>* entry)
{
    co_await container->notifier(*entry).reset();
}

template <typename T, typename P>
ConfigOptions::MappedEntry mapped(const char* path, const NotifierProvider<PreferencesNotifier<T, P>>& entry)
{
    const auto* p = &entry;
    return {QString::fromLatin1(path), p,
            [p](ProviderContainer& c, const nlohmann::json& v) { return updateFromJson<T, P>(&c, p, v); },
            [p](ProviderContainer& c) { return resetEntry<T, P>(&c, p); }};
}

template <typename T, typename P> ConfigOptions::Entry<T, P> secret(const char* key)
{
    return PreferencesNotifier<T, P>::createSecret(QString::fromLatin1(key), QString());
}

} // namespace

using O = ConfigOptions;

const O::Entry<ServiceMode, QString> O::serviceMode = PreferencesNotifier<ServiceMode, QString>::create(
    QStringLiteral("service-mode"), ServiceMode::systemProxy,
    {.mapFrom
     = [](const QString& text) { return service_mode::resolvePersisted(text, service_mode::choices()); },
     .mapTo = [](const ServiceMode& m) { return service_mode::key(m); }});

const O::Entry<Region, QString> O::region = PreferencesNotifier<Region, QString>::create(
    QStringLiteral("region"), Region::other,
    {.mapFrom = [](const QString& text) { return regionFromName(text); },
     .mapTo = [](const Region& r) { return regionName(r); }});

const O::Entry<bool> O::blockAds = PreferencesNotifier<bool>::create(QStringLiteral("block-ads"), false);
const O::Entry<bool> O::useXrayCoreWhenPossible
    = PreferencesNotifier<bool>::create(QStringLiteral("use-xray-core-when-possible"), false);

const O::Entry<LogLevel, QString> O::logLevel = PreferencesNotifier<LogLevel, QString>::create(
    QStringLiteral("log-level"), LogLevel::warn,
    {.mapFrom = [](const QString& text) { return required(log_level::fromName(text), "LogLevel", text); },
     .mapTo = [](const LogLevel& l) { return log_level::name(l); }});

const O::Entry<bool> O::resolveDestination
    = PreferencesNotifier<bool>::create(QStringLiteral("resolve-destination"), false);

const O::Entry<IPv6Mode, QString> O::ipv6Mode = PreferencesNotifier<IPv6Mode, QString>::create(
    QStringLiteral("ipv6-mode"), IPv6Mode::disable,
    {.mapFrom
     = [](const QString& text) { return required(config_enums::ipv6ModeFromKey(text), "IPv6Mode", text); },
     .mapTo = [](const IPv6Mode& m) { return config_enums::key(m); }});

const O::Entry<QString> O::remoteDnsAddress = PreferencesNotifier<QString>::create(
    QStringLiteral("remote-dns-address"), option_constants::globalDnsUdp,
    offeredText(option_constants::dnsAddresses(), notBlank));

namespace {
Options<DomainStrategy, QString> domainStrategyOptions()
{
    Options<DomainStrategy, QString> o;
    o.mapFrom = [](const QString& text) {
        return required(config_enums::domainStrategyFromKey(text), "DomainStrategy", text);
    };
    o.mapTo = [](const DomainStrategy& s) { return config_enums::key(s); };
    return o;
}

Options<QString> directDnsOptions()
{
    Options<QString> o = offeredText(option_constants::dnsAddresses(), notBlank);
    // Taken when the entry is built (first read and after each reset), not followed afterwards.
    o.defaultValueFunction = [](Ref& ref) -> std::optional<QString> {
        return ref.read(ConfigOptions::region) == Region::cn ? option_constants::chinaDnsBare
                                                             : option_constants::globalDnsBare;
    };
    return o;
}

template <typename E, std::size_t N> Options<E, QString> byName(const std::array<E, N>& all, const char* type)
{
    Options<E, QString> o;
    o.mapFrom = [all, type](const QString& text) {
        for (E v : all)
            if (config_enums::name(v) == text)
                return v;
        noValue(type, text);
    };
    o.mapTo = [](const E& v) { return config_enums::name(v); };
    return o;
}
} // namespace

const O::Entry<DomainStrategy, QString> O::remoteDnsDomainStrategy
    = PreferencesNotifier<DomainStrategy, QString>::create(QStringLiteral("remote-dns-domain-strategy"),
                                                           DomainStrategy::auto_, domainStrategyOptions());

const O::Entry<QString> O::directDnsAddress = PreferencesNotifier<QString>::create(
    QStringLiteral("direct-dns-address"), option_constants::globalDnsBare, directDnsOptions());

const O::Entry<DomainStrategy, QString> O::directDnsDomainStrategy
    = PreferencesNotifier<DomainStrategy, QString>::create(QStringLiteral("direct-dns-domain-strategy"),
                                                           DomainStrategy::auto_, domainStrategyOptions());

const O::Entry<qint64> O::mixedPort = PreferencesNotifier<qint64>::create(
    QStringLiteral("mixed-port"), option_constants::defaultMixedPort, checked(port));
const O::Entry<qint64> O::tproxyPort
    = PreferencesNotifier<qint64>::create(QStringLiteral("tproxy-port"), 12335, checked(port));
const O::Entry<qint64> O::localDnsPort
    = PreferencesNotifier<qint64>::create(QStringLiteral("local-dns-port"), 16450, checked(port));

const O::Entry<TunImplementation, QString> O::tunImplementation
    = PreferencesNotifier<TunImplementation, QString>::create(
        QStringLiteral("tun-implementation"), TunImplementation::gvisor,
        byName(allTunImplementations, "TunImplementation"));

const O::Entry<qint64> O::mtu = PreferencesNotifier<qint64>::create(QStringLiteral("mtu"), 9000);
const O::Entry<bool> O::strictRoute = PreferencesNotifier<bool>::create(QStringLiteral("strict-route"), true);

const O::Entry<QString> O::connectionTestUrl = PreferencesNotifier<QString>::create(
    QStringLiteral("connection-test-url"), option_constants::defaultConnectionTestUrl,
    offeredText(option_constants::connectionTestUrls(),
                [](const QString& v) { return notBlank(v) && isUrl(v); }));

const O::Entry<std::chrono::microseconds, qint64> O::urlTestInterval
    = PreferencesNotifier<std::chrono::microseconds, qint64>::create(
        QStringLiteral("url-test-interval"), std::chrono::seconds(600),
        {.mapFrom = [](const qint64& s) { return std::chrono::microseconds(std::chrono::seconds(s)); },
         .mapTo =
             [](const std::chrono::microseconds& d) {
                 return qint64(std::chrono::duration_cast<std::chrono::seconds>(d).count());
             }});

const O::Entry<bool> O::enableClashApi
    = PreferencesNotifier<bool>::create(QStringLiteral("enable-clash-api"), true);
const O::Entry<qint64> O::clashApiPort
    = PreferencesNotifier<qint64>::create(QStringLiteral("clash-api-port"), 16756, checked(port));
const O::Entry<bool> O::bypassLan = PreferencesNotifier<bool>::create(QStringLiteral("bypass-lan"), false);
const O::Entry<bool> O::allowConnectionFromLan
    = PreferencesNotifier<bool>::create(QStringLiteral("allow-connection-from-lan"), false);
const O::Entry<bool> O::enableFakeDns
    = PreferencesNotifier<bool>::create(QStringLiteral("enable-fake-dns"), false);
const O::Entry<bool> O::enableDnsRouting
    = PreferencesNotifier<bool>::create(QStringLiteral("enable-dns-routing"), true);
const O::Entry<bool> O::independentDnsCache
    = PreferencesNotifier<bool>::create(QStringLiteral("independent-dns-cache"), true);

const O::Entry<bool> O::enableMux = PreferencesNotifier<bool>::create(QStringLiteral("enable-mux"), false);
const O::Entry<bool> O::muxPadding = PreferencesNotifier<bool>::create(QStringLiteral("mux-padding"), false);
const O::Entry<qint64> O::muxMaxStreams = PreferencesNotifier<qint64>::create(
    QStringLiteral("mux-max-streams"), 8, checked([](const qint64& v) { return v > 0; }));
const O::Entry<MuxProtocol, QString> O::muxProtocol = PreferencesNotifier<MuxProtocol, QString>::create(
    QStringLiteral("mux-protocol"), MuxProtocol::h2mux, byName(allMuxProtocols, "MuxProtocol"));

const O::Entry<bool> O::enableTlsFragment
    = PreferencesNotifier<bool>::create(QStringLiteral("enable-tls-fragment"), false);
const O::Entry<OptionalRange, QString> O::tlsFragmentSize
    = PreferencesNotifier<OptionalRange, QString>::create(QStringLiteral("tls-fragment-size"),
                                                          OptionalRange{10, 30}, range(false));
const O::Entry<OptionalRange, QString> O::tlsFragmentSleep
    = PreferencesNotifier<OptionalRange, QString>::create(QStringLiteral("tls-fragment-sleep"),
                                                          OptionalRange{2, 8}, range(false));
const O::Entry<bool> O::enableTlsMixedSniCase
    = PreferencesNotifier<bool>::create(QStringLiteral("enable-tls-mixed-sni-case"), false);
const O::Entry<bool> O::enableTlsPadding
    = PreferencesNotifier<bool>::create(QStringLiteral("enable-tls-padding"), false);
const O::Entry<OptionalRange, QString> O::tlsPaddingSize
    = PreferencesNotifier<OptionalRange, QString>::create(QStringLiteral("tls-padding-size"),
                                                          OptionalRange{1, 1500}, range(false));

const O::Entry<bool> O::enableWarp = PreferencesNotifier<bool>::create(QStringLiteral("enable-warp"), false);
const O::Entry<WarpDetourMode, QString> O::warpDetourMode
    = PreferencesNotifier<WarpDetourMode, QString>::create(QStringLiteral("warp-detour-mode"),
                                                           WarpDetourMode::proxyOverWarp,
                                                           byName(allWarpDetourModes, "WarpDetourMode"));
const O::Entry<QString> O::warpWireguardConfig = secret<QString, QString>("warp-wireguard-config");
const O::Entry<QString> O::warpLicenseKey = secret<QString, QString>("warp-license-key");
const O::Entry<QString> O::warpAccountId = secret<QString, QString>("warp-account-id");
const O::Entry<QString> O::warpAccessToken = secret<QString, QString>("warp-access-token");
const O::Entry<QString> O::warpCleanIp
    = PreferencesNotifier<QString>::create(QStringLiteral("warp-clean-ip"), QStringLiteral("auto"));
// The default 0 ("no clean port") fails the port check on purpose: only the default can be 0.
const O::Entry<qint64> O::warpPort
    = PreferencesNotifier<qint64>::create(QStringLiteral("warp-port"), 0, checked(port));
const O::Entry<OptionalRange, QString> O::warpNoise = PreferencesNotifier<OptionalRange, QString>::create(
    QStringLiteral("warp-noise"), OptionalRange{1, 3}, range(true));
const O::Entry<QString> O::warpNoiseMode
    = PreferencesNotifier<QString>::create(QStringLiteral("warp-noise-mode"), QStringLiteral("m4"));
const O::Entry<OptionalRange, QString> O::warpNoiseSize = PreferencesNotifier<OptionalRange, QString>::create(
    QStringLiteral("warp-noise-size"), OptionalRange{10, 30}, range(true));
const O::Entry<OptionalRange, QString> O::warpNoiseDelay
    = PreferencesNotifier<OptionalRange, QString>::create(QStringLiteral("warp-noise-delay"),
                                                          OptionalRange{10, 30}, range(true));
const O::Entry<QString> O::warp2WireguardConfig = secret<QString, QString>("warp2-wireguard-config");
const O::Entry<QString> O::warp2LicenseKey = secret<QString, QString>("warp2s-license-key");
const O::Entry<QString> O::warp2AccountId = secret<QString, QString>("warp2-account-id");
const O::Entry<QString> O::warp2AccessToken = secret<QString, QString>("warp2-access-token");

const Provider<std::optional<UnsupportedServiceMode>> O::pendingServiceMode{
    "pendingServiceMode", [](Ref& ref) -> std::optional<UnsupportedServiceMode> {
        std::shared_ptr<PreferencesStore> store;
        try {
            store = ref.read(sharedPreferencesProvider);
        } catch (...) {
            return std::nullopt;
        }
        if (!store)
            return std::nullopt;
        const QString key = QStringLiteral("service-mode");
        // The entry's own state does not change when a write resolves to the mode it already reads as, so
        // follow the stored text itself; an empty key is a clear of the whole store.
        auto subscription = std::make_shared<Subscription>(
            store->changes().listen([ref, key](const QString& changed) mutable {
                if ((changed == key || changed.isEmpty()) && ref.mounted())
                    ref.invalidateSelf();
            }));
        ref.onDispose([subscription] { subscription->cancel(); });
        std::optional<QString> stored;
        try {
            stored = store->getString(key);
        } catch (const PreferenceTypeError&) {
            stored = std::nullopt;
        }
        return service_mode::findUnsupported(stored, service_mode::choicesFor());
    }};

const Provider<SingboxConfigOption> O::singboxConfigOptions{
    "singboxConfigOptions", [](Ref& ref) {
        const ServiceMode mode = ref.watch(serviceMode);
        const bool enable = ref.watch(enableWarp);
        const WarpDetourMode detour = ref.watch(warpDetourMode);
        const QString cleanIp = ref.watch(warpCleanIp);
        const qint64 cleanPort = ref.watch(warpPort);
        const OptionalRange noise = ref.watch(warpNoise);
        const OptionalRange noiseSize = ref.watch(warpNoiseSize);
        const OptionalRange noiseDelay = ref.watch(warpNoiseDelay);
        const QString noiseMode = ref.watch(warpNoiseMode);
        // Both WARP accounts share every setting but their own account values.
        auto warpAccount = [&](const Entry<QString>& wireguardConfig, const Entry<QString>& licenseKey,
                               const Entry<QString>& accountId, const Entry<QString>& accessToken) {
            return SingboxWarpOption{.enable = enable,
                                     .mode = detour,
                                     .wireguardConfig = ref.watch(wireguardConfig),
                                     .licenseKey = ref.watch(licenseKey),
                                     .accountId = ref.watch(accountId),
                                     .accessToken = ref.watch(accessToken),
                                     .cleanIp = cleanIp,
                                     .cleanPort = cleanPort,
                                     .noise = noise,
                                     .noiseSize = noiseSize,
                                     .noiseDelay = noiseDelay,
                                     .noiseMode = noiseMode};
        };
        return SingboxConfigOption{
            .region = regionName(ref.watch(region)),
            .blockAds = ref.watch(blockAds),
            .useXrayCoreWhenPossible = ref.watch(useXrayCoreWhenPossible),
            .executeConfigAsIs = false,
            .logLevel = ref.watch(logLevel),
            .resolveDestination = ref.watch(resolveDestination),
            .ipv6Mode = ref.watch(ipv6Mode),
            .remoteDnsAddress = ref.watch(remoteDnsAddress),
            .remoteDnsDomainStrategy = ref.watch(remoteDnsDomainStrategy),
            .directDnsAddress = ref.watch(directDnsAddress),
            .directDnsDomainStrategy = ref.watch(directDnsDomainStrategy),
            .mixedPort = ref.watch(mixedPort),
            .tproxyPort = ref.watch(tproxyPort),
            .localDnsPort = ref.watch(localDnsPort),
            .tunImplementation = ref.watch(tunImplementation),
            .mtu = ref.watch(mtu),
            .strictRoute = ref.watch(strictRoute),
            .connectionTestUrl = ref.watch(connectionTestUrl),
            .urlTestInterval = ref.watch(urlTestInterval),
            .enableClashApi = ref.watch(enableClashApi),
            .clashApiPort = ref.watch(clashApiPort),
            .enableTun = mode == ServiceMode::tun,
            .enableTunService = mode == ServiceMode::tunService,
            .setSystemProxy = mode == ServiceMode::systemProxy,
            .bypassLan = ref.watch(bypassLan),
            .allowConnectionFromLan = ref.watch(allowConnectionFromLan),
            .enableFakeDns = ref.watch(enableFakeDns),
            .enableDnsRouting = ref.watch(enableDnsRouting),
            .independentDnsCache = ref.watch(independentDnsCache),
            .rules = {},
            .mux = {.enable = ref.watch(enableMux),
                    .padding = ref.watch(muxPadding),
                    .maxStreams = ref.watch(muxMaxStreams),
                    .protocol = ref.watch(muxProtocol)},
            .tlsTricks = {.enableFragment = ref.watch(enableTlsFragment),
                          .fragmentSize = ref.watch(tlsFragmentSize),
                          .fragmentSleep = ref.watch(tlsFragmentSleep),
                          .mixedSniCase = ref.watch(enableTlsMixedSniCase),
                          .enablePadding = ref.watch(enableTlsPadding),
                          .paddingSize = ref.watch(tlsPaddingSize)},
            .warp = warpAccount(warpWireguardConfig, warpLicenseKey, warpAccountId, warpAccessToken),
            .warp2 = warpAccount(warp2WireguardConfig, warp2LicenseKey, warp2AccountId, warp2AccessToken),
        };
    }};

const std::vector<ConfigOptions::MappedEntry>& ConfigOptions::preferences()
{
    static const std::vector<MappedEntry> table{
        mapped("region", region),
        mapped("block-ads", blockAds),
        mapped("use-xray-core-when-possible", useXrayCoreWhenPossible),
        mapped("service-mode", serviceMode),
        mapped("log-level", logLevel),
        mapped("resolve-destination", resolveDestination),
        mapped("ipv6-mode", ipv6Mode),
        mapped("remote-dns-address", remoteDnsAddress),
        mapped("remote-dns-domain-strategy", remoteDnsDomainStrategy),
        mapped("direct-dns-address", directDnsAddress),
        mapped("direct-dns-domain-strategy", directDnsDomainStrategy),
        mapped("mixed-port", mixedPort),
        mapped("tproxy-port", tproxyPort),
        mapped("local-dns-port", localDnsPort),
        mapped("tun-implementation", tunImplementation),
        mapped("mtu", mtu),
        mapped("strict-route", strictRoute),
        mapped("connection-test-url", connectionTestUrl),
        mapped("url-test-interval", urlTestInterval),
        mapped("clash-api-port", clashApiPort),
        mapped("bypass-lan", bypassLan),
        mapped("allow-connection-from-lan", allowConnectionFromLan),
        mapped("enable-dns-routing", enableDnsRouting),
        mapped("mux.enable", enableMux),
        mapped("mux.padding", muxPadding),
        mapped("mux.max-streams", muxMaxStreams),
        mapped("mux.protocol", muxProtocol),
        mapped("tls-tricks.enable-fragment", enableTlsFragment),
        mapped("tls-tricks.fragment-size", tlsFragmentSize),
        mapped("tls-tricks.fragment-sleep", tlsFragmentSleep),
        mapped("tls-tricks.mixed-sni-case", enableTlsMixedSniCase),
        mapped("tls-tricks.enable-padding", enableTlsPadding),
        mapped("tls-tricks.padding-size", tlsPaddingSize),
        mapped("warp.enable", enableWarp),
        mapped("warp.mode", warpDetourMode),
        mapped("warp.license-key", warpLicenseKey),
        mapped("warp.account-id", warpAccountId),
        mapped("warp.access-token", warpAccessToken),
        mapped("warp.clean-ip", warpCleanIp),
        mapped("warp.clean-port", warpPort),
        mapped("warp.noise", warpNoise),
        mapped("warp.noise-size", warpNoiseSize),
        mapped("warp.noise-mode", warpNoiseMode),
        mapped("warp.noise-delay", warpNoiseDelay),
        mapped("warp.wireguard-config", warpWireguardConfig),
        mapped("warp2.license-key", warp2LicenseKey),
        mapped("warp2.account-id", warp2AccountId),
        mapped("warp2.access-token", warp2AccessToken),
        mapped("warp2.wireguard-config", warp2WireguardConfig),
    };
    return table;
}

const QStringList& ConfigOptions::privatePreferencesKeys()
{
    static const QStringList keys{
        QStringLiteral("warp.license-key"),  QStringLiteral("warp.access-token"),
        QStringLiteral("warp.account-id"),   QStringLiteral("warp.wireguard-config"),
        QStringLiteral("warp2.license-key"), QStringLiteral("warp2.access-token"),
        QStringLiteral("warp2.account-id"),  QStringLiteral("warp2.wireguard-config"),
    };
    return keys;
}

nlohmann::ordered_json ConfigOptions::anonymousDocument(const SingboxConfigOption& options)
{
    nlohmann::ordered_json document = options.toJson();
    for (const QString& path : privatePreferencesKeys()) {
        const QStringList steps = path.split(u'.');
        nlohmann::ordered_json* current = &document;
        for (qsizetype i = 0; current && i + 1 < steps.size(); ++i) {
            const auto it = current->is_object() ? current->find(steps[i].toStdString()) : current->end();
            current = it == current->end() ? nullptr : &*it;
        }
        if (current && current->is_object())
            current->erase(steps.last().toStdString());
    }
    return document;
}

qint64 ConfigOptions::mixedPortIn(std::shared_ptr<PreferencesStore> store)
{
    // A container of its own: the same entry, with its default and its check, over the given store.
    ProviderContainer container({sharedPreferencesProvider.overrideWithValue(std::move(store))});
    return container.read(mixedPort);
}

Override ConfigOptions::httpClientProxyPortOverride()
{
    return httpClientProxyPortProvider.overrideWith([](Ref& ref) { return int(ref.watch(mixedPort)); });
}

} // namespace zindle
