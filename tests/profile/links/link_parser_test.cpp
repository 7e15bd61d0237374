#include "features/profile/notifier/add_profile_notifier.h"
#include "utils/link_parsers.h"

#include <QTest>

using namespace zindle;

namespace {

const QString none = QStringLiteral("<none>");

QString urlOf(const std::optional<ProfileLink>& link)
{
    return link ? link->url : none;
}

} // namespace

class LinkParserTest : public QObject
{
    Q_OBJECT

private slots:
    void parsesLinks_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("name");

        QTest::newRow("plain https") << "https://sub.example.com/s/abc"
                                     << "https://sub.example.com/s/abc"
                                     << "";
        QTest::newRow("blanks around") << "  https://sub.example.com/s \n"
                                       << "https://sub.example.com/s"
                                       << "";
        QTest::newRow("name with +") << "https://sub.example.com/s?token=1&name=My+Sub"
                                     << "https://sub.example.com/s?token=1&name=My+Sub"
                                     << "My Sub";
        QTest::newRow("name with %20") << "https://sub.example.com/s?name=My%20Sub"
                                       << "https://sub.example.com/s?name=My%20Sub"
                                       << "My Sub";
        QTest::newRow("upper-case scheme and host") << "HTTPS://SUB.Example.COM/Path?x=1"
                                                    << "https://sub.example.com/Path?x=1"
                                                    << "";
        QTest::newRow("http URL with install parameters stays simple")
            << "https://a.example/install-config?url=https://b.example/x&name=B"
            << "https://a.example/install-config?url=https://b.example/x&name=B"
            << "B";
        QTest::newRow("ftp") << "ftp://files.example.org/sub.txt"
                             << "ftp://files.example.org/sub.txt"
                             << "";
        QTest::newRow("clash install") << "clash://install-config?url=https%3A%2F%2Fb.example%2Fs%3Ftoken%3D1"
                                          "&name=My%20Sub"
                                       << "https://b.example/s?token=1"
                                       << "My Sub";
        QTest::newRow("clashmeta install, + in name")
            << "clashmeta://install-config?url=https%3A%2F%2Fb.example%2Fs&name=B+C"
            << "https://b.example/s"
            << "B C";
        QTest::newRow("upper-case install link") << "CLASH://Install-Config?url=https%3A%2F%2Fb.example%2Fs"
                                                 << "https://b.example/s"
                                                 << "";
        QTest::newRow("unencoded inner URL loses its later parameters")
            << "clash://install-config?url=https://b.example/s?token=1&flag=2&name=X"
            << "https://b.example/s?token=1"
            << "X";
        QTest::newRow("non-ASCII name")
            << "clash://install-config?url=https%3A%2F%2Fb.example%2Fs&name=%E4%B8%AD%E6%96%87"
            << "https://b.example/s"
            << "中文";
        QTest::newRow("clash without url") << "clash://install-config?name=X" << none << "";
        QTest::newRow("clash other authority")
            << "clash://other?url=https%3A%2F%2Fb.example%2Fs" << none << "";
        QTest::newRow("sing-box import") << "sing-box://import-remote-profile?url=https%3A%2F%2Fb.example%2Fs"
                                            "#Ignored"
                                         << "https://b.example/s"
                                         << "";
        QTest::newRow("sing-box other authority")
            << "sing-box://install-config?url=https%3A%2F%2Fb.example" << none << "";
        QTest::newRow("zindle import with query and fragment")
            << "zindle://import/https://b.example/s/x?token=1&a=2#My%20Sub"
            << "https://b.example/s/x?token=1&a=2"
            << "My%20Sub";
        QTest::newRow("zindle import without query") << "zindle://import/https://b.example/s#Name"
                                                     << "https://b.example/s"
                                                     << "Name";
        QTest::newRow("zindle import, empty path") << "zindle://import" << none << "";
        QTest::newRow("zindle import, only a slash") << "zindle://import/" << none << "";
        QTest::newRow("zindle install-sub") << "zindle://install-sub?url=https%3A%2F%2Fb.example%2Fs&name=Z"
                                            << "https://b.example/s"
                                            << "Z";
        QTest::newRow("zindle install-config") << "zindle://install-config?url=https%3A%2F%2Fb.example%2Fs"
                                               << "https://b.example/s"
                                               << "";
        QTest::newRow("zindle other authority")
            << "zindle://other?url=https%3A%2F%2Fb.example%2Fs" << none << "";
        QTest::newRow("payment callback") << "zindle://payment/callback?trade_no=2024123" << none << "";
        QTest::newRow("proxy share link") << "vless://uuid@host.example:443#Node" << none << "";
        QTest::newRow("plain text") << "just some text" << none << "";
        QTest::newRow("empty") << "" << none << "";
    }

    void parsesLinks()
    {
        QFETCH(QString, text);
        QFETCH(QString, url);
        QFETCH(QString, name);
        const std::optional<ProfileLink> link = LinkParser::parse(text);
        QCOMPARE(urlOf(link), url);
        if (link)
            QCOMPARE(link->name, name);
    }

    // simple is only for web URLs and deep only for install links; parse tries simple first.
    void simpleAndDeepKeepToTheirKinds()
    {
        QVERIFY(!LinkParser::simple(QStringLiteral("clash://install-config?url=https%3A%2F%2Fb.example")));
        QVERIFY(!LinkParser::deep(QStringLiteral("https://b.example/s")));
        QVERIFY(!LinkParser::simple(QStringLiteral("https://localhost/s")));
        QCOMPARE(urlOf(LinkParser::deep(QStringLiteral("zindle://import/https://b.example/s"))),
                 QStringLiteral("https://b.example/s"));
    }

    void namesContent_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("name");

        QTest::newRow("vmess ignores fragments") << "vmess://eyJhZGQiOiJoIn0=#One\nvmess://abc#Two"
                                                 << "VMess";
        QTest::newRow("vless chain named before detour")
            << "vless://u@h.example:443?x=1#Main%20Node&&detour=trojan://p@h2.example:443#Second"
            << "Main Node";
        QTest::newRow("fragment + is kept") << "trojan://p@h.example:1#A+B"
                                            << "A+B";
        QTest::newRow("percent-encoded non-ASCII fragment") << "trojan://p@h.example:1#%E4%B8%AD%E6%96%87"
                                                            << "中文";
        QTest::newRow("raw non-ASCII fragment") << "tuic://u:p@h.example:1#日本"
                                                << "日本";
        QTest::newRow("empty fragment takes the label") << "ss://YWVz@h.example:1#"
                                                        << "Shadowsocks";
        QTest::newRow("empty before detour takes the label") << "vless://u@h.example:1#&&detour=ss://x@y:1#Z"
                                                             << "VLESS";
        QTest::newRow("unknown schemes are passed over") << "socks://h.example:1#X\nnot a link\nhy2://p@h:1#H"
                                                         << "H";
        QTest::newRow("the first known line wins") << "ssh://u@h:22#First\nwg://k@h:1#Second"
                                                   << "First";
        QTest::newRow("upper-case scheme") << "VLESS://u@h.example:1"
                                           << "VLESS";
        QTest::newRow("carriage returns") << "trojan://p@h.example:1#Win\r\nss://a@b:1#S"
                                          << "Win";
        QTest::newRow("title wins over links") << "#profile-title: Mine\nvless://u@h.example:1#Node"
                                               << "Mine";
        QTest::newRow("Remote Profile title is no name")
            << "#profile-title: Remote Profile\nvless://u@h.example:1#Node"
            << "Node";
        QTest::newRow("built-in WARP") << AddProfile::builtInWarpProfile << "Zindle WARP";
        QTest::newRow("nothing known") << "{\"outbounds\":[]}"
                                       << "Unknown";
        QTest::newRow("empty text") << ""
                                    << "Unknown";

        const std::pair<const char*, const char*> labels[] = {
            {"ss", "Shadowsocks"}, {"ssconf", "Shadowsocks"},
            {"vmess", "VMess"},    {"vless", "VLESS"},
            {"trojan", "Trojan"},  {"tuic", "TUIC"},
            {"hy2", "Hysteria2"},  {"hysteria2", "Hysteria2"},
            {"hy", "Hysteria"},    {"hysteria", "Hysteria"},
            {"ssh", "SSH"},        {"wg", "WireGuard"},
            {"warp", "Warp"},
        };
        for (const auto& [scheme, label] : labels)
            QTest::addRow("label of %s", scheme)
                << QStringLiteral("%1://cred@h.example:1").arg(scheme) << label;
    }

    void namesContent()
    {
        QFETCH(QString, text);
        QFETCH(QString, name);
        QCOMPARE(LinkParser::protocol(text).name, name);
    }

    void storesBase64Decoded()
    {
        const QString plain = QStringLiteral("#profile-title: Coded\nvless://u@h.example:1#B64");
        const QString coded = QString::fromLatin1(plain.toUtf8().toBase64());
        QCOMPARE(LinkParser::protocol(coded), (ParsedContent{plain, QStringLiteral("Coded")}));
        const QString notBase64 = QStringLiteral("vless://u@h.example:1#Plain");
        QCOMPARE(LinkParser::protocol(notBase64), (ParsedContent{notBase64, QStringLiteral("Plain")}));
    }

    void sharesSubscriptionLinks_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("share");

        QTest::newRow("explicit port kept") << "https://a.example:8443/s"
                                            << "Name"
                                            << "https://a.example:8443/s#Name";
        QTest::newRow("user information dropped, fragment replaced")
            << "https://user:secret@a.example:8443/s?t=1#old"
            << "Name"
            << "https://a.example:8443/s?t=1#Name";
        QTest::newRow("blank in name") << "https://a.example/s"
                                       << "My Sub"
                                       << "https://a.example/s#My%20Sub";
        QTest::newRow("non-ASCII name") << "https://a.example/s"
                                        << "中文"
                                        << "https://a.example/s#%E4%B8%AD%E6%96%87";
        QTest::newRow("encoded query kept") << "https://a.example/s?token=a%2Fb&x=1"
                                            << "N"
                                            << "https://a.example/s?token=a%2Fb&x=1#N";
        QTest::newRow("unparsable") << "http://[::1"
                                    << "N"
                                    << "";
        QTest::newRow("no scheme or host") << "not a url"
                                           << "N"
                                           << "";
    }

    void sharesSubscriptionLinks()
    {
        QFETCH(QString, url);
        QFETCH(QString, name);
        QFETCH(QString, share);
        QCOMPARE(LinkParser::generateSubShareLink(url, name), share);
    }
};

QTEST_GUILESS_MAIN(LinkParserTest)
#include "link_parser_test.moc"
