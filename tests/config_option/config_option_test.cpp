/*
 * Checks the sing-box options from stored preference to JSON document and back: which values are
 * accepted, what replaces a bad one, where private account values may appear, and how export and
 * import go through the clipboard. Each test starts with an empty preference file, a secure store
 * over a fake backend and a fake clipboard. The provider container is built on first use, so a
 * test can put raw values in the store before an entry reads them. Raw writes with set() go past
 * the entries' checks; writes through a notifier or updateRaw do not. Table rows hold many of
 * their values as JSON text, so that a number and the same digits as text stay different cases.
 */
#include "core/async/timer_source.h"
#include "core/http_client/http_client_provider.h"
#include "core/preferences/preferences_provider.h"
#include "core/utils/text_clipboard.h"
#include "features/config_option/data/config_option_repository.h"
#include "features/config_option/data/config_options.h"
#include "features/config_option/model/service_mode.h"
#include "features/config_option/notifier/config_option_notifier.h"
#include "fixtures/await.h"
#include "fixtures/fake_secret_backend.h"
#include "fixtures/fake_text_clipboard.h"
#include "fixtures/log_capture.h"

#include <QFile>
#include <QGuiApplication>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

using namespace zindle;
using zindle::test::FakeSecretBackend;
using zindle::test::LogCapture;
using Json = nlohmann::json;

// QTest::addColumn accepts only types known to the meta-object system. The service mode tables
// need this for ServiceMode and for QList<ServiceMode>.
Q_DECLARE_METATYPE(zindle::ServiceMode)

namespace {

using test::FakeClipboard;

// A file that cannot be opened gives an empty array, so a missing golden file shows up as a failed
// comparison with the written document.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Finds an entry by its document path, such as "warp.clean-port", which can differ from its
// preference key, here "warp-port". An unknown path throws, so a misspelt table row cannot pass
// unnoticed.
const ConfigOptions::MappedEntry& mappedEntry(const QString& path)
{
    for (const auto& e : ConfigOptions::preferences())
        if (e.path == path)
            return e;
    throw std::logic_error("no such path");
}

// Turns a row's JSON text into the value type the store holds: a boolean, a 64-bit integer or a
// text. Anything else, such as null or a fraction, makes the last get() throw, so rows for stored
// values must keep to these three.
PreferenceValue storedFromJson(const Json& v)
{
    if (v.is_boolean())
        return v.get<bool>();
    if (v.is_number_integer())
        return qint64(v.get<qint64>());
    return QString::fromStdString(v.get<std::string>());
}

} // namespace

class ConfigOptionTest : public QObject
{
    Q_OBJECT

private:
    // One folder serves the whole run, while the members below are made anew by init() for each
    // test.
    QTemporaryDir m_dir;
    std::shared_ptr<PreferencesStore> m_store;
    std::shared_ptr<FakeSecretBackend> m_backend;
    std::shared_ptr<SecureStore> m_secure;
    std::shared_ptr<FakeClipboard> m_clipboard;
    std::unique_ptr<ProviderContainer> m_container;

    // Built at the first call, with the store, secure store and clipboard that init() made. A raw
    // value that an entry should see at its creation has to be stored before this is first used.
    ProviderContainer& container()
    {
        if (!m_container)
            m_container = std::make_unique<ProviderContainer>(
                std::vector<Override>{sharedPreferencesProvider.overrideWithValue(m_store),
                                      secureStoreProvider.overrideWithValue(m_secure),
                                      textClipboardProvider.overrideWithValue(m_clipboard)});
        return *m_container;
    }
    SingboxConfigOption options() { return container().read(ConfigOptions::singboxConfigOptions); }
    nlohmann::ordered_json document() { return options().toJson(); }
    ConfigOptionNotifier& optionNotifier()
    {
        container().read(configOptionNotifierProvider);
        return container().notifier(configOptionNotifierProvider);
    }
    // Writes straight to the store, past the range and format checks of the entries. This is how
    // tests plant values such as port 70000. QVERIFY returns from this helper only: after a failed
    // write the calling test is marked as failed but runs on.
    void set(const QString& key, PreferenceValue value)
    {
        QVERIFY(test::await(m_store->set(key, std::move(value))));
    }

private slots:
    void init()
    {
        QVERIFY(m_dir.isValid());
        // The random number gives each test a file name of its own in the shared folder, so it
        // does not start from values another test left on disk.
        m_store = PreferencesStore::open(
            m_dir.filePath(QStringLiteral("prefs-%1.json").arg(QRandomGenerator::global()->generate())));
        m_backend = std::make_shared<FakeSecretBackend>();
        m_secure = std::make_shared<SecureStore>(m_backend);
        test::await(m_secure->load());
        m_clipboard = std::make_shared<FakeClipboard>();
    }
    void cleanup()
    {
        // The container goes first because it holds the same store. Writes still waiting are then
        // flushed before the test lets go of its own pointer.
        m_container.reset();
        if (m_store)
            test::await(m_store->flush());
        m_store.reset();
    }

    // ---- the document ----

    void defaultsMatchTheGoldenFile()
    {
        // Nothing is stored yet, so this is the document made of defaults alone. The comparison is
        // byte for byte: the order of members, the indentation and the line ends all count, in the
        // indented form and in the compact one.
        const SingboxConfigOption defaults = options();
        QCOMPARE(defaults.format().toUtf8(), readFile(QStringLiteral(GOLDEN_DIR "/default_options.json")));
        QCOMPARE(defaults.compact().toUtf8(),
                 readFile(QStringLiteral(GOLDEN_DIR "/default_options.compact.json")));
    }

