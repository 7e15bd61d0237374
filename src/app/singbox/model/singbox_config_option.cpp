/*
 * Turns the core's option set into text and hash values. Each enum has functions that write its
 * texts, and the reverse lookups compare a given text with what those functions return for the
 * listed values, so both directions share one table. The JSON document is built from these texts
 * in one place, and its indented and one-line forms only serialise it. The readable form is put
 * together separately, uses the enum names and masks the WARP secrets that the document carries in
 * full.
 */
#include "singbox/model/singbox_config_option.h"

#include <QHashFunctions>

namespace zindle {

namespace config_enums {

// The document's form, written as a domain strategy: disable becomes "ipv4_only" and enable
// becomes "prefer_ipv4". It differs from name(), which gives "disable" and "enable" for the same
// values.
QString key(IPv6Mode value)
{
    switch (value) {
    case IPv6Mode::disable:
        return QStringLiteral("ipv4_only");
    case IPv6Mode::enable:
        return QStringLiteral("prefer_ipv4");
    case IPv6Mode::prefer:
        return QStringLiteral("prefer_ipv6");
    case IPv6Mode::only:
        return QStringLiteral("ipv6_only");
    }
    return {};
}

QString key(DomainStrategy value)
{
    switch (value) {
    case DomainStrategy::auto_:
        // Automatic choice is written as an empty text, not as "auto"; domainStrategyFromKey turns
        // an empty text back into auto_.
        return QString();
    case DomainStrategy::preferIpv6:
        return QStringLiteral("prefer_ipv6");
    case DomainStrategy::preferIpv4:
        return QStringLiteral("prefer_ipv4");
    case DomainStrategy::ipv4Only:
        return QStringLiteral("ipv4_only");
    case DomainStrategy::ipv6Only:
        return QStringLiteral("ipv6_only");
    }
    return {};
}

// Takes keys, not names: "ipv4_only" gives IPv6Mode::disable, while "disable" gives nullopt. A
// mode left out of allIpv6Modes could be written by key() but not read back.
std::optional<IPv6Mode> ipv6ModeFromKey(const QString& text)
{
    for (IPv6Mode m : allIpv6Modes)
        if (key(m) == text)
            return m;
    return std::nullopt;
}

// Keys again, not names: "prefer_ipv6" is found, "preferIpv6" gives nullopt.
std::optional<DomainStrategy> domainStrategyFromKey(const QString& text)
{
    for (DomainStrategy s : allDomainStrategies)
        if (key(s) == text)
            return s;
    return std::nullopt;
}

// For the readable form in toString; the document takes key() instead.
QString name(IPv6Mode value)
{
    switch (value) {
    case IPv6Mode::disable:
        return QStringLiteral("disable");
    case IPv6Mode::enable:
        return QStringLiteral("enable");
    case IPv6Mode::prefer:
        return QStringLiteral("prefer");
    case IPv6Mode::only:
        return QStringLiteral("only");
    }
    return {};
}

QString name(DomainStrategy value)
{
    switch (value) {
    case DomainStrategy::auto_:
        // The enumerator has its underscore only because auto is a C++ keyword; the name goes
        // without it.
        return QStringLiteral("auto");
    case DomainStrategy::preferIpv6:
        return QStringLiteral("preferIpv6");
    case DomainStrategy::preferIpv4:
        return QStringLiteral("preferIpv4");
    case DomainStrategy::ipv4Only:
        return QStringLiteral("ipv4Only");
    case DomainStrategy::ipv6Only:
        return QStringLiteral("ipv6Only");
    }
    return {};
}

// This text also goes into the document through documentText and is what tunImplementationFromName
// looks for, so changing it changes all three.
QString name(TunImplementation value)
{
    switch (value) {
    case TunImplementation::mixed:
        return QStringLiteral("mixed");
    case TunImplementation::system:
        return QStringLiteral("system");
    case TunImplementation::gvisor:
        return QStringLiteral("gvisor");
    }
    return {};
}

QString name(MuxProtocol value)
{
    switch (value) {
    case MuxProtocol::h2mux:
        return QStringLiteral("h2mux");
    case MuxProtocol::smux:
        return QStringLiteral("smux");
    case MuxProtocol::yamux:
        return QStringLiteral("yamux");
    }
    return {};
}

// Names are in camel case here, while documentText writes the same modes with underscores.
QString name(WarpDetourMode value)
{
    switch (value) {
    case WarpDetourMode::proxyOverWarp:
        return QStringLiteral("proxyOverWarp");
    case WarpDetourMode::warpOverProxy:
        return QStringLiteral("warpOverProxy");
    }
    return {};
}

namespace {
// The call to name picks the overload for E, so an enum can be looked up here once it has a name
// function and an array of its values. The match is exact: "gvisor" is found, "gVisor" gives
// nullopt.
template <typename E, std::size_t N> std::optional<E> byName(const std::array<E, N>& all, const QString& text)
{
    for (E v : all)
        if (name(v) == text)
            return v;
    return std::nullopt;
}
} // namespace

std::optional<TunImplementation> tunImplementationFromName(const QString& text)
{
    return byName(allTunImplementations, text);
}

std::optional<MuxProtocol> muxProtocolFromName(const QString& text)
{
    return byName(allMuxProtocols, text);
}

// Reads the name form: "proxyOverWarp" is found, but the document's "proxy_over_warp" gives
// nullopt.
std::optional<WarpDetourMode> warpDetourModeFromName(const QString& text)
{
    return byName(allWarpDetourModes, text);
}

QString documentText(TunImplementation value)
{
    return name(value);
}

QString documentText(MuxProtocol value)
{
    return name(value);
}

QString documentText(WarpDetourMode value)
{
    switch (value) {
    case WarpDetourMode::proxyOverWarp:
        return QStringLiteral("proxy_over_warp");
    case WarpDetourMode::warpOverProxy:
        return QStringLiteral("warp_over_proxy");
    }
    return {};
}

// Same text as the level's name, so log_level::fromName can read the document's value back.
QString documentText(LogLevel value)
{
    return log_level::name(value);
}

} // namespace config_enums

namespace {

using Json = nlohmann::ordered_json;

// Gives UTF-8, which nlohmann's json requires of its strings: dump throws on bytes that are not
// valid UTF-8.
std::string str(const QString& text)
{
    return text.toStdString();
}

QString yesNo(bool v)
{
    return v ? QStringLiteral("true") : QStringLiteral("false");
}

// An empty secret stays empty, so the text still tells whether one is set.
QString hidden(const QString& secret)
{
    return secret.isEmpty() ? QString() : QStringLiteral("<hidden>");
}

// Builds the object for both WARP entries, so a key added here appears in each. The license key,
// account id and access token go in unmasked, unlike in toString; keep the result out of logs.
Json warpJson(const SingboxWarpOption& w)
{
    Json j = Json::object();
    j["enable"] = w.enable;
    j["mode"] = str(config_enums::documentText(w.mode));
    j["wireguard-config"] = str(w.wireguardConfig);
    j["license-key"] = str(w.licenseKey);
    j["account-id"] = str(w.accountId);
    j["access-token"] = str(w.accessToken);
    j["clean-ip"] = str(w.cleanIp);
    j["clean-port"] = w.cleanPort;
    // The noise ranges go into the document as strings from format(); toString() on the same
    // fields serves the readable form.
    j["noise"] = str(w.noise.format());
    j["noise-size"] = str(w.noiseSize.format());
    j["noise-delay"] = str(w.noiseDelay.format());
    j["noise-mode"] = str(w.noiseMode);
    return j;
}

} // namespace

QString SingboxMuxOption::toString() const
{
    // The flags and the number are made strings first, because the arg overload that takes several
    // values at once accepts strings only.
    return QStringLiteral("SingboxMuxOption(enable: %1, padding: %2, maxStreams: %3, protocol: %4)")
        .arg(yesNo(enable), yesNo(padding), QString::number(maxStreams), config_enums::name(protocol));
}

QString SingboxTlsTricks::toString() const
{
    return QStringLiteral("SingboxTlsTricks(enableFragment: %1, fragmentSize: %2, fragmentSleep: %3, "
                          "mixedSniCase: %4, enablePadding: %5, paddingSize: %6)")
        .arg(yesNo(enableFragment), fragmentSize.toString(), fragmentSleep.toString(), yesNo(mixedSniCase),
             yesNo(enablePadding), paddingSize.toString());
}

QString SingboxWarpOption::toString() const
{
    // The strings go in with one arg call, which substitutes in a single pass, so a "%1" inside a
    // value such as cleanIp is not taken for a placeholder. The second part is filled separately
    // before the two are joined, which is why its numbering starts again at %1.
    return QStringLiteral("SingboxWarpOption(enable: %1, mode: %2, wireguardConfig: %3, licenseKey: %4, "
                          "accountId: %5, accessToken: %6, cleanIp: %7, cleanPort: %8, noise: %9, ")
               .arg(yesNo(enable), config_enums::name(mode), hidden(wireguardConfig), hidden(licenseKey),
                    hidden(accountId), hidden(accessToken), cleanIp, QString::number(cleanPort),
                    noise.toString())
        + QStringLiteral("noiseSize: %1, noiseDelay: %2, noiseMode: %3)")
              .arg(noiseSize.toString(), noiseDelay.toString(), noiseMode);
}

Json SingboxConfigOption::toJson() const
{
    // An ordered_json keeps its keys in the order of insertion, so the order of the statements
    // below is the order in the document; moving one changes the text that format and compact
    // return.
    Json j = Json::object();
    j["region"] = str(region);
    j["block-ads"] = blockAds;
    j["use-xray-core-when-possible"] = useXrayCoreWhenPossible;
    j["execute-config-as-is"] = executeConfigAsIs;
    j["log-level"] = str(config_enums::documentText(logLevel));
    j["resolve-destination"] = resolveDestination;
    j["ipv6-mode"] = str(config_enums::key(ipv6Mode));
    j["remote-dns-address"] = str(remoteDnsAddress);
    j["remote-dns-domain-strategy"] = str(config_enums::key(remoteDnsDomainStrategy));
    j["direct-dns-address"] = str(directDnsAddress);
    j["direct-dns-domain-strategy"] = str(config_enums::key(directDnsDomainStrategy));
    j["mixed-port"] = mixedPort;
    j["tproxy-port"] = tproxyPort;
    j["local-dns-port"] = localDnsPort;
    j["tun-implementation"] = str(config_enums::documentText(tunImplementation));
    j["mtu"] = mtu;
    j["strict-route"] = strictRoute;
    j["connection-test-url"] = str(connectionTestUrl);
    // Written as a plain number of whole seconds: ten minutes gives 600. The duration_cast drops
    // any fraction of a second.
    j["url-test-interval"]
        = qint64(std::chrono::duration_cast<std::chrono::seconds>(urlTestInterval).count());
    j["enable-clash-api"] = enableClashApi;
    j["clash-api-port"] = clashApiPort;
    j["enable-tun"] = enableTun;
    j["enable-tun-service"] = enableTunService;
    j["set-system-proxy"] = setSystemProxy;
    j["bypass-lan"] = bypassLan;
    j["allow-connection-from-lan"] = allowConnectionFromLan;
    j["enable-fake-dns"] = enableFakeDns;
    j["enable-dns-routing"] = enableDnsRouting;
    j["independent-dns-cache"] = independentDnsCache;
    // No rule has a document form yet; the list is always empty.
    j["rules"] = Json::array();

    Json m = Json::object();
    m["enable"] = mux.enable;
    m["padding"] = mux.padding;
    m["max-streams"] = mux.maxStreams;
    m["protocol"] = str(config_enums::documentText(mux.protocol));
    // Moved in to avoid copying the object; m must not be used after this.
    j["mux"] = std::move(m);

    Json t = Json::object();
    t["enable-fragment"] = tlsTricks.enableFragment;
    t["fragment-size"] = str(tlsTricks.fragmentSize.format());
    t["fragment-sleep"] = str(tlsTricks.fragmentSleep.format());
    t["mixed-sni-case"] = tlsTricks.mixedSniCase;
    t["enable-padding"] = tlsTricks.enablePadding;
    t["padding-size"] = str(tlsTricks.paddingSize.format());
    j["tls-tricks"] = std::move(t);

    j["warp"] = warpJson(warp);
    // A second, independent set of WARP options with the same keys as the first.
    j["warp2"] = warpJson(warp2);
    return j;
}

QString SingboxConfigOption::format() const
{
    // Indents by two spaces. It has the same keys, order and unmasked secrets as compact, so the
    // two differ in white space only.
    return QString::fromStdString(toJson().dump(2));
}

QString SingboxConfigOption::compact() const
{
    return QString::fromStdString(toJson().dump());
}

// Lists the options by field name for reading, not for parsing back: free text is not escaped, and
// enums show their names, so an ipv6Mode of enable reads "enable" here and "prefer_ipv4" in the
// document. A new field has to be added by hand here as well as in toJson.
QString SingboxConfigOption::toString() const
{
    QStringList parts;
    // The + binds tighter than <<, so each label and its value become one list entry, for example
    // "mtu: 9000", and the join below puts commas between entries only.
    parts << QStringLiteral("region: ") + region << QStringLiteral("blockAds: ") + yesNo(blockAds)
          << QStringLiteral("useXrayCoreWhenPossible: ") + yesNo(useXrayCoreWhenPossible)
          << QStringLiteral("executeConfigAsIs: ") + yesNo(executeConfigAsIs)
          << QStringLiteral("logLevel: ") + log_level::name(logLevel)
          << QStringLiteral("resolveDestination: ") + yesNo(resolveDestination)
          << QStringLiteral("ipv6Mode: ") + config_enums::name(ipv6Mode)
          << QStringLiteral("remoteDnsAddress: ") + remoteDnsAddress
          << QStringLiteral("remoteDnsDomainStrategy: ") + config_enums::name(remoteDnsDomainStrategy)
          << QStringLiteral("directDnsAddress: ") + directDnsAddress
          << QStringLiteral("directDnsDomainStrategy: ") + config_enums::name(directDnsDomainStrategy)
          << QStringLiteral("mixedPort: ") + QString::number(mixedPort)
          << QStringLiteral("tproxyPort: ") + QString::number(tproxyPort)
          << QStringLiteral("localDnsPort: ") + QString::number(localDnsPort)
          << QStringLiteral("tunImplementation: ") + config_enums::name(tunImplementation)
          << QStringLiteral("mtu: ") + QString::number(mtu)
          << QStringLiteral("strictRoute: ") + yesNo(strictRoute)
          << QStringLiteral("connectionTestUrl: ") + connectionTestUrl
          << QStringLiteral("urlTestInterval: %1s")
                 .arg(std::chrono::duration_cast<std::chrono::seconds>(urlTestInterval).count())
          << QStringLiteral("enableClashApi: ") + yesNo(enableClashApi)
          << QStringLiteral("clashApiPort: ") + QString::number(clashApiPort)
          << QStringLiteral("enableTun: ") + yesNo(enableTun)
          << QStringLiteral("enableTunService: ") + yesNo(enableTunService)
          << QStringLiteral("setSystemProxy: ") + yesNo(setSystemProxy)
          << QStringLiteral("bypassLan: ") + yesNo(bypassLan)
          << QStringLiteral("allowConnectionFromLan: ") + yesNo(allowConnectionFromLan)
          << QStringLiteral("enableFakeDns: ") + yesNo(enableFakeDns)
          << QStringLiteral("enableDnsRouting: ") + yesNo(enableDnsRouting)
          << QStringLiteral("independentDnsCache: ") + yesNo(independentDnsCache)
          << QStringLiteral("rules: []") << QStringLiteral("mux: ") + mux.toString()
          << QStringLiteral("tlsTricks: ") + tlsTricks.toString()
          << QStringLiteral("warp: ") + warp.toString() << QStringLiteral("warp2: ") + warp2.toString();
    return QStringLiteral("SingboxConfigOption(") + parts.join(QStringLiteral(", ")) + u')';
}

// Hashes may use only fields that equality compares, otherwise equal options could get different
// hashes and be missed in a QHash. This holds for the overloads below too.
size_t qHash(const SingboxMuxOption& v, size_t seed)
{
    return qHashMulti(seed, v.enable, v.padding, v.maxStreams, int(v.protocol));
}

size_t qHash(const SingboxTlsTricks& v, size_t seed)
{
    // qHashMulti hashes each argument by its own qHash, so the range type of the three sizes needs
    // one.
    return qHashMulti(seed, v.enableFragment, v.fragmentSize, v.fragmentSleep, v.mixedSniCase,
                      v.enablePadding, v.paddingSize);
}

size_t qHash(const SingboxWarpOption& v, size_t seed)
{
    // The first result seeds the second call, so both groups of fields end up in one hash. Passing
    // the original seed again would lose the first group.
    seed = qHashMulti(seed, v.enable, int(v.mode), v.wireguardConfig, v.licenseKey, v.accountId,
                      v.accessToken);
    return qHashMulti(seed, v.cleanIp, v.cleanPort, v.noise, v.noiseSize, v.noiseDelay, v.noiseMode);
}

// Chains four calls through seed, as the WARP overload does with two. Enums are passed as their
// integer values.
size_t qHash(const SingboxConfigOption& v, size_t seed)
{
    seed = qHashMulti(seed, v.region, v.blockAds, v.useXrayCoreWhenPossible, v.executeConfigAsIs,
                      int(v.logLevel), v.resolveDestination, int(v.ipv6Mode), v.remoteDnsAddress,
                      int(v.remoteDnsDomainStrategy));
    // The interval goes in as its own tick count, not converted to seconds as in toJson.
    seed = qHashMulti(seed, v.directDnsAddress, int(v.directDnsDomainStrategy), v.mixedPort, v.tproxyPort,
                      v.localDnsPort, int(v.tunImplementation), v.mtu, v.strictRoute, v.connectionTestUrl,
                      qint64(v.urlTestInterval.count()));
    // Of the rules only their number is hashed: two lists of the same length give the same result
    // here, which a hash may do, and telling them apart is left to the comparison.
    seed = qHashMulti(seed, v.enableClashApi, v.clashApiPort, v.enableTun, v.enableTunService,
                      v.setSystemProxy, v.bypassLan, v.allowConnectionFromLan, v.enableFakeDns,
                      v.enableDnsRouting, v.independentDnsCache, qsizetype(v.rules.size()));
    // The nested options go through the overloads above. The mixing depends on the order, so warp
    // and warp2 are not interchangeable although they share a type.
    return qHashMulti(seed, v.mux, v.tlsTricks, v.warp, v.warp2);
}

} // namespace zindle
