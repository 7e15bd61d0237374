/*
 * Checks how DomainService arrives at a working panel base URL, by running its discovery against
 * local HTTP servers and a clock that the tests move by hand. The address can come from an
 * override, from a remembered entry or from a document served by a mirror, and it has to answer a
 * probe GET before it is returned. The tests tell these paths apart by counting requests at the
 * panels and mirrors and by reading the stored entry. Override, memory cache and base URL are
 * reached through static members, so each data row begins with a new PanelTestEnvironment.
 */
#include "features/panel/data/panel_timestamp.h"
#include "panel_test_support.h"

#include <QCryptographicHash>
#include <QProcess>

using namespace zindle;
using namespace zindle::test;
using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

namespace {

// Fills %1, %2 and %3 (each may be absent).
QByteArray fill(const QByteArray& pattern, const QString& one, const QString& two, const QString& three)
{
    // Plain replacement is used because QString::arg warns about a marker that is absent. A
    // repeated marker is filled at each place, as in the row that lists "%2" twice.
    QString text = QString::fromUtf8(pattern);
    text.replace(QLatin1String("%1"), one)
        .replace(QLatin1String("%2"), two)
        .replace(QLatin1String("%3"), three);
    return text.toUtf8();
}

// The probe and the ordinary guest config request share this path, so a count by path includes
// both.
const QString kProbe = QStringLiteral("/api/v1/guest/comm/config");

// The document encrypted with the openssl tool, as a deployment publishes it.
QByteArray encrypted(QByteArray json)
{
    // Pads by hand to a multiple of 16, each added byte holding the pad length. A 20-byte document
    // gets 12 bytes of value 12, and a 32-byte one gets a whole block of 16, so n runs from 1 to
    // 16 and is never 0.
    const int n = 16 - int(json.size() % 16);
    json += QByteArray(n, char(n));
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("in")));
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(json);
    // Closing flushes the buffered bytes, so that the separate openssl process reads the whole
    // document.
    file.close();
    QProcess openssl;
    // CTR mode adds no padding, so the bytes appended above are encrypted as part of the text. Key
    // and IV are passed in hex: the SHA-256 digest gives 64 digits and the 16-character IV gives
    // 32. With -a and -A the output is Base64 on a single line.
    openssl.start(
        QStringLiteral("openssl"),
        {QStringLiteral("enc"), QStringLiteral("-aes-256-ctr"), QStringLiteral("-nopad"),
         QStringLiteral("-a"), QStringLiteral("-A"), QStringLiteral("-K"),
         QString::fromLatin1(QCryptographicHash::hash("qwerty", QCryptographicHash::Sha256).toHex()),
         QStringLiteral("-iv"), QString::fromLatin1(QByteArray("3141592653589793").toHex()),
         QStringLiteral("-in"), file.fileName()});
    // A tool that cannot start, needs more than 10 s or exits with an error yields an empty array,
    // which candidates() reports as a failure. Waiting here also keeps the input file alive until
    // the tool has read it, as the temporary directory is deleted on return.
    if (!openssl.waitForFinished(10000) || openssl.exitCode() != 0)
        return {};
    return openssl.readAllStandardOutput().trimmed();
}

// Returns a value only so that env->finish() has a result to hand back.
QCoro::Task<bool> ensure()
{
    HttpService http;
    co_await http.ensureBaseUrl();
    co_return true;
}

// The path is passed by value because the coroutine can suspend, and a reference to the caller's
// temporary would then dangle.
QCoro::Task<QString> getViaPanel(QString path)
{
    HttpService http;
    const Json answer = co_await http.getRequest(std::move(path));
    co_return QString::fromStdString(answer.dump());
}

} // namespace

class DomainServiceTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<PanelTestEnvironment> env;

    QString discover(bool force = false) { return env->finish(DomainService::fetchValidDomain(force)); }
    std::optional<QString> stored(const QString& key) { return env->prefs->getString(key); }
    // Leaves the entry as if it had been saved the given age ago. The time is counted back from
    // the test clock, because that is the clock the tests advance to make an entry stale.
    void storeEntry(const QString& url, std::chrono::milliseconds age)
    {
        const QDateTime at = env->time->currentDateTime().addMSecs(-age.count());
        await(env->prefs->setString(DomainService::cachedDomainKey, url));
        await(env->prefs->setString(DomainService::cachedDomainTimestampKey, panelTimestampText(at)));
    }