    void documentShapeNeverChanges()
    {
        // Sets the fields to values that could tempt a writer to drop a member: an empty noise
        // range and the automatic strategy. Both must stay in the document as empty texts, and the
        // member counts below catch anything added or left out.
        SingboxConfigOption o = options();
        o.warp.noise = {};
        o.remoteDnsDomainStrategy = DomainStrategy::auto_;
        o.urlTestInterval = std::chrono::milliseconds(600'900);
        o.warp.mode = o.warp2.mode = WarpDetourMode::warpOverProxy;
        nlohmann::ordered_json j = o.toJson();
        QCOMPARE(j.size(), 34u);
        QCOMPARE(j["mux"].size(), 4u);
        QCOMPARE(j["tls-tricks"].size(), 6u);
        QCOMPARE(j["warp"].size(), 12u);
        QCOMPARE(j["warp2"].size(), 12u);
        QVERIFY(j["rules"].is_array() && j["rules"].empty());
        QVERIFY(j["warp"]["noise"] == "");
        QVERIFY(j["remote-dns-domain-strategy"] == "");
        // The interval is held in milliseconds but written in whole seconds, with the rest cut
        // off: 600900 ms becomes 600, not 601.
        QVERIFY(j["url-test-interval"] == 600);
        QVERIFY(j["warp"]["mode"] == "warp_over_proxy");
        QVERIFY(j["warp2"]["mode"] == "warp_over_proxy");
    }

    // Pins the text each enumeration value has in the document. The IPv6 and domain strategy types
    // write it with key(), the others with documentText(). For the detour mode this is not the
    // stored form: the document says "warp_over_proxy" where the store says "warpOverProxy".
    void enumerationsWriteTheirDocumentTexts_data()
    {
        QTest::addColumn<QString>("written");
        QTest::addColumn<QString>("expected");
        using namespace config_enums;
        QTest::newRow("ipv6 disable") << key(IPv6Mode::disable) << "ipv4_only";
        QTest::newRow("ipv6 enable") << key(IPv6Mode::enable) << "prefer_ipv4";
        QTest::newRow("ipv6 prefer") << key(IPv6Mode::prefer) << "prefer_ipv6";
        QTest::newRow("ipv6 only") << key(IPv6Mode::only) << "ipv6_only";
        QTest::newRow("strategy auto") << key(DomainStrategy::auto_) << "";
        QTest::newRow("strategy preferIpv6") << key(DomainStrategy::preferIpv6) << "prefer_ipv6";
        QTest::newRow("strategy ipv4Only") << key(DomainStrategy::ipv4Only) << "ipv4_only";
        QTest::newRow("detour proxyOverWarp")
            << documentText(WarpDetourMode::proxyOverWarp) << "proxy_over_warp";
        QTest::newRow("mux yamux") << documentText(MuxProtocol::yamux) << "yamux";
        QTest::newRow("tun system") << documentText(TunImplementation::system) << "system";
        QTest::newRow("log panic") << documentText(LogLevel::panic) << "panic";
    }
    void enumerationsWriteTheirDocumentTexts()
    {
        QFETCH(QString, written);
        QFETCH(QString, expected);
        QCOMPARE(written, expected);
    }

    void recordsCompareByValue()
    {
        const SingboxConfigOption a = options();
        SingboxConfigOption b = a;
        QCOMPARE(a, b);
        QCOMPARE(qHash(a), qHash(b));
        // Changes one bound of a range inside a nested record, so the inequality holds only if the
        // comparison goes all the way down.
        b.warp2.noiseDelay = OptionalRange{10, 31};
        QVERIFY(a != b);
        QCOMPARE(options(), a); // built again from the same stored values
    }

    // The text form is the one that may end up in a log or message. The key is filled first,
    // because an empty one could not show whether it is hidden.
    void textFormHidesWarpAccounts()
    {
        test::await(
            container().notifier(ConfigOptions::warpLicenseKey).update(QStringLiteral("LICENSE-123")));
        const QString text = options().toString();
        QVERIFY(text.startsWith(QStringLiteral("SingboxConfigOption(region: other, blockAds: false, ")));
        QVERIFY(text.contains(QStringLiteral("warp2: SingboxWarpOption(enable: false, ")));
        QVERIFY(!text.contains(QStringLiteral("LICENSE-123")));
    }

    // ---- the entries ----

    void storedValuesResolve_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("stored"); // JSON
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected"); // JSON
        // "vpn" is the key of the tun mode, which is not offered here, so it resolves to the
        // system proxy mode: set-system-proxy is true and enable-tun false. The next two rows look
        // at the same fallback from other sides.
        QTest::newRow("service vpn") << "service-mode"
                                     << R"("vpn")"
                                     << "set-system-proxy"
                                     << "true";
        QTest::newRow("service vpn no tun") << "service-mode"
                                            << R"("vpn")"
                                            << "enable-tun"
                                            << "false";
        QTest::newRow("service vpn-service") << "service-mode"
                                             << R"("vpn-service")"
                                             << "enable-tun-service"
                                             << "false";
        QTest::newRow("service proxy") << "service-mode"
                                       << R"("proxy")"
                                       << "set-system-proxy"
                                       << "false";
        // The stored text has to be the key "system-proxy". The enumeration name is not
        // recognised, and the fallback for an unknown text is the system proxy mode as well.
        QTest::newRow("service name not key") << "service-mode"
                                              << R"("systemProxy")"
                                              << "set-system-proxy"
                                              << "true";
        QTest::newRow("ipv6 name not key") << "ipv6-mode"
                                           << R"("disable")"
                                           << "ipv6-mode"
                                           << R"("ipv4_only")";
        QTest::newRow("ipv6 prefer") << "ipv6-mode"
                                     << R"("prefer_ipv6")"
                                     << "ipv6-mode"
                                     << R"("prefer_ipv6")";
        QTest::newRow("strategy empty") << "remote-dns-domain-strategy"
                                        << R"("")"
                                        << "remote-dns-domain-strategy"
                                        << R"("")";
        QTest::newRow("strategy key") << "direct-dns-domain-strategy"
                                      << R"("ipv6_only")"
                                      << "direct-dns-domain-strategy"
                                      << R"("ipv6_only")";
        // As with the service mode, a strategy is stored by key. "preferIpv4" is a name, not a
        // key, so the automatic strategy applies, which the document writes as an empty text.
        QTest::newRow("strategy name") << "remote-dns-domain-strategy"
                                       << R"("preferIpv4")"
                                       << "remote-dns-domain-strategy"
                                       << R"("")";
        // A port must lie between 1 and 65535 and be stored as a number. 0, 70000 and the text
        // "2080" all read as the default 12334, with no attempt to clamp or convert them.
        QTest::newRow("port 0") << "mixed-port"
                                << "0"
                                << "mixed-port"
                                << "12334";
        QTest::newRow("port 70000") << "mixed-port"
                                    << "70000"
                                    << "mixed-port"
                                    << "12334";
        QTest::newRow("port as text") << "mixed-port"
                                      << R"("2080")"
                                      << "mixed-port"
                                      << "12334";
        QTest::newRow("port ok") << "clash-api-port"
                                 << "9090"
                                 << "clash-api-port"
                                 << "9090";
        // Whether a range may be empty depends on the entry: the fragment size refuses it and
        // falls back to 10-30, while the noise entry further down keeps it. A single bound such as
        // "100" is a valid range, and "a-b" is not.
        QTest::newRow("range empty refused") << "tls-fragment-size"
                                             << R"("")"
                                             << "tls-tricks.fragment-size"
                                             << R"("10-30")";
        QTest::newRow("range one bound") << "tls-padding-size"
                                         << R"("100")"
                                         << "tls-tricks.padding-size"
                                         << R"("100")";
        QTest::newRow("range bad") << "tls-fragment-sleep"
                                   << R"("a-b")"
                                   << "tls-tricks.fragment-sleep"
                                   << R"("2-8")";
        QTest::newRow("noise empty allowed") << "warp-noise"
                                             << R"("")"
                                             << "warp2.noise"
                                             << R"("")";
        // The detour mode reads both spellings, the document's "proxy_over_warp" and the
        // enumeration name "warpOverProxy". One stored key supplies the mode of warp and of warp2,
        // so each row looks at a different object.
        QTest::newRow("detour document form") << "warp-detour-mode"
                                              << R"("proxy_over_warp")"
                                              << "warp.mode"
                                              << R"("proxy_over_warp")";
        QTest::newRow("detour name") << "warp-detour-mode"
                                     << R"("warpOverProxy")"
                                     << "warp2.mode"
                                     << R"("warp_over_proxy")";
        QTest::newRow("max streams 0") << "mux-max-streams"
                                       << "0"
                                       << "mux.max-streams"
                                       << "8";
        // The stored number counts seconds, as the document's does, although the option record
        // holds milliseconds.
        QTest::newRow("interval seconds") << "url-test-interval"
                                          << "30"
                                          << "url-test-interval"
                                          << "30";
        QTest::newRow("blank dns") << "remote-dns-address"
                                   << R"("  ")"
                                   << "remote-dns-address"
                                   << R"("udp://1.1.1.1")";
        QTest::newRow("test url not url") << "connection-test-url"
                                          << R"("not a url")"
                                          << "connection-test-url"
                                          << R"("http://cp.cloudflare.com")";
        QTest::newRow("log level unknown") << "log-level"
                                           << R"("loud")"
                                           << "log-level"
                                           << R"("warn")";
        QTest::newRow("log level") << "log-level"
                                   << R"("debug")"
                                   << "log-level"
                                   << R"("debug")";
        QTest::newRow("region") << "region"
                                << R"("ir")"
                                << "region"
                                << R"("ir")";
        QTest::newRow("region unknown") << "region"
                                        << R"("mars")"
                                        << "region"
                                        << R"("other")";
        // The number 1 is not taken for true: a value of the wrong type counts as unusable and the
        // default false applies.
        QTest::newRow("bool as int") << "block-ads"
                                     << "1"
                                     << "block-ads"
                                     << "false";
        // The one stored switch turns on both WARP objects, seen here from the second.
        QTest::newRow("warp enable both") << "enable-warp"
                                          << "true"
                                          << "warp2.enable"
                                          << "true";
    }
    void storedValuesResolve()
    {
        QFETCH(QString, key);
        QFETCH(QString, stored);
        QFETCH(QString, path);
        QFETCH(QString, expected);
        set(key, storedFromJson(Json::parse(stored.toStdString())));
        const nlohmann::ordered_json doc = document();
        // Walks the dotted path down the document, so "tls-tricks.fragment-size" takes two steps.
        // The const operator[] of nlohmann::json must not be given a missing member, so a row's
        // path has to exist in the document.
        const nlohmann::ordered_json* at = &doc;
        for (const QString& step : path.split(u'.'))
            at = &(*at)[step.toStdString()];
        // Comparing the dumped JSON keeps the type in the comparison: the number 30 and the text
        // "30" would dump differently.
        QCOMPARE(QString::fromStdString(at->dump()), expected);
        // Reading never rewrites what is stored.
        QCOMPARE(m_store->get(key), storedFromJson(Json::parse(stored.toStdString())));
    }

