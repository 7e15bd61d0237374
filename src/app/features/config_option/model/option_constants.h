#pragma once

#include <QString>
#include <QStringList>

namespace zindle::option_constants {

// The local mixed port until the user picks another.
inline constexpr qint64 defaultMixedPort = 12334;

// The resolvers offered for remote and direct DNS. The global service is Cloudflare's, the mainland-China
// one AliDNS.
inline const QString chinaDnsUdp = QStringLiteral("udp://223.5.5.5");
inline const QString chinaDnsBare = QStringLiteral("223.5.5.5");
inline const QString globalDnsUdp = QStringLiteral("udp://1.1.1.1");
inline const QString globalDnsSecondUdp = QStringLiteral("udp://1.0.0.1");
inline const QString globalDnsTcp = QStringLiteral("tcp://1.1.1.1");
inline const QString globalDnsHttps = QStringLiteral("https://1.1.1.1/dns-query");
inline const QString otherDnsHttps = QStringLiteral("https://dns.google/dns-query");
inline const QString globalDnsBare = QStringLiteral("1.1.1.1");

inline QStringList dnsAddresses()
{
    return {QStringLiteral("local"),
            chinaDnsUdp,
            globalDnsUdp,
            globalDnsSecondUdp,
            globalDnsTcp,
            globalDnsHttps,
            otherDnsHttps,
            QStringLiteral("9.9.9.9"),
            QStringLiteral("208.67.222.222")};
}

// The connectivity checks offered for the delay test; the default is Cloudflare's captive-portal check.
inline const QString defaultConnectionTestUrl = QStringLiteral("http://cp.cloudflare.com");

inline QStringList connectionTestUrls()
{
    return {QStringLiteral("http://connectivitycheck.gstatic.com/generate_204"),
            QStringLiteral("http://www.gstatic.com/generate_204"),
            QStringLiteral("https://www.gstatic.com/generate_204"),
            defaultConnectionTestUrl,
            QStringLiteral("http://kernel.org"),
            QStringLiteral("http://detectportal.firefox.com"),
            QStringLiteral("http://captive.apple.com/hotspot-detect.html"),
            QStringLiteral("https://1.1.1.1"),
            QStringLiteral("http://1.1.1.1")};
}

} // namespace zindle::option_constants
