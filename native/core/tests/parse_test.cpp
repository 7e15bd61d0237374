// Reading subscriptions in their three forms through the C parse function, as the app calls it.
#include "test_host.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

namespace zindle::test {
namespace {

// Encodes with the standard alphabet and "=" padding, by queuing input bits in acc and taking them
// off six at a time from the top. "pw" is 0x70 0x77, which splits into 28, 7 and a rest of four
// bits, giving "cHc=". Empty input gives an empty string.
std::string base64(const std::string& data)
{
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    uint32_t acc = 0;
    int bits = 0;
    // Reading as unsigned char matters where char is signed: a byte from 0x80 up would otherwise
    // be sign-extended and its OR would set the bits already queued in acc.
    for (unsigned char c : data) {
        // Old bits run off the top of acc over a long input. That is harmless, because at most 13
        // bits are still waiting here (5 left over plus 8 new) and the mask below picks out six.
        acc = (acc << 8) | c;
        bits += 8;
        while (bits >= 6) {
            bits -= 6;
            out.push_back(alphabet[(acc >> bits) & 0x3F]);
        }
    }
    // Two or four bits remain when the length is not a multiple of three. They are shifted left so
    // that zeros fill the low end of the last six-bit group.
    if (bits > 0)
        out.push_back(alphabet[(acc << (6 - bits)) & 0x3F]);
    while (out.size() % 4)
        out.push_back('=');
    return out;
}

// The outcome of one parse. An empty error means success, and only then is config filled in, so
// tests check error before they look at config.
struct Parsed
{
    std::string error;
    Json config;
};

// Runs one text through the same file-to-file call the app makes: the text goes into a fresh
// directory, core::parse takes the output path first and the input path second, and the output is
// read back. The result owns its data, so nothing in it depends on the directory after the return.
Parsed parseText(const std::string& text)
{
    TempDir dir;
    writeText(dir.file("input.txt"), text);
    Parsed result;
    result.error = core::parse(dir.file("profile.json"), dir.file("input.txt"));
    // After a failure there may be no output to read, so config keeps its default value.
    if (result.error.empty())
        result.config = Json::parse(readText(dir.file("profile.json")));
    return result;
}

// "tag:type" of every outbound, in order.
std::vector<std::string> outline(const Json& config)
{
    std::vector<std::string> result;
    // Needs a config that parsed: "outbounds" must exist, and each entry must have a text tag and
    // type, since get throws on another kind of value.
    for (const auto& o : config["outbounds"])
        result.push_back(o["tag"].get<std::string>() + ":" + o["type"].get<std::string>());
    return result;
}

// Returns the first outbound with this tag, or nullptr when there is none. The pointer leads into
// config itself, so config must outlive it and stay unchanged while it is used.
const Json* findTag(const Json& config, const std::string& tag)
{
    // The loop variable has to be a reference; with a copy, the returned address would dangle.
    for (const auto& o : config["outbounds"])
        if (o["tag"] == tag)
            return &o;
    return nullptr;
}

// One input that must parse, with the "tag:type" list expected from it. The name becomes part of
// the test's name, so it must be unique and hold only letters, digits and underscores.
struct ValidCase
{
    const char* name;
    std::string text;
    std::vector<std::string> outline;
};

// The port is text here, while the converted node must carry the number 443. This constant has to
// stay above linkList, which encodes it during its own initialisation; objects at namespace scope
// in one file are initialised from top to bottom.
const std::string vmessJson
    = R"({"v":"2","ps":"vm node","add":"vm.example.com","port":"443","id":"a3482e88-686a-4a58-8126-99c9df64b7bf"})";
// Nine links, one per line. The two ss links differ in what is encoded: the first hides only
// "method:password" and leaves host and port readable, the second encodes the whole
// "method:password@host:port". The vmess link has no "#" part, as its name sits in "ps" inside the
// encoded JSON.
const std::string linkList = "vmess://" + base64(vmessJson) + "\n"
    + "vless://a3482e88-686a-4a58-8126-99c9df64b7bf@vl.example.com:443?security=tls#VLESS%20one\n"
    + "trojan://secret@tr.example.com:443#Trojan\n" + "ss://" + base64("aes-128-gcm:pass")
    + "@ss.example.com:8388#SS%20new\n" + "ss://" + base64("chacha20-ietf-poly1305:pw@old.example.com:8389")
    + "#SS%20old\n" + "hysteria2://auth@hy.example.com:443/?sni=x#HY2\n"
    + "tuic://uuid:pw@[2001:db8::1]:443#TUIC\n" + "socks://" + base64("user:pw") + "@127.0.0.1:1080#Socks\n"
    + "http://127.0.0.1:3128#%E6%97%A5%E6%9C%AC%20%F0%9F%87%AF%F0%9F%87%B5\n";
// The generated selector comes first, then the nine nodes in link order. Names appear
// percent-decoded: "VLESS%20one" becomes "VLESS one", and %E6%97%A5 is the first character of the
// last name. A link added to linkList needs its entry here and a higher member count in the
// selector test below.
const std::vector<std::string> linkOutline
    = {"select:selector",    "vm node:vmess", "VLESS one:vless", "Trojan:trojan", "SS new:shadowsocks",
       "SS old:shadowsocks", "HY2:hysteria2", "TUIC:tuic",       "Socks:socks",   "日本 🇯🇵:http"};

// Covers JSON, YAML and link lists, the last both plain and encoded as a whole. Some expectations
// fix rules of the conversion: YAML groups come before the proxies, and a group may name one
// defined after it, as Proxy does with Auto. DIRECT gets an outbound of its own because a group
// mentions it. Without groups, a selector called "select" is added. A repeated name gets a number
// ("same 2"), and a link without a name is called by its host and port.
std::vector<ValidCase> validCases()
{
    return {
        {"json_minimal", R"({"outbounds":[{"type":"direct","tag":"direct"}]})", {"direct:direct"}},
        {"json_groups_inbounds_route",
         R"({
  "inbounds": [{"type": "mixed", "tag": "in"}],
  "outbounds": [
    {"type": "selector", "tag": "节点选择", "outbounds": ["auto", "direct"], "default": "direct"},
    {"type": "urltest", "tag": "auto", "outbounds": ["direct", "block"]},
    {"type": "direct", "tag": "direct"},
    {"type": "block", "tag": "block"}
  ],
  "route": {"final": "节点选择"}
})",
         {"节点选择:selector", "auto:urltest", "direct:direct", "block:block"}},
        {"yaml_with_groups",
         "proxies:\n"
         "  - {name: \"香港 01\", type: ss, server: hk.example.com, port: 8388, cipher: aes-128-gcm, "
         "password: p}\n"
         "  - name: up\n"
         "    type: socks5\n"
         "    server: 127.0.0.1\n"
         "    port: 1080\n"
         "proxy-groups:\n"
         "  - name: Proxy\n"
         "    type: select\n"
         "    proxies: [Auto, \"香港 01\", up, DIRECT]\n"
         "  - name: Auto\n"
         "    type: url-test\n"
         "    proxies: [\"香港 01\", up]\n",
         {"Proxy:selector", "Auto:urltest", "香港 01:shadowsocks", "up:socks", "DIRECT:direct"}},
        {"yaml_without_groups",
         "proxies:\n"
         "  - {name: a, type: trojan, server: a.example.com, port: 443, password: x}\n"
         "  - {name: b, type: http, server: 127.0.0.1, port: 3128}\n",
         {"select:selector", "a:trojan", "b:http"}},
        {"links_plain", linkList, linkOutline},
        {"links_base64", base64(linkList), linkOutline},
        {"links_duplicate_names",
         "socks://127.0.0.1:1080#same\nsocks://127.0.0.1:1081#same\nsocks://127.0.0.1:1082\n",
         {"select:selector", "same:socks", "same 2:socks", "127.0.0.1:1082:socks"}},
    };
}

