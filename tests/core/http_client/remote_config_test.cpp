/*
 * Checks how encrypted or plain JSON settings are fetched from a list of mirrors, decrypted and
 * read. Test documents are padded here and encrypted by the openssl tool, so decryption is
 * compared with an independent implementation. A local HTTP server hands them out, and the lookups
 * find it through process-wide settings that the tests replace. Retry waits go through a recorder
 * made anew for each test, so it must exist before a lookup is driven to its end.
 */
#include "core/http_client/crypto_utils.h"
#include "core/http_client/remote_config.h"
#include "core/http_client/remote_config_settings.h"
#include "fixtures/test_http_server.h"
#include "run_through_retries.h"
#include "test_run.h"
#include "virtual_time_recorder.h"

#include <QCryptographicHash>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

using namespace zindle;
using namespace zindle::test;
using namespace std::chrono_literals;

namespace {

constexpr int kConfigWaitMs = 10000;
const QString kPassphrase = QStringLiteral("qwerty");
// Sixteen ASCII characters give the 16 bytes AES needs as its initial counter block.
const QString kIv = QStringLiteral("3141592653589793");

// Pads to a multiple of 16, each added byte holding the number added. Seven bytes gain nine bytes
// of value 9; sixteen bytes gain a whole block of value 16, so the last byte is a valid count for
// any input.
QByteArray pkcs7(QByteArray data)
{
    const int n = 16 - int(data.size() % 16);
    return data + QByteArray(n, char(n));
}

// Encrypts exactly these bytes (already padded) with the openssl tool, as a deployment publishes a document.
QByteArray opensslEncrypt(const QByteArray& padded, const QString& passphrase = kPassphrase,
                          const QString& iv = kIv)
{
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("in"));
    QFile file(in);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(padded);
    // Closing flushes the buffered bytes; openssl opens the file by name and could otherwise read
    // it short.
    file.close();
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("enc"), QStringLiteral("-aes-256-ctr"), QStringLiteral("-nopad"),
                   QStringLiteral("-a"), QStringLiteral("-A"), QStringLiteral("-K"),
                   QString::fromLatin1(
                       QCryptographicHash::hash(passphrase.toUtf8(), QCryptographicHash::Sha256).toHex()),
                   QStringLiteral("-iv"), QString::fromLatin1(iv.toUtf8().toHex()), QStringLiteral("-in"),
                   in});
    if (!openssl.waitForFinished(kConfigWaitMs) || openssl.exitCode() != 0)
        return {};
    return openssl.readAllStandardOutput().trimmed();
}

QByteArray encryptedDocument(const QByteArray& json)
{
    return opensslEncrypt(pkcs7(json));
}

} // namespace

class RemoteConfigTest : public QObject
{
    Q_OBJECT

private:
    // Created in init() and dropped in cleanup(), so recorded delays never leak from one data row
    // into the next.
    std::unique_ptr<VirtualTimeRecorder> m_time;

    template <typename T> bool finish(TestRun<T>& run)
    {
        return finishThroughRetries(run, *m_time, kConfigWaitMs);
    }

    // Runs one full lookup. An unfinished run yields a marker text, because an empty string is a
    // legitimate result that several tests expect.
    QString website()
    {
        TestRun<QString> run(RemoteConfig::getOfficialWebsiteUrl());
        if (!finish(run))
            return QStringLiteral("<still running>");
        return run.value();
    }

    // Uses the same pass phrase and IV as encryptedDocument(), so whatever that produces can be
    // read back.
    static void useMirrors(const QStringList& urls)
    {
        RemoteConfigSettings::replace(RemoteConfigSettings{urls, kPassphrase, kIv});
    }

private Q_SLOTS:
    void initTestCase()
    {
        // An empty result here stops the whole run with a clear reason, instead of letting every
        // encrypted case fail obscurely. A failure in initTestCase() keeps the other tests from
        // running.
        QVERIFY2(!encryptedDocument("{}").isEmpty(), "the openssl command-line tool is needed");
    }
    void init() { m_time = std::make_unique<VirtualTimeRecorder>(); }
    void cleanup()
    {
        m_time.reset();
        // The settings are global, so the override has to go even after a failed test.
        RemoteConfigSettings::replace(std::nullopt);
    }

    void buildSettingsAreEmptyByDefault()
    {
        const RemoteConfigSettings built = RemoteConfigSettings::fromBuild();
        QVERIFY(built.sourceUrls.isEmpty());
        QVERIFY(built.passphrase.isEmpty());
        QVERIFY(built.iv.isEmpty());
    }