private Q_SLOTS:
    void init() { env = std::make_unique<PanelTestEnvironment>(); }
    void cleanup()
    {
        env.reset();
        // Environment variables belong to the whole process, so a value left set would act as an
        // override in the tests that follow.
        qunsetenv("ZINDLE_PANEL_URL");
    }

    void timestampsHaveSixDecimalsAndLocalTime()
    {
        // 120 ms must come out as ".120000", and reading that text back must give the same moment.
        // Text that is no timestamp gives an empty result.
        const QDateTime t(QDate(2024, 3, 1), QTime(23, 30, 5, 120));
        QCOMPARE(panelTimestampText(t), QStringLiteral("2024-03-01T23:30:05.120000"));
        QCOMPARE(parsePanelTimestamp(QStringLiteral("2024-03-01T23:30:05.120000")), t);
        QVERIFY(!parsePanelTimestamp(QStringLiteral("yesterday")));
    }

    void overrideAloneIsUsed_data()
    {
        QTest::addColumn<bool>("alive");
        QTest::addColumn<bool>("fromEnvironment");
        QTest::newRow("live, set in code") << true << false;
        QTest::newRow("live, from the environment") << true << true;
        QTest::newRow("dead") << false << false;
    }
    void overrideAloneIsUsed()
    {
        QFETCH(bool, alive);
        QFETCH(bool, fromEnvironment);
        FakePanel panel;
        TestHttpServer mirror;
        env->useMirrors({mirror.url()});
        const QString base = alive ? panel.baseUrl() : deadBaseUrl();
        // Leading blanks, two trailing slashes and a newline surround the address, while the
        // checks below expect the bare base, so the override has to be normalised from either
        // source.
        const QString written = QStringLiteral("  ") + base + QStringLiteral("//\n");
        if (fromEnvironment) {
            // Drops an override set in code, so that the environment variable is the one that
            // counts.
            PanelSettings::replaceOverride(std::nullopt);
            qputenv("ZINDLE_PANEL_URL", written.toUtf8());
        } else {
            PanelSettings::replaceOverride(written);
        }
        const auto error = panelErrorOf(*env, DomainService::fetchValidDomain());
        if (alive) {
            QVERIFY(!error);
            QCOMPARE(discover(), base);
            // Two lookups have run by now, one inside panelErrorOf and one in discover(), and each
            // probes once. An override is therefore probed again each time.
            QCOMPARE(panel.countOf("GET", kProbe), 2);
        } else {
            QVERIFY(error);
            QCOMPARE(error->text(), QStringLiteral("Exception: 临时 API 不可用: ") + base);
        }
        // Holds for the dead override too: it ends in an error and does not fall back to the
        // mirror. Nothing is stored, so a temporary address cannot outlive its override.
        QCOMPARE(mirror.requestCount(), 0);
        QVERIFY(!stored(DomainService::cachedDomainKey));
    }

    void memoryCacheIsProbedOnceAndStoredEntriesTwice()
    {
        FakePanel panel;
        TestHttpServer mirror;
        mirror.setReply(HttpReplySpec::ok(QStringLiteral("{\"api\":\"%1\"}").arg(panel.baseUrl()).toUtf8()));
        env->useMirrors({mirror.url()});
        QCOMPARE(discover(), panel.baseUrl());
        // Polled, because the entry may be written after the lookup has already returned.
        QTRY_COMPARE(stored(DomainService::cachedDomainKey), std::optional(panel.baseUrl()));
        QCOMPARE(mirror.requestCount(), 1);
        panel.clearLog();
        QCOMPARE(discover(), panel.baseUrl());
        // An address held in memory costs one probe and no mirror request.
        QCOMPARE(panel.countOf("GET", kProbe), 1);
        QCOMPARE(mirror.requestCount(), 1);

        // A restart: only the stored entry is left, 5 h 59 min old.
        DomainService::resetMemoryCache();
        storeEntry(panel.baseUrl(), 5h + 59min);
        const auto stamp = stored(DomainService::cachedDomainTimestampKey);
        panel.clearLog();
        QCOMPARE(discover(), panel.baseUrl());
        // One more probe than from memory, still without asking the mirror, whose count stays at
        // the 1 from the first lookup.
        QCOMPARE(panel.countOf("GET", kProbe), 2);
        QCOMPARE(mirror.requestCount(), 1);
        QCOMPARE(stored(DomainService::cachedDomainTimestampKey), stamp);
        // The restored entry keeps its time: one more minute and it is stale.
        env->time->advance(1min);
        // 5 h 59 min plus 1 min is exactly 6 h, which already counts as too old. Had the lookup
        // above renewed the time, the entry would be 1 minute old and still be returned. Reading a
        // stale entry also removes it from storage.
        QCOMPARE(env->finish(DomainService::getCachedDomain()), std::optional<QString>());
        QVERIFY(!stored(DomainService::cachedDomainKey));
    }

    void staleOrDeadCacheGoesToTheMirrors_data()
    {
        QTest::addColumn<bool>("deadEntry");
        QTest::addColumn<int>("ageMinutes");
        // 360 minutes sits right on the limit, so this row fails if the age check lets an entry of
        // exactly 6 h pass.
        QTest::newRow("exactly 6 h old") << false << 360;
        QTest::newRow("young but dead") << true << 10;
    }
    void staleOrDeadCacheGoesToTheMirrors()
    {
        QFETCH(bool, deadEntry);
        QFETCH(int, ageMinutes);
        FakePanel cachedPanel;
        FakePanel mirrored;
        TestHttpServer mirror;
        mirror.setReply(
            HttpReplySpec::ok(QStringLiteral("{\"api\":\"%1\"}").arg(mirrored.baseUrl()).toUtf8()));
        env->useMirrors({mirror.url()});
        storeEntry(deadEntry ? deadBaseUrl() : cachedPanel.baseUrl(), std::chrono::minutes(ageMinutes));
        QCOMPARE(discover(), mirrored.baseUrl());
        // In the 6 h row the stored address belongs to a live panel, so zero requests shows that a
        // stale entry is dropped without a probe.
        QCOMPARE(cachedPanel.requests().size(), 0);
        QTRY_COMPARE(stored(DomainService::cachedDomainKey), std::optional(mirrored.baseUrl()));
    }

    void mirrorFailover_data()
    {
        QTest::addColumn<QByteArray>("firstMirror"); // "" for a refused connection, "500" for a status
        QTest::newRow("refused") << QByteArray();
        QTest::newRow("status 500") << QByteArray("500");
        QTest::newRow("not an object") << QByteArray("[\"%1\"]");
        QTest::newRow("api not text") << QByteArray("{\"api\":[\"%1\"]}");
        QTest::newRow("empty api_list") << QByteArray("{\"api_list\":[],\"api\":\"%1\"}");
        QTest::newRow("all candidates dead") << QByteArray("{\"api_list\":[\"%2\",\"%2\"]}");
        QTest::newRow("HTML 200 probe is not a panel") << QByteArray("{\"api\":\"%3\"}");
    }
    void mirrorFailover()
    {
        QFETCH(QByteArray, firstMirror);
        FakePanel decoy;
        // Answers the probe with status 200 but with HTML, as a login portal would, so
        // reachability alone must not be enough.
        decoy.addRoute("GET", kProbe, [](const PanelRequest&) {
            return PanelAnswer::raw("<html>portal</html>", "text/html");
        });
        FakePanel good;
        TestHttpServer mirrors;
        // The handler holds references to locals, so these have to be declared before the server
        // and thus be destroyed after it.
        mirrors.setHandler([&](const HttpRequestRecord& r) {
            if (r.path == "/second")
                return HttpReplySpec::ok(QStringLiteral("{\"api\":\"%1\"}").arg(good.baseUrl()).toUtf8());
            if (firstMirror == "500")
                return HttpReplySpec::withStatus(500);
            // %1 and %3 become the decoy and %2 a dead address. Nothing the first mirror offers is
            // usable, and only the second one can lead to the good panel.
            return HttpReplySpec::ok(fill(firstMirror, decoy.baseUrl(), deadBaseUrl(), decoy.baseUrl()));
        });
        const QString first = firstMirror.isEmpty() ? deadBaseUrl() + QStringLiteral("/first")
                                                    : mirrors.url(QStringLiteral("/first"));
        env->useMirrors({first, mirrors.url(QStringLiteral("/second"))});
        QCOMPARE(discover(), good.baseUrl());
        QTRY_COMPARE(stored(DomainService::cachedDomainKey), std::optional(good.baseUrl()));
    }

    void candidates_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<bool>("encrypt");
        QTest::addColumn<int>("chosen"); // index among the panels
        // The list wins over "api", which would give panel 0, and its dead first item is skipped,
        // leaving panel 1.
        QTest::newRow("api_list over api")
            << QByteArray("{\"api\":\"%1\",\"api_list\":[\"%3\",\"%2\"]}") << false << 1;
        QTest::newRow("api_list not a list falls back to api")
            << QByteArray("{\"api_list\":\"%2\",\"api\":\"%1\"}") << false << 0;
        // Both panels are alive, so the order in the list decides.
        QTest::newRow("first reachable in order")
            << QByteArray("{\"api_list\":[\"%1\",\"%2\"]}") << false << 0;
        QTest::newRow("encrypted") << QByteArray("{\"api_list\":[\"%3\",\"%2\"]}") << true << 1;
    }
    void candidates()
    {
        QFETCH(QByteArray, document);
        QFETCH(bool, encrypt);
        QFETCH(int, chosen);
        FakePanel a;
        FakePanel b;
        const QString dead = deadBaseUrl();
        // Here %3 is the dead address, unlike in mirrorFailover(), where it is the decoy.
        QByteArray body = fill(document, a.baseUrl(), b.baseUrl(), dead);
        if (encrypt) {
            body = encrypted(body);
            QVERIFY2(!body.isEmpty(), "the openssl tool is needed");
        }
        TestHttpServer mirror;
        // The line breaks around the body check that surrounding whitespace is tolerated, for
        // plain JSON and for Base64 alike.
        mirror.setReply(HttpReplySpec::ok("\n" + body + "\n"));
        env->useMirrors({mirror.url()});
        QCOMPARE(discover(), chosen == 0 ? a.baseUrl() : b.baseUrl());
    }

    void probeWarmsTheGuestCache_data()
    {
        QTest::addColumn<QByteArray>("probeAnswer");
        QTest::addColumn<bool>("cached");
        QTest::newRow("with data") << QByteArray("{\"data\":{\"is_email_verify\":1}}") << true;
        QTest::newRow("empty object") << QByteArray("{}") << false;
        QTest::newRow("data null") << QByteArray("{\"data\":null}") << false;
    }
    void probeWarmsTheGuestCache()
    {
        QFETCH(QByteArray, probeAnswer);
        QFETCH(bool, cached);
        FakePanel panel;
        panel.script("GET", kProbe, PanelAnswer::raw(probeAnswer, "application/json"));
        // The probe succeeds in all three rows: a JSON object is enough, even without usable data.
        // Only the cache entry differs.
        QVERIFY(env->finish(DomainService::_checkDomainAccessibility(panel.baseUrl())));
        QCOMPARE(env->prefs->getString(GuestConfigService::cacheKey).has_value(), cached);
        // What is stored is the content of "data", without the envelope around it.
        if (cached)
            QCOMPARE(*env->prefs->getString(GuestConfigService::cacheKey),
                     QStringLiteral("{\"is_email_verify\":1}"));
    }

    void forcedPathSkipsAndOverwritesTheCache()
    {
        FakePanel cachedPanel;
        FakePanel mirrored;
        TestHttpServer mirror;
        mirror.setReply(
            HttpReplySpec::ok(QStringLiteral("{\"api\":\"%1\"}").arg(mirrored.baseUrl()).toUtf8()));
        env->useMirrors({mirror.url()});
        // One hour old and alive, so an unforced lookup would have used this entry.
        storeEntry(cachedPanel.baseUrl(), 1h);
        QCOMPARE(discover(true), mirrored.baseUrl());
        QCOMPARE(cachedPanel.requests().size(), 0);
        QTRY_COMPARE(stored(DomainService::cachedDomainKey), std::optional(mirrored.baseUrl()));
        QCOMPARE(env->finish(DomainService::getCachedDomain()), std::optional(mirrored.baseUrl()));
    }

    void allDeadFails()
    {
        TestHttpServer mirror;
        mirror.setReply(HttpReplySpec::ok(QStringLiteral("{\"api\":\"%1\"}").arg(deadBaseUrl()).toUtf8()));
        // One mirror answers with a dead candidate and the other refuses the connection, so both
        // ways of failing lead to the same final error.
        env->useMirrors({mirror.url(), deadBaseUrl()});
        const auto error = panelErrorOf(*env, DomainService::fetchValidDomain());
        QVERIFY(error);
        QCOMPARE(error->text(), QStringLiteral("Exception: 无法从任何源获取有效域名"));
    }

    void concurrentRequestsShareOneDiscovery()
    {
        FakePanel panel;
        TestHttpServer mirror;
        mirror.setReply(HttpReplySpec::ok(QStringLiteral("{\"api\":\"%1\"}").arg(panel.baseUrl()).toUtf8()));
        env->useMirrors({mirror.url()});
        std::vector<std::unique_ptr<TestRun<QString>>> runs;
        for (int i = 0; i < 4; ++i)
            runs.push_back(
                std::make_unique<TestRun<QString>>(getViaPanel(QStringLiteral("/api/v1/guest/comm/config"))));
        // Started while the four requests are still under way, so that all five callers need the
        // base URL at the same time.
        TestRun<QString> init(HttpService::initialize());
        QTRY_VERIFY(std::all_of(runs.begin(), runs.end(), [](const auto& r) { return r->done(); })
                    && init.done());
        for (const auto& r : runs)
            QVERIFY(r->hasValue());
        QCOMPARE(init.value(), panel.baseUrl());
        QCOMPARE(mirror.requestCount(), 1);
        // One shared probe plus the four requests themselves, which use the same path. Separate
        // discoveries would raise both this count and the mirror's.
        QCOMPARE(panel.countOf("GET", kProbe), 1 + 4);
        QCOMPARE(HttpService::baseUrl, panel.baseUrl());
        QVERIFY(env->finish(ensure()));
    }
};

// Runs on QCoreApplication, so no display is needed. The moc include below is required because the
// Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(DomainServiceTest)
#include "domain_service_test.moc"