class ParseValid : public ::testing::TestWithParam<ValidCase>
{
};

TEST_P(ParseValid, WritesTheJsonForm)
{
    const auto parsed = parseText(GetParam().text);
    // Stops the test on failure, because outline below would index a config that was never filled
    // in.
    ASSERT_EQ(parsed.error, "");
    EXPECT_EQ(outline(parsed.config), GetParam().outline);
}

INSTANTIATE_TEST_SUITE_P(Forms, ParseValid, ::testing::ValuesIn(validCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Checks the values behind the outline for a few nodes, where the link form and the JSON form
// differ, and then the same for a small YAML input.
TEST(Parse, ConvertedFormsCarryServerPortAndSelectorOverAllNodes)
{
    const auto parsed = parseText(linkList);
    ASSERT_EQ(parsed.error, "");
    const Json* socks = findTag(parsed.config, "Socks");
    ASSERT_TRUE(socks);
    EXPECT_EQ((*socks)["server"], "127.0.0.1");
    EXPECT_EQ((*socks)["server_port"], 1080);
    // The link carries base64 of "user:pw", so this and the next check show that it is decoded and
    // split at the colon.
    EXPECT_EQ((*socks)["username"], "user");
    EXPECT_EQ((*socks)["password"], "pw");
    const Json* tuic = findTag(parsed.config, "TUIC");
    ASSERT_TRUE(tuic);
    // The brackets around the IPv6 address belong to the link syntax and must not reach the server
    // field.
    EXPECT_EQ((*tuic)["server"], "2001:db8::1");
    const Json* vm = findTag(parsed.config, "vm node");
    ASSERT_TRUE(vm);
    EXPECT_EQ((*vm)["server"], "vm.example.com");
    EXPECT_EQ((*vm)["server_port"], 443);
    const Json* selector = findTag(parsed.config, "select");
    ASSERT_TRUE(selector);
    // All nine nodes of linkList are members: the ten entries of linkOutline less the selector
    // itself.
    EXPECT_EQ((*selector)["outbounds"].size(), 9u);

    // REJECT is not among the proxies; the group's mention of it must yield an outbound of type
    // block, just as DIRECT yields a direct one in the cases above.
    const auto yaml
        = parseText("proxies:\n  - {name: s, type: socks5, server: 10.0.0.1, port: 1080, username: u, "
                    "password: p}\nproxy-groups:\n  - {name: G, type: select, proxies: [s, REJECT]}\n");
    ASSERT_EQ(yaml.error, "");
    // The extra parentheses are needed: the preprocessor does not treat braces as grouping, so the
    // commas in the list would split it into several macro arguments.
    EXPECT_EQ(outline(yaml.config), (std::vector<std::string>{"G:selector", "s:socks", "REJECT:block"}));
    EXPECT_EQ((*findTag(yaml.config, "s"))["username"], "u");
}

// One input that must be refused. Each entry of mentions is a substring to be found in the error,
// so the rest of the wording is free to change.
struct BrokenCase
{
    const char* name;
    std::string text;
    std::vector<std::string> mentions; // parts the error text must contain
};

std::vector<BrokenCase> brokenCases()
{
    return {
        {"empty", "  \n ", {"empty"}},
        {"json_syntax",
         "{\n  \"outbounds\": [\n    {\"type\": \"direct\" \"tag\": \"d\"}\n  ]\n}",
         {"line 3"}},
        {"json_not_object", "[1, 2]", {"not a JSON object"}},
        {"json_no_outbounds", R"({"inbounds": []})", {"outbounds: missing"}},
        {"json_missing_tag",
         R"({"outbounds":[{"type":"direct","tag":"d"},{"type":"block"}]})",
         {"outbounds[1].tag"}},
        {"json_tag_not_text", R"({"outbounds":[{"type":"direct","tag":7}]})", {"outbounds[0].tag"}},
        {"json_duplicate_tag",
         R"({"outbounds":[{"type":"direct","tag":"d"},{"type":"block","tag":"d"}]})",
         {"outbounds[1].tag", "duplicate"}},
        {"json_unknown_member",
         R"({"outbounds":[{"type":"selector","tag":"s","outbounds":["d","ghost"]},{"type":"direct","tag":"d"}]})",
         {"outbounds[0].outbounds[1]", "\"ghost\""}},
        {"json_group_cycle",
         R"({"outbounds":[{"type":"selector","tag":"a","outbounds":["b"]},{"type":"urltest","tag":"b","outbounds":["a"]}]})",
         {"contains itself"}},
        {"json_socks_without_port",
         R"({"outbounds":[{"type":"socks","tag":"s","server":"127.0.0.1"}]})",
         {"outbounds[0].server_port"}},
        {"json_route_not_object", R"({"outbounds":[{"type":"direct","tag":"d"}],"route":[]})", {"route"}},
        {"yaml_syntax", "proxies:\n  - name: a\n    type: [unclosed\n", {"YAML", "line"}},
        {"yaml_missing_server",
         "proxies:\n  - {name: a, type: ss, server: a.example.com, port: 1}\n  - name: b\n    type: ss\n    "
         "port: 2\n",
         {"proxies[1]", "line 3", "\"server\""}},
        {"yaml_bad_port",
         "proxies:\n  - {name: a, type: ss, server: a.example.com, port: 99999}\n",
         {"proxies[0]", "line 2", "99999"}},
        {"yaml_group_unknown_proxy",
         "proxies:\n  - {name: a, type: ss, server: s, port: 1}\nproxy-groups:\n  - name: G\n    type: "
         "select\n"
         "    proxies:\n      - a\n      - nowhere\n",
         {"proxy-groups[0].proxies[1]", "line 8", "\"nowhere\""}},
        {"links_unsupported_scheme",
         "socks://127.0.0.1:1080#ok\nwireguard://x@y:1#bad\n",
         {"line 2", "wireguard"}},
        {"links_missing_port", "trojan://pw@example.com#no-port\n", {"line 1", "port"}},
        {"links_vmess_not_base64", "vmess://%%%\n", {"line 1", "base64"}},
        {"neither_form", "just some words", {"neither"}},
    };
}

class ParseBroken : public ::testing::TestWithParam<BrokenCase>
{
};

TEST_P(ParseBroken, RefusesWithTheProblemsPlaceAndKeepsTheOldFile)
{
    TempDir dir;
    // The old content is deliberately not JSON, so it cannot be mistaken for something the parser
    // wrote.
    writeText(dir.file("profile.json"), "previous");
    writeText(dir.file("input.txt"), GetParam().text);
    const std::string error = core::parse(dir.file("profile.json"), dir.file("input.txt"));
    ASSERT_NE(error, "");
    // Checks each fragment separately and carries on after a miss, so one run shows every part the
    // message lacks.
    for (const auto& part : GetParam().mentions)
        EXPECT_NE(error.find(part), std::string::npos) << "error: " << error << "\nmissing: " << part;
    EXPECT_EQ(readText(dir.file("profile.json")), "previous");
}

INSTANTIATE_TEST_SUITE_P(Forms, ParseBroken, ::testing::ValuesIn(brokenCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Parse, MissingInputFileNamesThePath)
{
    TempDir dir;
    const std::string error = core::parse(dir.file("profile.json"), dir.file("nowhere.txt"));
    EXPECT_NE(error.find("nowhere.txt"), std::string::npos) << error;
}

// The bytes 0xFF and 0xFE occur nowhere in valid UTF-8. The error must not echo them, or the reply
// would itself stop being valid text.
TEST(Parse, InvalidUtf8IsRefusedAndTheReplyStaysUtf8)
{
    const auto parsed
        = parseText(std::string("{\"outbounds\":[{\"type\":\"direct\",\"tag\":\"\xff\xfe\"}]}"));
    ASSERT_NE(parsed.error, "");
    // This asks for more than valid UTF-8: every byte of the message must be ASCII. The unsigned
    // type keeps high bytes from comparing as negative numbers and passing.
    for (unsigned char c : parsed.error)
        EXPECT_LT(c, 0x80) << parsed.error;
}

} // namespace
} // namespace zindle::test

namespace zindle::test {
namespace {

// A partial expectation for one node: keys that are not listed are not checked, so a case names
// only what it is about.
struct FieldsCase
{
    const char* name;
    std::string text; // holds one node named "n"
    Json fields; // what node "n" must hold; a null value means the key must be absent
};

// Each input names its node "n", the tag the test looks up. The same source word can land in
// different fields: "cipher" becomes "method" for ss but "security" for vmess, which is why the
// vmess cases demand that "method" be absent.
std::vector<FieldsCase> fieldsCases()
{
    // Here the port is a number and "aid" is text; in vmessH2 below it is the other way round.
    // Both spellings must come out as numbers. The "alpn" text must be split at its comma into an
    // array.
    const std::string vmessWs = R"({"v":"2","ps":"n","add":"h.example.com","port":443,"id":"U","aid":"4",
        "scy":"chacha20-poly1305","net":"ws","path":"/ray","host":"cdn.example.com","tls":"tls",
        "sni":"sni.example.com","alpn":"h2,http/1.1"})";
    // There is no "sni" and no "scy", so the case pins the fallbacks: the TLS server name comes
    // from the first of the listed hosts, "a.com", and security becomes "auto".
    const std::string vmessH2
        = R"({"v":"2","ps":"n","add":"h","port":"8443","id":"U","aid":0,"net":"h2","path":"/h2","host":"a.com,b.com","tls":"tls"})";
    // In the first case the plugin value decodes to "obfs-local;obfs=http;obfs-host=ex.com". The
    // part before the first semicolon is the plugin, the remainder its options.
    return {
        {"ss_link_with_plugin",
         "ss://" + base64("aes-256-gcm:pw")
             + "@h.example.com:8388/?plugin=obfs-local%3Bobfs%3Dhttp%3Bobfs-host%3Dex.com#n",
         Json::parse(
             R"({"type":"shadowsocks","server":"h.example.com","server_port":8388,"method":"aes-256-gcm",
             "password":"pw","plugin":"obfs-local","plugin_opts":"obfs=http;obfs-host=ex.com"})")},
        {"vmess_link_ws_tls", "vmess://" + base64(vmessWs),
         Json::parse(R"({"type":"vmess","server":"h.example.com","server_port":443,"uuid":"U","alter_id":4,
             "security":"chacha20-poly1305","method":null,
             "transport":{"type":"ws","path":"/ray","headers":{"Host":"cdn.example.com"}},
             "tls":{"enabled":true,"server_name":"sni.example.com","alpn":["h2","http/1.1"],"insecure":false}})")},
        {"vmess_link_h2", "vmess://" + base64(vmessH2),
         Json::parse(R"({"alter_id":0,"security":"auto","server_port":8443,
             "transport":{"type":"http","path":"/h2","host":["a.com","b.com"]},
             "tls":{"enabled":true,"server_name":"a.com","insecure":false}})")},
        {"vless_link_ws_tls_insecure",
         "vless://"
         "U@h:443?encryption=none&security=tls&sni=s&alpn=h2&type=ws&path=%2Fws&host=w.com&allowInsecure=1#n",
         Json::parse(R"({"type":"vless","uuid":"U","flow":null,
             "tls":{"enabled":true,"server_name":"s","alpn":["h2"],"insecure":true},
             "transport":{"type":"ws","path":"/ws","headers":{"Host":"w.com"}}})")},
        {"vless_link_reality_grpc",
         "vless://"
         "U@h:443?security=reality&sni=s&pbk=K&sid=ab&fp=chrome&type=grpc&serviceName=svc&flow=xtls-rprx-"
         "vision#n",
         Json::parse(R"({"flow":"xtls-rprx-vision",
             "tls":{"enabled":true,"server_name":"s","insecure":false,"utls":{"enabled":true,"fingerprint":"chrome"},
                    "reality":{"enabled":true,"public_key":"K","short_id":"ab"}},
             "transport":{"type":"grpc","service_name":"svc"}})")},
        {"vless_link_plain_tcp", "vless://U@h:80?type=tcp#n",
         Json::parse(R"({"tls":null,"transport":null})")},
        {"trojan_link_tls_by_default", "trojan://p%40ss@h:443?sni=s#n",
         Json::parse(R"({"type":"trojan","password":"p@ss","transport":null,
             "tls":{"enabled":true,"server_name":"s","insecure":false}})")},
        {"yaml_ss_plugin",
         "proxies:\n  - {name: n, type: ss, server: h, port: 8388, cipher: chacha20-ietf-poly1305, password: "
         "pw,\n"
         "     plugin: v2ray-plugin, plugin-opts: {mode: websocket, host: x.com}}\n",
         Json::parse(R"({"method":"chacha20-ietf-poly1305","password":"pw","plugin":"v2ray-plugin",
             "plugin_opts":"mode=websocket;host=x.com"})")},
        {"yaml_vmess_cipher_is_security",
         "proxies:\n  - name: n\n    type: vmess\n    server: h\n    port: 443\n    uuid: U\n    alterId: 2\n"
         "    cipher: aes-128-gcm\n    tls: true\n    servername: s\n    skip-cert-verify: true\n"
         "    network: ws\n    ws-opts: {path: /p, headers: {Host: w.com}}\n",
         Json::parse(R"({"type":"vmess","uuid":"U","alter_id":2,"security":"aes-128-gcm","method":null,
             "tls":{"enabled":true,"server_name":"s","insecure":true},
             "transport":{"type":"ws","path":"/p","headers":{"Host":"w.com"}}})")},
        {"yaml_vmess_h2",
         "proxies:\n  - {name: n, type: vmess, server: h, port: 443, uuid: U, alterId: 0, cipher: auto, tls: "
         "true,\n"
         "     network: h2, h2-opts: {host: [a.com, b.com], path: /x}}\n",
         Json::parse(
             R"({"security":"auto","transport":{"type":"http","path":"/x","host":["a.com","b.com"]}})")},
        {"yaml_trojan_ws",
         "proxies:\n  - {name: n, type: trojan, server: h, port: 443, password: pw, sni: s, alpn: [h2],\n"
         "     network: ws, ws-opts: {path: /t}}\n",
         Json::parse(
             R"({"password":"pw","tls":{"enabled":true,"server_name":"s","alpn":["h2"],"insecure":false},
             "transport":{"type":"ws","path":"/t"}})")},
        {"yaml_vless_reality",
         "proxies:\n  - {name: n, type: vless, server: h, port: 443, uuid: U, flow: xtls-rprx-vision, tls: "
         "true,\n"
         "     servername: s, client-fingerprint: chrome, reality-opts: {public-key: K, short-id: ab}}\n",
         Json::parse(R"({"uuid":"U","flow":"xtls-rprx-vision","transport":null,
             "tls":{"enabled":true,"server_name":"s","reality":{"enabled":true,"public_key":"K","short_id":"ab"}}})")},
    };
}

class ParseFields : public ::testing::TestWithParam<FieldsCase>
{
};

// Compares a node with its expected fields to a depth of one nested object. Anything deeper, such
// as "headers" in a transport or "reality" in tls, is compared as a whole and must match exactly.
TEST_P(ParseFields, KeepsEveryFieldTheProtocolNeeds)
{
    const auto parsed = parseText(GetParam().text);
    ASSERT_EQ(parsed.error, "");
    const Json* node = findTag(parsed.config, "n");
    // A null pointer ends the test here, before the loop dereferences it; the dump shows which
    // tags did come out.
    ASSERT_TRUE(node) << parsed.config.dump(2);
    for (const auto& [key, value] : GetParam().fields.items()) {
        if (value.is_null()) {
            EXPECT_FALSE(node->contains(key)) << key << " in " << node->dump();
            continue;
        }
        // Must stop the test: indexing a const object with a missing key is undefined behaviour in
        // the JSON library.
        ASSERT_TRUE(node->contains(key)) << key << " missing from " << node->dump();
        if (value.is_object()) {
            // Nested objects: the listed keys, absent where null.
            for (const auto& [inner, innerValue] : value.items()) {
                if (innerValue.is_null())
                    EXPECT_FALSE((*node)[key].contains(inner)) << key << "." << inner;
                else
                    EXPECT_EQ((*node)[key].value(inner, Json()), innerValue) << key << "." << inner;
            }
        } else {
            EXPECT_EQ((*node)[key], value) << key;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Protocols, ParseFields, ::testing::ValuesIn(fieldsCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Every parse into one output path writes through its own temporary file: none reports a failure, the
// result is whole, and no temporary file stays behind.
TEST(Parse, ConcurrentCallsIntoOnePathEachSucceed)
{
    TempDir dir;
    const std::vector<std::string> inputs{
        R"({"outbounds":[{"type":"direct","tag":"first"}]})",
        "socks://127.0.0.1:1080#second\nsocks://127.0.0.1:1081#third\n",
    };
    for (size_t i = 0; i < inputs.size(); ++i)
        writeText(dir.file("input" + std::to_string(i)), inputs[i]);
    // Failures are counted across the threads and judged once after the join; the counter is
    // atomic because eight threads may raise it.
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // t is captured by value since the loop goes on changing it. The rest is captured by
        // reference, which holds because the threads are joined before those locals go away.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 40; ++i) {
                // Alternates the two inputs. Threads with an even t begin with input0 and those
                // with an odd t with input1, so differing contents compete for the path throughout
                // the 320 calls.
                if (!core::parse(dir.file("profile.json"), dir.file("input" + std::to_string((t + i) % 2)))
                         .empty())
                    ++failures;
            }
        });
    }
    // Joining comes before any check, so that no writer is still at work when the result and the
    // directory are read.
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failures, 0);
    const Json result = Json::parse(readText(dir.file("profile.json")));
    const auto tags = outline(result);
    // Which call finishes last is not determined, so either outline is right; a mixture of the two
    // is not.
    EXPECT_TRUE(tags == std::vector<std::string>{"first:direct"}
                || tags == (std::vector<std::string>{"select:selector", "second:socks", "third:socks"}));
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        files.push_back(entry.path().filename().string());
    // The order of a directory listing is unspecified, so the names are sorted before the exact
    // comparison. A temporary file left behind would appear as an extra entry.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"input0", "input1", "profile.json"}));
}

} // namespace
} // namespace zindle::test