    void decryptsWhatOpensslEncrypted()
    {
        // Long enough for the counter to carry into the IV's second-to-last byte.
        const QString plain = QStringLiteral("{\"website_url\":\"https://例子.example\",\"pad\":\"%1\"}")
                                  .arg(QString(4000, u'x'));
        const QByteArray cipher = encryptedDocument(plain.toUtf8());
        QCOMPARE(CryptoUtils::decryptData(QString::fromLatin1(cipher), kPassphrase, kIv), plain);
        // The overload without key arguments takes them from the settings; the mirror list plays
        // no part.
        RemoteConfigSettings::replace(RemoteConfigSettings{{}, kPassphrase, kIv});
        QCOMPARE(CryptoUtils::decryptData(QString::fromLatin1(cipher)), plain);
        QCOMPARE(CryptoUtils::_generateKey().size(), 32);
    }

    void decryptionFailures_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("iv");
        QTest::addColumn<QString>("reason");
        const QByteArray good = encryptedDocument("{\"a\":1}");
        QTest::newRow("not base64") << QStringLiteral("{\"a\":1}") << kIv << QStringLiteral("base64");
        // Replaces one character, so the text keeps its length and the alphabet alone is at fault.
        QTest::newRow("stray character")
            << QString::fromLatin1(good.left(8) + "*" + good.mid(9)) << kIv << QStringLiteral("base64");
        QTest::newRow("line break inside")
            << QString::fromLatin1(good.left(8) + "\n" + good.mid(8)) << kIv << QStringLiteral("base64");
        QTest::newRow("empty") << QString() << kIv << QStringLiteral("length");
        QTest::newRow("not a multiple of 16")
            << QString::fromLatin1(QByteArray(20, 'k').toBase64()) << kIv << QStringLiteral("length");
        // Seven bytes of JSON plus nine make one full block, so the length check passes and the
        // padding check is reached.
        QTest::newRow("padding byte zero")
            << QString::fromLatin1(opensslEncrypt(QByteArray("{\"a\":1}") + QByteArray(9, '\0'))) << kIv
            << QStringLiteral("padding");
        QTest::newRow("padding byte above 16")
            << QString::fromLatin1(opensslEncrypt(QByteArray("{\"a\":1}") + QByteArray(9, char(17)))) << kIv
            << QStringLiteral("padding");
        // The last byte claims three padding bytes, but the first of those three is 2. Checking
        // the last byte alone would let this through.
        QTest::newRow("padding bytes differ")
            << QString::fromLatin1(opensslEncrypt(QByteArray("{\"a\":1}123456") + "\x02\x03\x03")) << kIv
            << QStringLiteral("padding");
        // Counter mode has no integrity check, so a wrong key shows up as garbage padding. About
        // one key in 256 would happen to end in a valid 1, but fixed inputs make this outcome
        // repeatable.
        QTest::newRow("wrong pass phrase")
            << QString::fromLatin1(opensslEncrypt(pkcs7("{\"a\":1}"), QStringLiteral("other"))) << kIv
            << QStringLiteral("padding");
        QTest::newRow("IV of the wrong length")
            << QString::fromLatin1(good) << QStringLiteral("123") << QStringLiteral("IV");
    }
    void decryptionFailures()
    {
        QFETCH(QString, text);
        QFETCH(QString, iv);
        QFETCH(QString, reason);
        try {
            CryptoUtils::decryptData(text, kPassphrase, iv);
            QFAIL("decryption succeeded");
        } catch (const DecryptionError& e) {
            const QString message = QString::fromUtf8(e.what());
            QVERIFY2(message.startsWith(QStringLiteral("解密失败: ")), qPrintable(message));
            QVERIFY2(message.contains(reason, Qt::CaseInsensitive), qPrintable(message));
        }
        // The same input through the settings-based wrapper must give an empty result instead of
        // an exception.
        RemoteConfigSettings::replace(RemoteConfigSettings{{}, kPassphrase, iv});
        QVERIFY(!RemoteConfig::_decryptData(text));
    }

    void mirrorsAreTriedInOrderUntilOneGivesAnObject()
    {
        TestHttpServer server;
        const QByteArray valid = encryptedDocument(
            "{\"website_url\":\"https://site.example\",\"tg_url\":\"https://t.example\"}");
        // 21 bytes of JSON and 11 zeros make 32, so the padding is the sole defect.
        const QByteArray badPadding
            = opensslEncrypt(QByteArray("{\"website_url\":\"bad\"}") + QByteArray(11, char(0)));
        server.setHandler([&](const HttpRequestRecord& r) {
            if (r.path == "/missing")
                return HttpReplySpec::withStatus(404, "Not Found");
            if (r.path == "/bad-padding")
                return HttpReplySpec::ok(badPadding);
            if (r.path == "/array")
                return HttpReplySpec::ok("[\"https://site.example\"]");
            // Whitespace around the text must be tolerated, although a line break inside it is
            // rejected.
            return HttpReplySpec::ok("\n  " + valid + "\r\n");
        });
        useMirrors({server.url(QStringLiteral("/missing")), server.url(QStringLiteral("/bad-padding")),
                    server.url(QStringLiteral("/array")), server.url(QStringLiteral("/valid")),
                    server.url(QStringLiteral("/never"))});
        QCOMPARE(website(), QStringLiteral("https://site.example"));
        QStringList paths;
        for (const auto& r : server.requests())
            paths << QString::fromLatin1(r.path);
        // One entry per path shows that neither a 404 nor an unusable body is retried, and that
        // the search stops at the first object.
        QCOMPARE(paths, (QStringList{"/missing", "/bad-padding", "/array", "/valid"}));
        QCOMPARE(server.requests().first().header("User-Agent"), QByteArray("Zindle/1.0"));

        TestRun<QString> telegram(RemoteConfig::getTelegramUrl());
        QVERIFY(finish(telegram));
        QCOMPARE(telegram.value(), QStringLiteral("https://t.example")); // fetched again, nothing cached
        // Two lookups walk the same four paths: 2 × 4 = 8.
        QCOMPARE(server.requestCount(), 8);
    }

    void documentValues_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("encrypted");
        QTest::addColumn<QString>("website");
        QTest::newRow("plain JSON is used as is") << QByteArray("{\"website_url\":\"https://plain.example\"}")
                                                  << false << QStringLiteral("https://plain.example");
        QTest::newRow("a number reads as its text")
            << QByteArray("{\"website_url\":5}") << true << QStringLiteral("5");
        QTest::newRow("absent key") << QByteArray("{\"tg_url\":\"x\"}") << true << QString();
        QTest::newRow("null value") << QByteArray("{\"website_url\":null}") << true << QString();
        QTest::newRow("true reads as text")
            << QByteArray("{\"website_url\":true}") << false << QStringLiteral("true");
        QTest::newRow("decrypts to an array") << QByteArray("[{\"website_url\":\"x\"}]") << true << QString();
        QTest::newRow("not JSON at all") << QByteArray("hello") << false << QString();
    }
    void documentValues()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, encrypted);
        QFETCH(QString, website);
        TestHttpServer server;
        server.setReply(HttpReplySpec::ok(encrypted ? encryptedDocument(body) : body));
        useMirrors({server.url()});
        // The fetched column hides the method of the same name, hence the explicit this.
        QCOMPARE(this->website(), website);
    }

    void onlyStatus200Counts()
    {
        TestHttpServer first;
        // The 201 reply carries a perfectly readable body, so its status is the sole reason to
        // move on.
        HttpReplySpec created = HttpReplySpec::ok("{\"website_url\":\"created\"}");
        created.status = 201;
        first.setReply(created);
        TestHttpServer second;
        second.setReply(HttpReplySpec::ok("{\"website_url\":\"second\"}"));
        useMirrors({first.url(), second.url()});
        QCOMPARE(website(), QStringLiteral("second"));
    }

    void noMirrorsMeansNoDocumentAtOnce()
    {
        useMirrors({});
        TestRun<std::optional<nlohmann::ordered_json>> run(RemoteConfig::_fetchConfig());
        // Waits on the run directly, as there are no retry delays to step through.
        QVERIFY(QTest::qWaitFor([&] { return run.done(); }, kConfigWaitMs));
        QVERIFY(!run.value());
        QVERIFY(m_time->delaysUpTo(1h).empty()); // no request, not even a probe
    }

    void unreachableMirrorsGiveTheEmptyText()
    {
        useMirrors({QStringLiteral("http://127.0.0.1:%1/").arg(closedPort()),
                    QStringLiteral("http://127.0.0.1:%1/").arg(closedPort())});
        QCOMPARE(website(), QString());
        // Each mirror used up its retries.
        QCOMPARE(m_time->delaysUpTo(3s), (std::vector<milliseconds>{1s, 2s, 3s, 1s, 2s, 3s}));
    }
};

// Supplies a main() with a QCoreApplication, enough for networking and processes without a
// display. The moc include below is needed because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(RemoteConfigTest)
#include "remote_config_test.moc"
