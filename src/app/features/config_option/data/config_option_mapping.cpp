/*
 * Ties each path of an options document to the preference entry that stores it. preferences
 * returns a table whose rows can write a JSON value into their entry or reset it. A write first
 * converts the value to the entry's stored type and throws JsonTypeError on a mismatch, then hands
 * it to the entry's notifier.
 */
#include "features/config_option/data/config_options.h"

#include <QLatin1String>
#include <cstdint>
#include <string>
#include <type_traits>

namespace zindle {

namespace {

// Names the JSON kind for the error text. Signed and unsigned numbers both read as int, and null
// falls to the default branch.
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

// Raises the mismatch error: a JSON string where a flag is wanted gives "type 'String' is not a
// subtype of type 'bool'".
[[noreturn]] void wrongKind(const nlohmann::json& v, const char* wanted)
{
    throw JsonTypeError(
        ("type '" + kindOf<void>(v) + "' is not a subtype of type '" + QLatin1String(wanted) + "'")
            .toStdString());
}

// A document value in an entry's stored form.
template <typename P> P rawFromJson(const nlohmann::json& v)
{
    // There is no coercion between kinds: 1 is not accepted as true, nor "80" as a number.
    if constexpr (std::is_same_v<P, bool>) {
        if (!v.is_boolean())
            wrongKind(v, "bool");
        return v.get<bool>();
    } else if constexpr (std::is_same_v<P, qint64>) {
        // The JSON library counts unsigned values as integers too, so those above INT64_MAX are
        // refused here instead of wrapping to negative: 9223372036854775807 passes,
        // 9223372036854775808 does not. A value written as 1.0 is a float and is refused as well.
        if (v.is_number_integer() && (!v.is_number_unsigned() || v.get<quint64>() <= quint64(INT64_MAX)))
            return v.get<qint64>();
        wrongKind(v, "int");
    } else {
        // An entry with any other stored type fails to compile until a branch is added for it.
        static_assert(std::is_same_v<P, QString>);
        if (!v.is_string())
            wrongKind(v, "String");
        return QString::fromStdString(v.get<std::string>());
    }
}

// The JSON value is taken by copy because the coroutine may still be suspended after the caller's
// document is gone. Container and entry are plain pointers and must outlive the task.
template <typename T, typename P>
QCoro::Task<> updateFromJson(ProviderContainer* container, const ConfigOptions::Entry<T, P>* entry,
                             nlohmann::json v)
{
    // Converted before the notifier is touched, so a value of the wrong kind leaves the stored
    // preference alone.
    P raw = rawFromJson<P>(v);
    co_await container->notifier(*entry).updateRaw(std::move(raw));
}

template <typename T, typename P>
QCoro::Task<> resetEntry(ProviderContainer* container, const ConfigOptions::Entry<T, P>* entry)
{
    co_await container->notifier(*entry).reset();
}

// Builds one table row. T and P are deduced from the entry, so the row picks its own conversion.
// The lambdas are not coroutines themselves: they pass their captures on as arguments, so a
// running task does not depend on the row.
template <typename T, typename P>
ConfigOptions::MappedEntry mapped(const char* path, const NotifierProvider<PreferencesNotifier<T, P>>& entry)
{
    // The row keeps the entry's address, so only entries that live as long as the table may be
    // passed.
    const auto* p = &entry;
    return {QString::fromLatin1(path), p,
            [p](ProviderContainer& c, const nlohmann::json& v) { return updateFromJson<T, P>(&c, p, v); },
            [p](ProviderContainer& c) { return resetEntry<T, P>(&c, p); }};
}

} // namespace

const std::vector<ConfigOptions::MappedEntry>& ConfigOptions::preferences()
{
    // Built on the first call and shared afterwards. Paths are document keys, not C++ names, and
    // the two can differ: "warp.clean-port" belongs to warpPort and "mux.enable" to enableMux. A
    // dot marks a nested object, as anonymousDocument also reads it. The paths in
    // privatePreferencesKeys are spelled the same here, so a rename has to cover both lists.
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

} // namespace zindle
