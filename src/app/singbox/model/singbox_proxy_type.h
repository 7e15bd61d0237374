#pragma once

#include <QList>
#include <QString>
#include <nlohmann/json.hpp>

namespace zindle {

// The kinds of outbound the core reports; each one's wire name is its name.
enum class ProxyType {
    direct,
    block,
    dns,
    socks,
    http,
    shadowsocks,
    vmess,
    trojan,
    naive,
    wireguard,
    hysteria,
    tor,
    ssh,
    shadowtls,
    shadowsocksr,
    vless,
    tuic,
    hysteria2,
    selector,
    urltest,
    warp,
    xvless,
    xvmess,
    xtrojan,
    xfreedom,
    xshadowsocks,
    xsocks,
    invalid,
    unknown,
};

namespace proxy_type {

// All 29 kinds, in declaration order.
const QList<ProxyType>& values();
// The kinds that are groups of other outbounds: selector and urltest.
const QList<ProxyType>& groupValues();
bool isGroup(ProxyType type);

// The wire name, e.g. "urltest".
QString name(ProxyType type);
// "ProxyType." followed by the name.
QString toText(ProxyType type);

// Null gives unknown; text is looked up lower-cased, an unknown name giving unknown. Any other JSON value
// throws SingboxModelError.
ProxyType fromJson(const nlohmann::ordered_json& value);
nlohmann::ordered_json toJson(ProxyType type);

} // namespace proxy_type

} // namespace zindle
