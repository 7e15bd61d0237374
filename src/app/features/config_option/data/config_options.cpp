/*
 * Declares the proxy core's options as preference entries and derives two providers from them. An
 * entry's mapFrom turns the stored form into the typed value on reading, and mapTo does the
 * reverse on writing, so the two must stay inverse. singboxConfigOptions watches the entries and
 * rebuilds the record the core receives, while pendingServiceMode goes past the entry to the raw
 * stored text. The keys are the persisted names: a renamed key no longer finds the user's stored
 * value. The entries are built during static initialisation, so a static initialiser in another
 * source file must not read them.
 */
#include "features/config_option/data/config_options.h"

#include "core/http_client/http_client_provider.h"
#include "core/utils/validators.h"
#include "features/config_option/data/config_option_validators.h"
#include "features/config_option/model/option_constants.h"

namespace zindle {

namespace {

// T and P do not appear in the parameter list, so they cannot be deduced and each caller names
// both. The key must be a Latin-1 literal, because it is converted with fromLatin1.
template <typename T, typename P> ConfigOptions::Entry<T, P> secret(const char* key)
{
    return PreferencesNotifier<T, P>::createSecret(QString::fromLatin1(key), QString());
}

} // namespace

using O = ConfigOptions;

// Reading resolves the stored text against the offered modes, so this entry can read differently
// from what is stored: "vpn" parses as tun, which choices() does not offer, and reads as
// systemProxy. Reading through mapFrom does not rewrite the text, and pendingServiceMode relies on
// that to report the stored mode.
const O::Entry<ServiceMode, QString> O::serviceMode = PreferencesNotifier<ServiceMode, QString>::create(
    QStringLiteral("service-mode"), ServiceMode::systemProxy,
    {.mapFrom
     = [](const QString& text) { return service_mode::resolvePersisted(text, service_mode::choices()); },
     .mapTo = [](const ServiceMode& m) { return service_mode::key(m); }});

// regionName supplies both the stored text and the region field of the options record, so changing
// one of its texts affects saved preferences and the core's input together.
const O::Entry<Region, QString> O::region = PreferencesNotifier<Region, QString>::create(
    QStringLiteral("region"), Region::other,
    {.mapFrom = [](const QString& text) { return regionFromName(text); },
     .mapTo = [](const Region& r) { return regionName(r); }});

// With P left out the stored form is the value type itself, so a plain bool entry needs no
// conversion, just a key and a default.
const O::Entry<bool> O::blockAds = PreferencesNotifier<bool>::create(QStringLiteral("block-ads"), false);
const O::Entry<bool> O::useXrayCoreWhenPossible
    = PreferencesNotifier<bool>::create(QStringLiteral("use-xray-core-when-possible"), false);

const O::Entry<LogLevel, QString> O::logLevel = PreferencesNotifier<LogLevel, QString>::create(
    QStringLiteral("log-level"), LogLevel::warn,
    {.mapFrom =
         [](const QString& text) {
             // The raw text and the type name go along with the lookup result, so that required()
             // has both at hand when the text names no level. Its result has to be a LogLevel, as
             // mapFrom yields the entry's value.
             return option_validators::required(log_level::fromName(text), "LogLevel", text);
         },
     .mapTo = [](const LogLevel& l) { return log_level::name(l); }});

const O::Entry<bool> O::resolveDestination
    = PreferencesNotifier<bool>::create(QStringLiteral("resolve-destination"), false);

// The stored form comes from key(), not from name(), which builds the localization keys.
// ipv6ModeFromKey must accept whatever key() writes, or a saved mode could not be read back.
const O::Entry<IPv6Mode, QString> O::ipv6Mode = PreferencesNotifier<IPv6Mode, QString>::create(
    QStringLiteral("ipv6-mode"), IPv6Mode::disable,
    {.mapFrom =
         [](const QString& text) {
             return option_validators::required(config_enums::ipv6ModeFromKey(text), "IPv6Mode", text);
         },
     .mapTo = [](const IPv6Mode& m) { return config_enums::key(m); }});

const O::Entry<QString> O::remoteDnsAddress = PreferencesNotifier<QString>::create(
    QStringLiteral("remote-dns-address"), option_constants::globalDnsUdp,
    option_validators::offeredText(option_constants::dnsAddresses(), option_validators::notBlank));

// The enumerator is spelled auto_ because auto is a C++ keyword. Both domain strategy entries take
// their conversion from domainStrategyOptions(), so they share one stored form.
const O::Entry<DomainStrategy, QString> O::remoteDnsDomainStrategy
    = PreferencesNotifier<DomainStrategy, QString>::create(QStringLiteral("remote-dns-domain-strategy"),
                                                           DomainStrategy::auto_,
                                                           option_validators::domainStrategyOptions());

const O::Entry<QString> O::directDnsAddress = PreferencesNotifier<QString>::create(
    QStringLiteral("direct-dns-address"), option_constants::globalDnsBare,
    option_validators::directDnsOptions());

const O::Entry<DomainStrategy, QString> O::directDnsDomainStrategy
    = PreferencesNotifier<DomainStrategy, QString>::create(QStringLiteral("direct-dns-domain-strategy"),
                                                           DomainStrategy::auto_,
                                                           option_validators::domainStrategyOptions());

// The local port defaults 12334, 12335, 16450 and 16756 all differ, so the core's listeners do not
// collide out of the box. The check looks at one value at a time, so a further port entry needs a
// default of its own that is not yet taken.
const O::Entry<qint64> O::mixedPort
    = PreferencesNotifier<qint64>::create(QStringLiteral("mixed-port"), option_constants::defaultMixedPort,
                                          option_validators::checked(option_validators::port));
const O::Entry<qint64> O::tproxyPort = PreferencesNotifier<qint64>::create(
    QStringLiteral("tproxy-port"), 12335, option_validators::checked(option_validators::port));
const O::Entry<qint64> O::localDnsPort = PreferencesNotifier<qint64>::create(
    QStringLiteral("local-dns-port"), 16450, option_validators::checked(option_validators::port));

const O::Entry<TunImplementation, QString> O::tunImplementation
    = PreferencesNotifier<TunImplementation, QString>::create(
        QStringLiteral("tun-implementation"), TunImplementation::gvisor,
        option_validators::byName(allTunImplementations, "TunImplementation"));

const O::Entry<qint64> O::mtu = PreferencesNotifier<qint64>::create(QStringLiteral("mtu"), 9000);
const O::Entry<bool> O::strictRoute = PreferencesNotifier<bool>::create(QStringLiteral("strict-route"), true);

const O::Entry<QString> O::connectionTestUrl = PreferencesNotifier<QString>::create(
    QStringLiteral("connection-test-url"), option_constants::defaultConnectionTestUrl,
    option_validators::offeredText(option_constants::connectionTestUrls(), [](const QString& v) {
        // offeredText takes a single predicate, so the two checks are joined here. The order
        // matters little for the result, but a blank text is rejected before isUrl has to parse
        // it.
        return option_validators::notBlank(v) && isUrl(v);
    }));

// Held in microseconds but stored as whole seconds: the default of 600 seconds becomes 600000000
// microseconds in memory and 600 in the store.
const O::Entry<std::chrono::microseconds, qint64> O::urlTestInterval
    = PreferencesNotifier<std::chrono::microseconds, qint64>::create(
        QStringLiteral("url-test-interval"), std::chrono::seconds(600),
        {.mapFrom = [](const qint64& s) { return std::chrono::microseconds(std::chrono::seconds(s)); },
         .mapTo =
             [](const std::chrono::microseconds& d) {
                 // duration_cast truncates towards zero, so fractions of a second are lost on
                 // writing: 1500000 microseconds is stored as 1 and reads back as 1000000.
                 return qint64(std::chrono::duration_cast<std::chrono::seconds>(d).count());
             }});

const O::Entry<bool> O::enableClashApi
    = PreferencesNotifier<bool>::create(QStringLiteral("enable-clash-api"), true);
const O::Entry<qint64> O::clashApiPort = PreferencesNotifier<qint64>::create(
    QStringLiteral("clash-api-port"), 16756, option_validators::checked(option_validators::port));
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
// The smallest value that passes is 1; zero and negative counts fail the check.
const O::Entry<qint64> O::muxMaxStreams = PreferencesNotifier<qint64>::create(
    QStringLiteral("mux-max-streams"), 8, option_validators::checked([](const qint64& v) { return v > 0; }));
const O::Entry<MuxProtocol, QString> O::muxProtocol = PreferencesNotifier<MuxProtocol, QString>::create(
    QStringLiteral("mux-protocol"), MuxProtocol::h2mux,
    option_validators::byName(allMuxProtocols, "MuxProtocol"));

const O::Entry<bool> O::enableTlsFragment
    = PreferencesNotifier<bool>::create(QStringLiteral("enable-tls-fragment"), false);
const O::Entry<OptionalRange, QString> O::tlsFragmentSize
    = PreferencesNotifier<OptionalRange, QString>::create(
        QStringLiteral("tls-fragment-size"), OptionalRange{10, 30}, option_validators::range(false));
const O::Entry<OptionalRange, QString> O::tlsFragmentSleep
    = PreferencesNotifier<OptionalRange, QString>::create(
        QStringLiteral("tls-fragment-sleep"), OptionalRange{2, 8}, option_validators::range(false));
const O::Entry<bool> O::enableTlsMixedSniCase
    = PreferencesNotifier<bool>::create(QStringLiteral("enable-tls-mixed-sni-case"), false);
const O::Entry<bool> O::enableTlsPadding
    = PreferencesNotifier<bool>::create(QStringLiteral("enable-tls-padding"), false);
const O::Entry<OptionalRange, QString> O::tlsPaddingSize
    = PreferencesNotifier<OptionalRange, QString>::create(
        QStringLiteral("tls-padding-size"), OptionalRange{1, 1500}, option_validators::range(false));

const O::Entry<bool> O::enableWarp = PreferencesNotifier<bool>::create(QStringLiteral("enable-warp"), false);
const O::Entry<WarpDetourMode, QString> O::warpDetourMode
    = PreferencesNotifier<WarpDetourMode, QString>::create(
        QStringLiteral("warp-detour-mode"), WarpDetourMode::proxyOverWarp,
        option_validators::byName(allWarpDetourModes, "WarpDetourMode"));
// Account values go through secret(), the other WARP settings through create(). An account value
// added with create() would end up among the ordinary preferences instead of the secure store.
const O::Entry<QString> O::warpWireguardConfig = secret<QString, QString>("warp-wireguard-config");
const O::Entry<QString> O::warpLicenseKey = secret<QString, QString>("warp-license-key");
const O::Entry<QString> O::warpAccountId = secret<QString, QString>("warp-account-id");
const O::Entry<QString> O::warpAccessToken = secret<QString, QString>("warp-access-token");
const O::Entry<QString> O::warpCleanIp
    = PreferencesNotifier<QString>::create(QStringLiteral("warp-clean-ip"), QStringLiteral("auto"));
// The default 0 ("no clean port") fails the port check on purpose: only the default can be 0.
const O::Entry<qint64> O::warpPort = PreferencesNotifier<qint64>::create(
    QStringLiteral("warp-port"), 0, option_validators::checked(option_validators::port));
// The WARP noise ranges pass true to range() where the TLS ranges pass false, so an entry copied
// from one group to the other needs this argument changed too.
const O::Entry<OptionalRange, QString> O::warpNoise = PreferencesNotifier<OptionalRange, QString>::create(
    QStringLiteral("warp-noise"), OptionalRange{1, 3}, option_validators::range(true));
const O::Entry<QString> O::warpNoiseMode
    = PreferencesNotifier<QString>::create(QStringLiteral("warp-noise-mode"), QStringLiteral("m4"));
const O::Entry<OptionalRange, QString> O::warpNoiseSize = PreferencesNotifier<OptionalRange, QString>::create(
    QStringLiteral("warp-noise-size"), OptionalRange{10, 30}, option_validators::range(true));
const O::Entry<OptionalRange, QString> O::warpNoiseDelay
    = PreferencesNotifier<OptionalRange, QString>::create(
        QStringLiteral("warp-noise-delay"), OptionalRange{10, 30}, option_validators::range(true));
const O::Entry<QString> O::warp2WireguardConfig = secret<QString, QString>("warp2-wireguard-config");
const O::Entry<QString> O::warp2LicenseKey = secret<QString, QString>("warp2s-license-key");
const O::Entry<QString> O::warp2AccountId = secret<QString, QString>("warp2-account-id");
const O::Entry<QString> O::warp2AccessToken = secret<QString, QString>("warp2-access-token");

// Compares the stored text with the offered modes, which the serviceMode entry cannot show because
// it has already replaced an unoffered mode. With "vpn" stored the result is tun together with the
// text "vpn"; with "system-proxy", with unknown text or with nothing stored the result is none.
const Provider<std::optional<UnsupportedServiceMode>> O::pendingServiceMode{
    "pendingServiceMode", [](Ref& ref) -> std::optional<UnsupportedServiceMode> {
        std::shared_ptr<PreferencesStore> store;
        // A store that cannot be obtained counts as nothing pending, so whoever watches this
        // provider gets an empty result rather than an error.
        try {
            store = ref.read(sharedPreferencesProvider);
        } catch (...) {
            return std::nullopt;
        }
        // Must come before the first use of store, since changes() is called through the pointer
        // just below.
        if (!store)
            return std::nullopt;
        // Has to equal the key given to the serviceMode entry above; if the two drift apart,
        // writes of the mode go unnoticed here.
        const QString key = QStringLiteral("service-mode");
        // The entry's own state does not change when a write resolves to the mode it already reads as, so
        // follow the stored text itself; an empty key is a clear of the whole store.
        auto subscription = std::make_shared<Subscription>(
            store->changes().listen([ref, key](const QString& changed) mutable {
                // A notification may still arrive once the provider is gone, hence the mounted()
                // test. Invalidating makes the whole function run again, which reads the new text
                // and subscribes afresh.
                if ((changed == key || changed.isEmpty()) && ref.mounted())
                    ref.invalidateSelf();
            }));
        // The callback's copy of the pointer keeps the subscription alive after this function
        // returns. Cancelling on disposal stops each rebuild from leaving another listener behind
        // on the store.
        ref.onDispose([subscription] { subscription->cancel(); });
        // Read after subscribing, so that a write following this read still triggers a rebuild.
        std::optional<QString> stored;
        try {
            stored = store->getString(key);
        } catch (const PreferenceTypeError&) {
            // A value of another type under the key holds no mode text, so it is treated like a
            // missing one.
            stored = std::nullopt;
        }
        return service_mode::findUnsupported(stored, service_mode::choicesFor());
    }};

// Uses watch rather than read for the entries, which is what makes the record follow them; an
// entry fetched with read would leave a stale value in the record after a change.
const Provider<SingboxConfigOption> O::singboxConfigOptions{
    "singboxConfigOptions", [](Ref& ref) {
        // The mode is spread over three flags below, of which at most one is true: systemProxy
        // sets setSystemProxy, and proxy leaves all three false.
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
            // The captures by reference are fine because the lambda is called just within this
            // build. The account's entries are watched here, so a change to either account also
            // rebuilds the record.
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
        // Designated initialisers must follow the order in which the fields are declared, and a
        // field left out silently takes its default. A new option therefore needs its entry above
        // and its line here. executeConfigAsIs and rules have no entry and are the same in each
        // record.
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

// Takes shared ownership of the store for the length of the call. With no port stored the result
// is the entry's default, 12334.
qint64 ConfigOptions::mixedPortIn(std::shared_ptr<PreferencesStore> store)
{
    // A container of its own: the same entry, with its default and its check, over the given store.
    ProviderContainer container({sharedPreferencesProvider.overrideWithValue(std::move(store))});
    // The port is returned by value, so nothing refers to the container when it is destroyed on
    // return.
    return container.read(mixedPort);
}

Override ConfigOptions::httpClientProxyPortOverride()
{
    // Watching inside the override is what carries a later port change to the HTTP client. The
    // client's provider holds an int, and a port number, at most 65535, fits.
    return httpClientProxyPortProvider.overrideWith([](Ref& ref) { return int(ref.watch(mixedPort)); });
}

} // namespace zindle