    // The counterpart of storedValuesResolve: there a bad value is already stored and gets
    // replaced on reading, here it is refused on writing. The ports 65535 and 65536 mark the upper
    // limit from both sides.
    void writesAreChecked_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("value"); // JSON
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("stored");
        QTest::newRow("port 0") << "mixed-port"
                                << "0"
                                << "mixed-port" << false;
        QTest::newRow("port 65536") << "tproxy-port"
                                    << "65536"
                                    << "tproxy-port" << false;
        QTest::newRow("port 65535") << "local-dns-port"
                                    << "65535"
                                    << "local-dns-port" << true;
        QTest::newRow("warp port 0") << "warp.clean-port"
                                     << "0"
                                     << "warp-port" << false;
        QTest::newRow("max streams 0") << "mux.max-streams"
                                       << "0"
                                       << "mux-max-streams" << false;
        QTest::newRow("blank dns") << "direct-dns-address"
                                   << R"(" ")"
                                   << "direct-dns-address" << false;
        QTest::newRow("test url") << "connection-test-url"
                                  << R"("ftp")"
                                  << "connection-test-url" << false;
        QTest::newRow("any dns text") << "remote-dns-address"
                                      << R"("tls://8.8.8.8")"
                                      << "remote-dns-address" << true;
    }
    void writesAreChecked()
    {
        QFETCH(QString, path);
        QFETCH(QString, value);
        QFETCH(QString, key);
        QFETCH(bool, stored);
        LogCapture log;
        const SingboxConfigOption before = options();
        // A refused value does not throw: the update completes, and only the store, the options
        // and the log tell what happened.
        test::await(mappedEntry(path).updateRaw(container(), Json::parse(value.toStdString())));
        QCOMPARE(m_store->containsKey(key), stored);
        QCOMPARE(options() != before, stored);
        bool warned = false;
        // The warning has to name the entry's key as well, so a warning about some other entry
        // does not count.
        for (const QString& line : log.lines())
            warned |= line.contains(QStringLiteral("Warning: invalid value [")) && line.contains(key);
        QCOMPARE(warned, !stored);
    }

    void serviceModeWriteKeepsKeys()
    {
        set(QStringLiteral("service-mode"), QStringLiteral("vpn"));
        // The stored "vpn" reads as the system proxy mode because tun is not offered here. The
        // update that follows then writes the key text "proxy".
        QCOMPARE(container().read(ConfigOptions::serviceMode), ServiceMode::systemProxy);
        test::await(container().notifier(ConfigOptions::serviceMode).update(ServiceMode::proxy));
        QCOMPARE(m_store->getString(QStringLiteral("service-mode")), QStringLiteral("proxy"));
        QCOMPARE(service_mode::choicesFor(),
                 (QList<ServiceMode>{ServiceMode::proxy, ServiceMode::systemProxy}));
        // "tun" is an enumeration name, and the key of that mode is "vpn". tryParse knows keys
        // only and does not ask whether the mode is offered: "vpn-service" parses although
        // choicesFor() leaves it out.
        QCOMPARE(service_mode::tryParse(QStringLiteral("tun")), std::nullopt);
        QCOMPARE(service_mode::tryParse(QStringLiteral("vpn-service")), ServiceMode::tunService);
    }

    // A stored mode that is offered is kept, so "vpn" gives tun once tun is in the list. One that
    // is not offered, or an unknown text, gives the system proxy mode when that is offered. With
    // only tun and proxy offered, "vpn-service" gives tun, and with an empty list the result is
    // the system proxy mode even for "proxy".
    void serviceModeResolution_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QList<ServiceMode>>("offered");
        QTest::addColumn<ServiceMode>("expected");
        const QList<ServiceMode> here = service_mode::choices();
        const QList<ServiceMode> all{ServiceMode::proxy, ServiceMode::systemProxy, ServiceMode::tun,
                                     ServiceMode::tunService};
        const QList<ServiceMode> noSystemProxy{ServiceMode::tun, ServiceMode::proxy};
        QTest::newRow("proxy here") << "proxy" << here << ServiceMode::proxy;
        QTest::newRow("vpn here") << "vpn" << here << ServiceMode::systemProxy;
        QTest::newRow("vpn-service here") << "vpn-service" << here << ServiceMode::systemProxy;
        // Keys are compared with their case: "VPN" is not "vpn" and counts as an unknown text.
        QTest::newRow("garbage here") << "VPN" << here << ServiceMode::systemProxy;
        QTest::newRow("vpn offered") << "vpn" << all << ServiceMode::tun;
        QTest::newRow("no system proxy") << "vpn-service" << noSystemProxy << ServiceMode::tun;
        QTest::newRow("nothing offered") << "proxy" << QList<ServiceMode>{} << ServiceMode::systemProxy;
    }
    void serviceModeResolution()
    {
        QFETCH(QString, stored);
        QFETCH(QList<ServiceMode>, offered);
        QFETCH(ServiceMode, expected);
        QCOMPARE(service_mode::resolvePersisted(stored, offered), expected);
    }

    // Only a known mode that is not offered is pending; nothing, unknown texts and offered modes are not.
    void findUnsupported_data()
    {
        // A QVariant column, so that a row can tell "nothing stored" (an invalid variant) from a
        // stored text. The mode is an int so that -1 can stand for no result.
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("mode"); // -1: nothing pending
        QTest::newRow("nothing stored") << QVariant() << -1;
        QTest::newRow("proxy") << QVariant(QStringLiteral("proxy")) << -1;
        QTest::newRow("system-proxy") << QVariant(QStringLiteral("system-proxy")) << -1;
        QTest::newRow("vpn") << QVariant(QStringLiteral("vpn")) << int(ServiceMode::tun);
        QTest::newRow("vpn-service") << QVariant(QStringLiteral("vpn-service"))
                                     << int(ServiceMode::tunService);
        QTest::newRow("enumeration name") << QVariant(QStringLiteral("tun")) << -1;
        QTest::newRow("unknown") << QVariant(QStringLiteral("VPN")) << -1;
    }
    void findUnsupported()
    {
        QFETCH(QVariant, stored);
        QFETCH(int, mode);
        // Only an invalid variant becomes nullopt.
        const std::optional<QString> text
            = stored.isValid() ? std::optional(stored.toString()) : std::nullopt;
        const auto found = service_mode::findUnsupported(text, service_mode::choicesFor());
        QCOMPARE(found.has_value(), mode >= 0);
        // The result carries the stored text next to the mode, so both are compared.
        if (found)
            QCOMPARE(*found, (UnsupportedServiceMode{ServiceMode(mode), *text}));
    }

    void directDnsDefaultFollowsRegionAtCreation()
    {
        set(QStringLiteral("region"), QStringLiteral("cn"));
        QCOMPARE(container().read(ConfigOptions::directDnsAddress), QStringLiteral("223.5.5.5"));
        test::await(container().notifier(ConfigOptions::region).update(Region::ir));
        QCOMPARE(container().read(ConfigOptions::directDnsAddress), QStringLiteral("223.5.5.5"));
        test::await(container().notifier(ConfigOptions::directDnsAddress).reset());
        QCOMPARE(container().read(ConfigOptions::directDnsAddress), QStringLiteral("1.1.1.1"));
        QCOMPARE(options().directDnsAddress, QStringLiteral("1.1.1.1"));
    }

    // Follows private values along each way they can take: moved over from the preferences,
    // written through an entry and imported from the clipboard. Each planted value contains
    // "SECRET", so a single search over the log covers them all.
    void privateValuesMoveToTheSecureStoreAndStayOutOfTheLog()
    {
        LogCapture log;
        set(QStringLiteral("warp-license-key"), QStringLiteral("SECRET-LICENSE"));
        set(QStringLiteral("warp2s-license-key"), QStringLiteral("SECRET-LICENSE-2"));
        // The move has to finish before the container is first used, so that the entries find the
        // values in the secure store. It also deletes the plain copies, as the checks on m_store
        // show.
        test::await(m_secure->moveFromPreferences(m_store));
        QCOMPARE(container().read(ConfigOptions::warpLicenseKey), QStringLiteral("SECRET-LICENSE"));
        QCOMPARE(options().warp2.licenseKey, QStringLiteral("SECRET-LICENSE-2"));
        QVERIFY(!m_store->containsKey(QStringLiteral("warp-license-key")));
        QVERIFY(!m_store->containsKey(QStringLiteral("warp2s-license-key")));
        QCOMPARE(m_backend->values.value(QStringLiteral("warp2s-license-key")),
                 QStringLiteral("SECRET-LICENSE-2"));

        test::await(
            container().notifier(ConfigOptions::warpAccessToken).update(QStringLiteral("SECRET-TOKEN")));
        QCOMPARE(m_backend->values.value(QStringLiteral("warp-access-token")),
                 QStringLiteral("SECRET-TOKEN"));
        QVERIFY(!m_store->containsKey(QStringLiteral("warp-access-token")));

        // The account id is a good text and is taken over. The access token is a number where a
        // text belongs, so the import also passes through a value it cannot use while private
        // values are around.
        m_clipboard->content = QStringLiteral(R"({"warp": {"account-id": "SECRET-ID", "access-token": 5}})");
        QVERIFY(test::await(optionNotifier().importFromClipboard()));
        QCOMPARE(options().warp.accountId, QStringLiteral("SECRET-ID"));

        // Shows that the log did mention a private entry by its key. Without this, a log that says
        // nothing at all would pass the search for secrets.
        bool sawKey = false;
        for (const LogRecord& r : log.records()) {
            // A value could leak through the error text or the stack trace as easily as through
            // the message, so the three are searched together.
            const QString all = r.message + r.error.value_or(QString()) + r.stackTrace.value_or(QString());
            QVERIFY2(!all.contains(QStringLiteral("SECRET")), qPrintable(all));
            sawKey |= r.message.contains(QStringLiteral("[warp-access-token]"));
        }
        QVERIFY(sawKey);
    }

    void repositoryReadsTheCurrentRecord()
    {
        auto repo = container().read(configOptionRepositoryProvider);
        QCOMPARE(repo->optionsReader(), options());
        // The repository was made before this change and must still return 1400, so it reads the
        // options at each request and does not keep a copy.
        test::await(container().notifier(ConfigOptions::mtu).update(1400));
        const auto result = test::await(repo->getFullSingboxConfigOption().run());
        QVERIFY(result.has_value());
        QCOMPARE(result->mtu, 1400);

        // A reader that throws must not let the exception out of run(). It comes back as an
        // unexpected failure that still carries the original error text.
        ConfigOptionRepository failing([]() -> SingboxConfigOption { throw std::runtime_error("broken"); });
        const auto failed = test::await(failing.getFullSingboxConfigOption().run());
        QVERIFY(!failed.has_value());
        const auto* unexpected = failed.error().as<ConfigOptionUnexpectedFailure>();
        QVERIFY(unexpected);
        QCOMPARE(errorText(unexpected->error()), QStringLiteral("broken"));
        QCOMPARE(ConfigOptionFailure::missingWarp().toString(),
                 QStringLiteral("ConfigOptionFailure.missingWarp()"));
    }

    void presentedTexts()
    {
        QCOMPARE(service_mode::present(ServiceMode::proxy), u"Proxy Service Only"_qs);
        QCOMPARE(service_mode::present(ServiceMode::systemProxy), u"Set System Proxy"_qs);
        QCOMPARE(service_mode::present(ServiceMode::tun), u"VPN (Experimental)"_qs);
        QCOMPARE(service_mode::present(ServiceMode::tunService), u"VPN Service (Experimental)"_qs);
        QCOMPARE(service_mode::presentShort(ServiceMode::systemProxy), u"System Proxy"_qs);
        QCOMPARE(service_mode::presentShort(ServiceMode::tun), u"VPN"_qs);
        // The second member is the optional detail text. It stays empty for the unexpected failure
        // too, so the exception's own "x" is not presented.
        QCOMPARE(ConfigOptionFailure::missingWarp().present(),
                 (PresentedError{u"Missing WARP Config"_qs, std::nullopt}));
        QCOMPARE(ConfigOptionFailure::unexpected(
                     ErrorInfo{std::make_exception_ptr(std::runtime_error("x")), std::nullopt})
                     .present(),
                 (PresentedError{u"Unexpected Error"_qs, std::nullopt}));
    }

    // Readers outside the container and the shared HTTP client read the port the entry reads.
    void mixedPortReachesItsReaders()
    {
        // mixedPortIn needs only the store and no container, so it has to come to the same default
        // as the entry by itself.
        QCOMPARE(ConfigOptions::mixedPortIn(m_store), 12334);
        QCOMPARE(container().read(httpClientProxyPortProvider), 0); // no override: no local proxy
        // A second container over the same store, this time with the override that ties the HTTP
        // client's proxy port to the mixed port entry. Its port is read once before the update, so
        // the later 2080 shows that a value already read follows the change.
        ProviderContainer app({sharedPreferencesProvider.overrideWithValue(m_store),
                               secureStoreProvider.overrideWithValue(m_secure),
                               ConfigOptions::httpClientProxyPortOverride()});
        QCOMPARE(app.read(httpClientProxyPortProvider), 12334);
        test::await(app.notifier(ConfigOptions::mixedPort).update(2080));
        QCOMPARE(app.read(httpClientProxyPortProvider), 2080);
        QCOMPARE(ConfigOptions::mixedPortIn(m_store), 2080);
        set(QStringLiteral("mixed-port"), qint64(70000)); // not a port: the default
        // The raw write got past the entry's check, so mixedPortIn must apply the port range on
        // its own.
        QCOMPARE(ConfigOptions::mixedPortIn(m_store), 12334);
    }

    void tablesHaveTheirDocumentedSize()
    {
        // Adding or removing an entry means changing these counts on purpose. The eight private
        // keys are the four account values of warp and the same four of warp2.
        QCOMPARE(ConfigOptions::preferences().size(), 49u);
        QCOMPARE(ConfigOptions::privatePreferencesKeys().size(), 8);
        const nlohmann::ordered_json doc = document();
        for (const auto& e : ConfigOptions::preferences()) {
            // The service mode has an entry but no member in the document, where it shows only
            // through switches such as set-system-proxy and enable-tun. The path of each other
            // entry must lead to a member.
            if (e.path == u"service-mode")
                continue;
            const nlohmann::ordered_json* at = &doc;
            for (const QString& step : e.path.split(u'.'))
                at = at->contains(step.toStdString()) ? &(*at)[step.toStdString()] : nullptr;
            QVERIFY2(at, qPrintable(e.path));
        }
    }

    // ---- export and import ----

    void exportLeavesAccountsOutUnlessAllAreAsked()
    {
        auto& c = container();
        // All eight account entries get the same text, so one search for "filled" in the exported
        // document finds any of them that slipped through.
        for (const auto* entry : {&ConfigOptions::warpLicenseKey, &ConfigOptions::warpAccountId,
                                  &ConfigOptions::warpAccessToken, &ConfigOptions::warpWireguardConfig,
                                  &ConfigOptions::warp2LicenseKey, &ConfigOptions::warp2AccountId,
                                  &ConfigOptions::warp2AccessToken, &ConfigOptions::warp2WireguardConfig})
            test::await(c.notifier(*entry).update(QStringLiteral("filled")));

        QVERIFY(test::await(optionNotifier().exportJsonToClipboard()));
        const Json anonymous = Json::parse(m_clipboard->content->toStdString());
        for (const char* object : {"warp", "warp2"}) {
            // A full object has twelve members; without the four account members eight are left.
            // They are absent, not blank, and this is what lets a later import leave existing
            // accounts alone.
            QCOMPARE(anonymous[object].size(), 8u);
            for (const char* member : {"license-key", "account-id", "access-token", "wireguard-config"})
                QVERIFY(!anonymous[object].contains(member));
            QVERIFY(anonymous[object].contains("clean-ip"));
        }
        QVERIFY(!m_clipboard->content->contains(QStringLiteral("filled")));

        // Passing false switches off the anonymous form: the export is then the whole formatted
        // document, accounts included.
        QVERIFY(test::await(optionNotifier().exportJsonToClipboard(false)));
        QCOMPARE(*m_clipboard->content, options().format());
        QVERIFY(m_clipboard->content->contains(QStringLiteral("filled")));
    }

    void exportFailureLeavesTheClipboard()
    {
        LogCapture log;
        m_clipboard->content = QStringLiteral("before");
        // With writes failing, the export must report false, log a warning and leave the earlier
        // content in place.
        m_clipboard->failWrites = true;
        QVERIFY(!test::await(optionNotifier().exportJsonToClipboard()));
        QCOMPARE(*m_clipboard->content, QStringLiteral("before"));
        QVERIFY(log.contains(
            QStringLiteral("ConfigOptionNotifier Warning: error exporting config options to clipboard")));
    }

    // Exports a changed set of options in both forms, resets everything and imports each form in
    // turn. The anonymous text shows what an import leaves alone, the full one that the document
    // brings back what it covers.
    void exportThenImportRoundTrips()
    {
        auto& c = container();
        test::await(c.notifier(ConfigOptions::warpDetourMode).update(WarpDetourMode::warpOverProxy));
        test::await(c.notifier(ConfigOptions::warpLicenseKey).update(QStringLiteral("KEY")));
        // A range with only a lower bound, to see that the missing bound survives being written
        // and read.
        test::await(c.notifier(ConfigOptions::tlsFragmentSize).update(OptionalRange{5, std::nullopt}));
        test::await(c.notifier(ConfigOptions::urlTestInterval).update(std::chrono::seconds(90)));
        test::await(c.notifier(ConfigOptions::serviceMode).update(ServiceMode::proxy));
        const SingboxConfigOption exported = options();
        QVERIFY(test::await(optionNotifier().exportJsonToClipboard(false)));
        const QString full = *m_clipboard->content;
        QVERIFY(test::await(optionNotifier().exportJsonToClipboard(true)));
        const QString anonymous = *m_clipboard->content;

        test::await(optionNotifier().resetOption());
        QCOMPARE(options().warp.mode, WarpDetourMode::proxyOverWarp);
        QCOMPARE(options().warp.licenseKey, QString());
        // Set after the reset, so that the import of the anonymous text has an existing licence
        // key it could wrongly overwrite or clear.
        test::await(c.notifier(ConfigOptions::warpLicenseKey).update(QStringLiteral("OTHER")));

        m_clipboard->content = anonymous;
        QVERIFY(test::await(optionNotifier().importFromClipboard()));
        QCOMPARE(options().warp.licenseKey, QStringLiteral("OTHER")); // left as it was
        // The document spells the mode "warp_over_proxy", while the import stores the enumeration
        // name.
        QCOMPARE(m_store->getString(QStringLiteral("warp-detour-mode")), QStringLiteral("warpOverProxy"));
        // The document carries no service mode; what reset left stays.
        QCOMPARE(c.read(ConfigOptions::serviceMode), ServiceMode::systemProxy);

        m_clipboard->content = full;
        QVERIFY(test::await(optionNotifier().importFromClipboard()));
        SingboxConfigOption expected = exported;
        // The exported record was taken in proxy mode, with the system proxy off. An import does
        // not bring the mode back, and the reset left the system proxy mode in force, so this one
        // field has to differ from the export.
        expected.setSystemProxy = true;
        QCOMPARE(options(), expected);
    }

    // Each row imports one small document into an empty store and looks at one key. An empty
    // "stored" means that the key must not exist afterwards. An empty "debugLine" means that the
    // log is not checked, not that it has to be silent.
    void importHandlesEachPath_data()
    {
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("stored"); // JSON of the stored value, empty: nothing stored
        QTest::addColumn<QString>("debugLine");
        QTest::newRow("mtu as text") << R"({"mtu": "1500"})"
                                     << "mtu"
                                     << ""
                                     << "error updating [mtu]: type 'String' is not a subtype of type 'int'";
        QTest::newRow("mtu integer") << R"({"mtu": 1500})"
                                     << "mtu"
                                     << "1500"
                                     << "";
        // A fraction is refused as the wrong type and not cut down to 1500.
        QTest::newRow("mtu fraction") << R"({"mtu": 1500.5})"
                                      << "mtu"
                                      << ""
                                      << "error updating [mtu]: type 'double' is not a subtype of type 'int'";
        QTest::newRow("null path") << R"({"mtu": null})"
                                   << "mtu"
                                   << ""
                                   << "";
        // A parent that is not an object gives its nested entries nothing to read, so they are
        // passed over and the import goes on.
        QTest::newRow("mux not object") << R"({"mux": 5})"
                                        << "enable-mux"
                                        << ""
                                        << "";
        QTest::newRow("mux nested") << R"({"mux": {"protocol": "smux"}})"
                                    << "mux-protocol"
                                    << R"("smux")"
                                    << "";
        QTest::newRow("unknown enum name")
            << R"({"mux": {"protocol": "quic"}})"
            << "mux-protocol"
            << ""
            << "error updating [mux.protocol]: No MuxProtocol value for [quic]";
        // Both spellings of the detour mode are accepted, and both end up stored as the
        // enumeration name.
        QTest::newRow("warp mode document") << R"({"warp": {"mode": "warp_over_proxy"}})"
                                            << "warp-detour-mode"
                                            << R"("warpOverProxy")"
                                            << "";
        QTest::newRow("warp mode name") << R"({"warp": {"mode": "warpOverProxy"}})"
                                        << "warp-detour-mode"
                                        << R"("warpOverProxy")"
                                        << "";
        // The type is right but the port is out of range, so the entry's own check refuses it, as
        // it does for a direct write.
        QTest::newRow("warp port 0") << R"({"warp": {"clean-port": 0}})"
                                     << "warp-port"
                                     << ""
                                     << "";
        // The settings shared by both WARP objects are imported from "warp" alone. The same member
        // under "warp2" is ignored, so it cannot compete with the first.
        QTest::newRow("warp2 shared ignored") << R"({"warp2": {"clean-ip": "1.2.3.4"}})"
                                              << "warp-clean-ip"
                                              << ""
                                              << "";
        // Unlike a raw "vpn" in the store, which is resolved on reading and left as it is, an
        // imported one is resolved first. What gets stored is the key of the mode that applies
        // here.
        QTest::newRow("service vpn") << R"({"service-mode": "vpn"})"
                                     << "service-mode"
                                     << R"("system-proxy")"
                                     << "";
        QTest::newRow("interval seconds") << R"({"url-test-interval": 45})"
                                          << "url-test-interval"
                                          << "45"
                                          << "";
        QTest::newRow("range text") << R"({"tls-tricks": {"fragment-size": "3-4"}})"
                                    << "tls-fragment-size"
                                    << R"("3-4")"
                                    << "";
        QTest::newRow("range bad") << R"({"tls-tricks": {"fragment-size": "x"}})"
                                   << "tls-fragment-size"
                                   << ""
                                   << "";
        QTest::newRow("strategy key") << R"({"ipv6-mode": "ipv6_only"})"
                                      << "ipv6-mode"
                                      << R"("ipv6_only")"
                                      << "";
        // The document has this member, but no entry in the table maps to it, so an import does
        // not store it.
        QTest::newRow("unmapped member") << R"({"enable-fake-dns": true})"
                                         << "enable-fake-dns"
                                         << ""
                                         << "";
        // Valid JSON that is not an object counts as a successful import with nothing in it.
        QTest::newRow("array") << R"([1, 2])"
                               << "mtu"
                               << ""
                               << "";
    }
    void importHandlesEachPath()
    {
        QFETCH(QString, clipboard);
        QFETCH(QString, key);
        QFETCH(QString, stored);
        QFETCH(QString, debugLine);
        LogCapture log;
        m_clipboard->content = clipboard;
        // The import reports success in each row, even where the member was refused: one bad value
        // does not fail the whole document.
        QVERIFY(test::await(optionNotifier().importFromClipboard()));
        if (stored.isEmpty())
            QVERIFY(!m_store->containsKey(key));
        else
            QCOMPARE(m_store->get(key), storedFromJson(Json::parse(stored.toStdString())));
        if (!debugLine.isEmpty())
            QVERIFY2(log.contains(QStringLiteral("ConfigOptionNotifier Debug: ") + debugLine),
                     qPrintable(log.lines().join(u'\n')));
    }

    // Separates a clipboard without text, which gives a quiet false, from text that cannot be
    // parsed, which also logs a warning. The empty string counts as the second kind, so together
    // with the broken object it makes the two warnings counted below.
    void importWithoutJson()
    {
        LogCapture log;
        m_clipboard->content.reset();
        QVERIFY(!test::await(optionNotifier().importFromClipboard()));
        QVERIFY(log.lines().filter(QStringLiteral("Warning")).isEmpty());

        m_clipboard->content = QString();
        QVERIFY(!test::await(optionNotifier().importFromClipboard()));
        m_clipboard->content = QStringLiteral("{\"mtu\": SECRET");
        QVERIFY(!test::await(optionNotifier().importFromClipboard()));
        const QString warning
            = QStringLiteral("ConfigOptionNotifier Warning: error importing config options to clipboard");
        QCOMPARE(log.count(warning), 2);
        // A JSON parser's error message may quote the input it stopped at, and a pasted document
        // can hold account values. The logged error must therefore not repeat the text.
        for (const LogRecord& r : log.records())
            QVERIFY(!r.error.value_or(QString()).contains(QStringLiteral("SECRET")));
        // Nothing may be stored from the broken document, not even the part before the mistake.
        QVERIFY(m_store->keys().isEmpty());
    }

    // A reset clears the entries in the mapped table, in the preferences and in the secret backend
    // alike. Keys outside that table stay, among them the WARP consent, which the user would
    // otherwise have to give again.
    void resetLeavesUnmappedEntriesAndConsent()
    {
        auto& c = container();
        set(QStringLiteral("enable-clash-api"), false);
        set(QStringLiteral("enable-fake-dns"), true);
        set(QStringLiteral("independent-dns-cache"), false);
        set(QStringLiteral("warp_consent_given"), true);
        test::await(c.notifier(ConfigOptions::mtu).update(1280));
        test::await(c.notifier(ConfigOptions::warp2AccessToken).update(QStringLiteral("t")));
        test::await(optionNotifier().resetOption());
        QVERIFY(!m_store->containsKey(QStringLiteral("mtu")));
        QVERIFY(!m_backend->values.contains(QStringLiteral("warp2-access-token")));
        // With the key gone, the entry reads its default again in the same container, without a
        // rebuild.
        QCOMPARE(options().mtu, 9000);
        for (const char* key :
             {"enable-clash-api", "enable-fake-dns", "independent-dns-cache", "warp_consent_given"})
            QVERIFY(m_store->containsKey(QString::fromLatin1(key)));
        // Being kept is not enough: the value that was stored must still take effect in the
        // options after the reset.
        QCOMPARE(options().enableFakeDns, true);
    }
};

QTEST_MAIN(ConfigOptionTest)
#include "config_option_test.moc"
