/*
 * Converts proxy kinds to their wire names and back, using one name table indexed by the
 * enumerator's number. The reverse table is filled from values() and name() on first use, so both
 * directions follow from the same names.
 */
#include "singbox/model/singbox_proxy_type.h"

#include "singbox/model/singbox_model_error.h"

#include <QHash>

namespace zindle::proxy_type {

namespace {

// The order must match the enumeration. The assertion below compares only the lengths, so two
// swapped names would still compile.
constexpr const char* kNames[] = {
    "direct",   "block",        "dns",      "socks",   "http",    "shadowsocks", "vmess",        "trojan",
    "naive",    "wireguard",    "hysteria", "tor",     "ssh",     "shadowtls",   "shadowsocksr", "vless",
    "tuic",     "hysteria2",    "selector", "urltest", "warp",    "xvless",      "xvmess",       "xtrojan",
    "xfreedom", "xshadowsocks", "xsocks",   "invalid", "unknown",
};
static_assert(std::size(kNames) == std::size_t(ProxyType::unknown) + 1);

// Built once from all values.
const QHash<QString, ProxyType>& lookup()
{
    static const QHash<QString, ProxyType> table = [] {
        QHash<QString, ProxyType> t;
        for (ProxyType type : values())
            t.insert(name(type), type);
        return t;
    }();
    return table;
}

} // namespace

const QList<ProxyType>& values()
{
    static const QList<ProxyType> all = [] {
        QList<ProxyType> list;
        // Counts up to unknown, so that enumerator has to stay last and the numbering must have no
        // gaps.
        for (int i = 0; i <= int(ProxyType::unknown); ++i)
            list.append(ProxyType(i));
        return list;
    }();
    return all;
}

const QList<ProxyType>& groupValues()
{
    static const QList<ProxyType> groups{ProxyType::selector, ProxyType::urltest};
    return groups;
}

bool isGroup(ProxyType type)
{
    return groupValues().contains(type);
}

QString name(ProxyType type)
{
    return QString::fromLatin1(kNames[int(type)]);
}

QString toText(ProxyType type)
{
    return QStringLiteral("ProxyType.") + name(type);
}

ProxyType fromJson(const nlohmann::ordered_json& value)
{
    if (value.is_null())
        return ProxyType::unknown;
    if (!value.is_string())
        throw SingboxModelError(QStringLiteral("proxy type is not text"));
    // The table's names are all lower-case, so "URLTest" becomes "urltest" and is found; a new
    // name with a capital letter would never match.
    const QString text = QString::fromStdString(value.get<std::string>()).toLower();
    return lookup().value(text, ProxyType::unknown);
}

nlohmann::ordered_json toJson(ProxyType type)
{
    return kNames[int(type)];
}

} // namespace zindle::proxy_type
