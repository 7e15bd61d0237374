/*
 * Exercises the preference store from the file up to the notifiers. The lower tests write through
 * PreferencesStore and check the JSON on disk, including after a restart, damage to the file, or
 * the kill of a separate writer process. The upper ones read and update preferences through a
 * ProviderContainer whose store and secret storage are overridden, and compare state, stored value
 * and log lines. They share m_store, which init opens on a new path before a test or data row and
 * cleanup flushes and drops afterwards. Writes return tasks, so a test awaits them before it looks
 * at the file.
 */
#include "core/localization/preference_texts.h"
#include "core/preferences/general_preferences.h"
#include "core/preferences/preferences_entry.h"
#include "core/preferences/preferences_notifier.h"
#include "core/preferences/preferences_store.h"
#include "core/preferences/region.h"
#include "core/preferences/secure_store.h"
#include "fixtures/await.h"
#include "fixtures/fake_secret_backend.h"
#include "fixtures/log_capture.h"

#include <QCoroTask>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <limits>
#include <nlohmann/json.hpp>

using namespace zindle;
using zindle::test::await;
using zindle::test::FakeSecretBackend;
using zindle::test::LogCapture;

// The data columns of this type pass through Qt's meta-type system. The macro has to stand at
// global scope, outside any namespace.
Q_DECLARE_METATYPE(PreferenceValue)

namespace {

// Matches the level exactly rather than as a minimum, so a test that expects one warning is not
// disturbed by errors or debug lines.
QStringList messages(const LogCapture& log, Level level)
{
    QStringList out;
    for (const auto& r : log.records())
        if (r.level == level)
            out << r.message;
    return out;
}

// A missing or unreadable file gives empty bytes. Tests that go on to parse the result then fail
// in the parser instead of passing unnoticed.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class PreferencesTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_path;
    // Tests may reset or move this pointer away to end the store's life early, so it can be null
    // by the time cleanup runs.
    std::shared_ptr<PreferencesStore> m_store;

    // Simulates an application restart: pending writes are flushed and the old reference is
    // dropped before the file is opened again, so later reads come from disk. The flush must come
    // first, and a container that still holds the old store would keep it alive.
    std::shared_ptr<PreferencesStore> reopen()
    {
        test::await(m_store->flush());
        m_store.reset();
        m_store = PreferencesStore::open(m_path);
        return m_store;
    }
    // The caller owns the returned container and wraps it in a unique_ptr. The current m_store is
    // handed over at this point, so a test that replaces the store needs a new container. Without
    // an argument the secrets go to a fresh fake backend.
    ProviderContainer* makeContainer(std::shared_ptr<SecureStore> secure = nullptr)
    {
        if (!secure)
            secure = std::make_shared<SecureStore>(std::make_shared<FakeSecretBackend>());
        return new ProviderContainer{{sharedPreferencesProvider.overrideWithValue(m_store),
                                      secureStoreProvider.overrideWithValue(secure)}};
    }

private slots:
    void init()
    {
        QVERIFY(m_dir.isValid());
        // Runs before each test and each data row; the random number gives them separate files,
        // since m_dir is shared by the whole run.
        m_path = m_dir.filePath(QStringLiteral("prefs-%1.json").arg(QRandomGenerator::global()->generate()));
        m_store = PreferencesStore::open(m_path);
    }
    void cleanup()
    {
        // Waits for writes a test left pending, so they do not run on into the next test.
        if (m_store)
            test::await(m_store->flush());
        m_store.reset();
    }

    void valuesSurviveARestartWithTheirKinds_data()
    {
        QTest::addColumn<PreferenceValue>("value");
        QTest::newRow("text") << PreferenceValue(QStringLiteral("héllo \"wörld\"\n"));
        // A null QString equals an empty one, so the comparison does not depend on which of the
        // two comes back.
        QTest::newRow("empty text") << PreferenceValue(QString());
        QTest::newRow("bool") << PreferenceValue(true);
        // The limits of qint64 lie far beyond the 2^53 up to which a double is exact; a detour
        // through double would turn 9223372036854775807 into 9223372036854775808.
        QTest::newRow("largest integer") << PreferenceValue(std::numeric_limits<qint64>::max());
        QTest::newRow("smallest integer") << PreferenceValue(std::numeric_limits<qint64>::min());
        // The file has to keep the fraction mark, as in 2.0. A plain 2 would come back as an
        // integer, and the comparison would fail on the kind.
        QTest::newRow("whole double stays a double") << PreferenceValue(2.0);
        QTest::newRow("fraction") << PreferenceValue(0.1);
        // The comma inside an element and the empty element would both be lost or shifted if the
        // list were stored as joined text.
        QTest::newRow("list") << PreferenceValue(
            QStringList{QStringLiteral("a, b"), QString(), QStringLiteral("ü")});
        QTest::newRow("empty list") << PreferenceValue(QStringList{});
    }
    void valuesSurviveARestartWithTheirKinds()
    {
        QFETCH(PreferenceValue, value);
        QVERIFY(test::await(m_store->set(QStringLiteral("k"), value)));
        reopen();
        QCOMPARE(m_store->get(QStringLiteral("k")), std::optional(value));
    }

    // The reads come before any task is awaited, so they must already see the last change: n is 2
    // and gone is absent. After all four tasks finish, the file must show the same result, which
    // fails if an earlier write lands after a later one.
    void writesAreReadableAtOnceAndLandInOrder()
    {
        auto first = m_store->setInt(QStringLiteral("n"), 1);
        auto second = m_store->setInt(QStringLiteral("n"), 2);
        auto gone = m_store->setString(QStringLiteral("gone"), QStringLiteral("x"));
        auto removal = m_store->remove(QStringLiteral("gone"));
        QCOMPARE(m_store->getInt(QStringLiteral("n")), std::optional<qint64>(2));
        QVERIFY(!m_store->containsKey(QStringLiteral("gone")));
        QVERIFY(test::await(std::move(first)));
        QVERIFY(test::await(std::move(second)));
        QVERIFY(test::await(std::move(gone)));
        QVERIFY(test::await(std::move(removal)));
        const auto onDisk = nlohmann::json::parse(fileBytes(m_path).toStdString());
        QVERIFY(onDisk == nlohmann::json({{"n", 2}}));
    }

    // The first write is on its worker when the store goes; the second waits for it. Both still land.
    void aStoreDestroyedWhileWritingStillWritesEveryChange()
    {
        auto first = m_store->setInt(QStringLiteral("n"), 1);
        auto second = m_store->setString(QStringLiteral("s"), QStringLiteral("x"));
        // Dropped before either task is awaited. Both tasks must still complete with true although
        // the store object is no longer held here.
        m_store.reset();
        QVERIFY(test::await(std::move(first)));
        QVERIFY(test::await(std::move(second)));
        const auto onDisk = nlohmann::json::parse(fileBytes(m_path).toStdString());
        QVERIFY(onDisk == nlohmann::json({{"n", 1}, {"s", "x"}}));
    }

    // The writer resumes its waiters itself; the one resumed may hold the store's last reference.
    void aWaiterMayDropTheLastReferenceToTheStore()
    {
        // The store is passed by value, so the coroutine's own frame holds the reference. After
        // the exchange below leaves m_store null, the reset inside the coroutine drops the last
        // reference held by the test, right where the write has resumed it.
        auto lastHolder = [](std::shared_ptr<PreferencesStore> store) -> QCoro::Task<bool> {
            const bool ok = co_await store->setInt(QStringLiteral("n"), 1);
            store.reset();
            co_return ok;
        };
        QVERIFY(test::await(lastHolder(std::exchange(m_store, nullptr))));
        const auto onDisk = nlohmann::json::parse(fileBytes(m_path).toStdString());
        QVERIFY(onDisk == nlohmann::json({{"n", 1}}));
    }

    void fileIsPrivateToTheUser()
    {
        QVERIFY(test::await(m_store->setBool(QStringLiteral("b"), true)));
        // In QFileDevice's flags the mask 0x0077 covers read, write and execute for group and
        // others. The bits for the owner and the current user lie outside it.
        QCOMPARE(QFile::permissions(m_path) & 0x0077, QFileDevice::Permissions());
        QCOMPARE(QFile(m_path).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
                 QFileDevice::Permissions());
    }

    void damagedFileIsKeptAsideAndTheStoreStartsEmpty()
    {
        // The store must be gone before its file is overwritten, otherwise a late write could
        // replace the damaged content.
        m_store.reset();
        {
            QFile f(m_path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // Cut off in the middle of the word true, as an interrupted write would leave it.
            f.write("{\"silent_start\": tru");
        }
        LogCapture log;
        m_store = PreferencesStore::open(m_path);
        QVERIFY(m_store->keys().isEmpty());
        // The copy has to match byte for byte, so that nothing the user had is lost even though
        // the store starts empty.
        QCOMPARE(fileBytes(m_path + QStringLiteral(".corrupt")), QByteArray("{\"silent_start\": tru"));
        QCOMPARE(messages(log, Level::Error).size(), 1);
        QVERIFY(test::await(m_store->setBool(QStringLiteral("silent_start"), true)));
        // Recovery is complete only if the store can write to the original path again and the new
        // value outlives a restart.
        QCOMPARE(reopen()->getBool(QStringLiteral("silent_start")), std::optional(true));
    }

    // Damage three times in a row must give three copies, the later ones numbered from 2, without
    // overwriting an earlier one. The second sample is valid JSON but has an array at the top
    // level, which is treated as damage as well.
    void everyDamagedFileIsKeptBesideTheOthers()
    {
        const QList<QByteArray> damaged{
            "{\"a\": tru",
            "[1, 2]",
            // Deeper than a write could take back: kept aside like the rest.
            "{\"a\":" + QByteArray(100'000, '[') + QByteArray(100'000, ']') + "}",
        };
        const QStringList asides{m_path + QStringLiteral(".corrupt"), m_path + QStringLiteral(".corrupt.2"),
                                 m_path + QStringLiteral(".corrupt.3")};
        m_store.reset();
        for (const QByteArray& bytes : damaged) {
            {
                QFile f(m_path);
                QVERIFY(f.open(QIODevice::WriteOnly));
                f.write(bytes);
            }
            LogCapture log;
            m_store = PreferencesStore::open(m_path);
            QVERIFY(m_store->keys().isEmpty());
            QVERIFY(test::await(m_store->setBool(QStringLiteral("b"), true)));
            // Closes the store before the next round overwrites the file. The awaited write above
            // has by then put a valid file back at the path.
            m_store.reset();
        }
        for (qsizetype i = 0; i < damaged.size(); ++i)
            QCOMPARE(fileBytes(asides[i]), damaged[i]);
    }

    void valuesOfUnknownFormsStayInTheFile_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::newRow("null") << QByteArray("null");
        QTest::newRow("object") << QByteArray(R"({"mode": "x", "n": [1, {"deep": true}]})");
        QTest::newRow("mixed list") << QByteArray(R"(["a", 1, null])");
        // 18446744073709551615 is 2^64 - 1, which does not fit the signed 64-bit integers the
        // store works with.
        QTest::newRow("integer above 2^63") << QByteArray("18446744073709551615");
    }
    void valuesOfUnknownFormsStayInTheFile()
    {
        QFETCH(QByteArray, stored);
        m_store.reset();
        {
            QFile f(m_path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("{\"known\": 1, \"later\": " + stored + "}");
        }
        LogCapture log;
        m_store = PreferencesStore::open(m_path);
        // The unknown value is hidden from keys(), yet the write of known below, which changes the
        // file, must carry it along unchanged.
        QCOMPARE(m_store->keys(), QStringList{QStringLiteral("known")});
        QVERIFY(test::await(m_store->setInt(QStringLiteral("known"), 2)));
        const auto expected = nlohmann::json::parse(stored.toStdString());
        auto onDisk = nlohmann::json::parse(fileBytes(m_path).toStdString());
        QVERIFY(onDisk == nlohmann::json({{"known", 2}, {"later", expected}}));

        // Once the key is written or removed, the value the store knows is what stays.
        QVERIFY(test::await(m_store->setString(QStringLiteral("later"), QStringLiteral("now"))));
        QCOMPARE(reopen()->getString(QStringLiteral("later")), std::optional(QStringLiteral("now")));
        QVERIFY(test::await(m_store->remove(QStringLiteral("later"))));
        onDisk = nlohmann::json::parse(fileBytes(m_path).toStdString());
        QVERIFY(onDisk == nlohmann::json({{"known", 2}}));
    }

    void typedReadOfAnotherKindThrows()
    {
        // The integer is stored under a key that is then read as text. A wrong kind throws,
        // whereas a key that is absent gives nullopt without an error.
        test::await(m_store->setInt(QStringLiteral("service-mode"), 3));
        QVERIFY_THROWS_EXCEPTION(PreferenceTypeError, m_store->getString(QStringLiteral("service-mode")));
        QCOMPARE(m_store->getString(QStringLiteral("missing")), std::nullopt);
    }

    // A writer killed at any moment leaves a file that parses and holds one complete state, never older than
    // the last state the writer saw persisted.
    void killedWriterAlwaysLeavesACompleteState()
    {
        // Leaves the child process as the one writer of the file.
        m_store.reset();
        qint64 lastAcked = -1;
        for (int round = 0; round < 20; ++round) {
            QProcess writer;
            // The child's error output goes straight to the test's own, while its standard output
            // stays readable here for the acknowledgements.
            writer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            // PREFS_WRITER_PATH has to expand to a string literal, as QStringLiteral accepts
            // nothing else.
            writer.start(QStringLiteral(PREFS_WRITER_PATH), {m_path});
            QVERIFY(writer.waitForStarted());
            // The upper bound is exclusive, so the kill comes after at least 1 to 5
            // acknowledgements. With a minimum of one, lastAcked is set anew in each round before
            // it is compared.
            const int target = QRandomGenerator::global()->bounded(1, 6);
            int acks = 0;
            QByteArray pending;
            while (acks < target) {
                QVERIFY2(writer.waitForReadyRead(10000), "writer stopped reporting");
                pending += writer.readAllStandardOutput();
                // One read may bring several lines or part of one. Whole lines are consumed, and a
                // trailing fragment stays in pending until the rest arrives; the count may
                // therefore pass the target.
                while (pending.contains('\n')) {
                    const auto line = pending.left(pending.indexOf('\n'));
                    pending.remove(0, line.size() + 1);
                    lastAcked = line.toLongLong();
                    ++acks;
                }
            }
            // Killed without a chance to clean up, at whatever point of a write it has reached.
            writer.kill();
            QVERIFY(writer.waitForFinished());

            // With exceptions switched off, a broken document comes back as discarded, so the
            // failure can name the round.
            const auto doc = nlohmann::json::parse(fileBytes(m_path).toStdString(), nullptr, false);
            QVERIFY2(!doc.is_discarded(),
                     qPrintable(QStringLiteral("round %1: file does not parse").arg(round)));
            const qint64 counter = doc.at("counter").get<qint64>();
            // The file may be ahead of the last number read, because the writer can persist
            // another state before the kill lands. After an acknowledged 12, a counter of 12 or 13
            // passes and 11 fails.
            QVERIFY2(counter >= lastAcked, qPrintable(QStringLiteral("%1 < %2").arg(counter).arg(lastAcked)));
            // The other two fields are derived from the counter, so a mixture of two states shows
            // up. For counter 16 the text must be state-16 and the list must hold 16 % 7 = 2
            // items.
            QVERIFY(doc.at("text").get<std::string>() == "state-" + std::to_string(counter));
            QCOMPARE(doc.at("items").size(), std::size_t(counter % 7));
            QVERIFY(!QFile::exists(m_path + QStringLiteral(".corrupt")));
        }
    }

    // Two different failures end in a default: a value of the wrong kind, and text of the right
    // kind that names no known action.
    void wrongKindReadsAsDefaultWithAWarning_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<PreferenceValue>("stored");
        QTest::addColumn<QString>("warning");
        QTest::newRow("silent_start as text")
            << QStringLiteral("silent_start") << PreferenceValue(QStringLiteral("yes"))
            << QStringLiteral("error getting preference[silent_start]: type 'String' "
                              "is not a subtype of type 'bool'");
        QTest::newRow("unknown close action")
            << QStringLiteral("action_at_close") << PreferenceValue(QStringLiteral("minimize"))
            << QStringLiteral("error getting preference[action_at_close]: no "
                              "ActionsAtClosing named minimize");
        QTest::newRow("close action as bool")
            << QStringLiteral("action_at_close") << PreferenceValue(true)
            << QStringLiteral("error getting preference[action_at_close]: type "
                              "'bool' is not a subtype of type 'String'");
    }
    void wrongKindReadsAsDefaultWithAWarning()
    {
        QFETCH(QString, key);
        QFETCH(PreferenceValue, stored);
        QFETCH(QString, warning);
        test::await(m_store->set(key, stored));
        LogCapture log;
        std::unique_ptr<ProviderContainer> c(makeContainer());
        // Both preferences are read in each row although one of them is damaged. The exact match
        // on a single warning below then also proves that the absent one falls back silently.
        QCOMPARE(c->read(Preferences::silentStart), false);
        QCOMPARE(c->read(Preferences::actionAtClose), ActionsAtClosing::ask);
        QCOMPARE(messages(log, Level::Warning), QStringList{warning});
        QVERIFY(messages(log, Level::Debug)
                    .contains(QStringLiteral("getting persisted preference [") + key
                              + (key == u"silent_start" ? QStringLiteral("](bool)")
                                                        : QStringLiteral("](ActionsAtClosing)"))));
    }

    // With nothing stored, raw() gives the name of the default. update takes the enum value and
    // stores its name, while updateRaw takes the name and parses it. The unknown name close throws
    // and must leave exit in place.
    void closeActionIsStoredByName()
    {
        std::unique_ptr<ProviderContainer> c(makeContainer());
        auto& notifier = c->notifier(Preferences::actionAtClose);
        QCOMPARE(notifier.raw(), QStringLiteral("ask"));
        test::await(notifier.update(ActionsAtClosing::hide));
        QCOMPARE(m_store->get(QStringLiteral("action_at_close")),
                 std::optional(PreferenceValue(QStringLiteral("hide"))));
        test::await(notifier.updateRaw(QStringLiteral("exit")));
        QCOMPARE(c->read(Preferences::actionAtClose), ActionsAtClosing::exit);
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, await(notifier.updateRaw(QStringLiteral("close"))));
        QCOMPARE(c->read(Preferences::actionAtClose), ActionsAtClosing::exit);
    }

    void closeActionsAndRegionsPresentTheirTexts()
    {
        QCOMPARE(present(ActionsAtClosing::ask), u"Ask each time"_qs);
        QCOMPARE(present(ActionsAtClosing::hide), u"Hide"_qs);
        QCOMPARE(present(ActionsAtClosing::exit), u"Exit"_qs);
        QCOMPARE(present(Region::ir), u"Iran (ir) 🇮🇷"_qs);
        QCOMPARE(present(Region::tr), u"Türkiye (tr) 🇹🇷"_qs);
        QCOMPARE(present(Region::other), u"Other"_qs);
    }

    void refusedValueLeavesStoreAndStateAlone()
    {
        const auto port = PreferencesNotifier<qint64>::create(
            QStringLiteral("mixed-port"), 2334,
            {.validator = [](const qint64& v) { return v > 0 && v < 65536; }});
        // Stored before the container exists, so the first read of the preference finds 8080 and
        // not the default 2334.
        test::await(m_store->setInt(QStringLiteral("mixed-port"), 8080));
        std::unique_ptr<ProviderContainer> c(makeContainer());
        int changes = 0;
        auto sub = c->listen(port, [&](qint64) { ++changes; });
        LogCapture log;
        // 70000 is above the validator's limit of 65535. The refusal is a warning and not an
        // exception, and the listener must stay silent; 9090 then passes and notifies it once.
        test::await(c->notifier(port).update(70000));
        QCOMPARE(c->read(port), 8080);
        QCOMPARE(m_store->getInt(QStringLiteral("mixed-port")), std::optional<qint64>(8080));
        QCOMPARE(changes, 0);
        QCOMPARE(messages(log, Level::Warning),
                 QStringList{QStringLiteral("invalid value [70000] for preference [mixed-port](int)")});
        test::await(c->notifier(port).update(9090));
        QCOMPARE(c->read(port), 9090);
        QCOMPARE(changes, 1);
        QVERIFY(messages(log, Level::Debug)
                    .contains(QStringLiteral("updating preference [mixed-port](int) to [9090]")));
    }

    // The default comes from another provider and is asked again on reset. It starts at 100, an
    // update stores 5, and raising base to 300 leaves the stored 5 visible until reset removes the
    // key and reads 300. When the function returns nullopt, the fixed default 7 applies.
    void resetReadsTheDefaultFunctionsCurrentResult()
    {
        const StateProvider<std::optional<qint64>> base{"base",
                                                        [](Ref&) { return std::optional<qint64>(100); }};
        // The function captures base by reference, so base has to outlive the container. Being
        // declared before it, base is destroyed after it.
        const auto dns = PreferencesNotifier<qint64>::create(
            QStringLiteral("dns"), 7, {.defaultValueFunction = [&base](Ref& ref) { return ref.read(base); }});
        std::unique_ptr<ProviderContainer> c(makeContainer());
        QCOMPARE(c->read(dns), 100);
        test::await(c->notifier(dns).update(5));
        c->setState(base, std::optional<qint64>(300));
        QCOMPARE(c->read(dns), 5);
        test::await(c->notifier(dns).reset());
        QCOMPARE(c->read(dns), 300);
        QVERIFY(!m_store->containsKey(QStringLiteral("dns")));
        c->setState(base, std::optional<qint64>());
        test::await(c->notifier(dns).reset());
        QCOMPARE(c->read(dns), 7);
    }

    void valueOfNoStorableKindIsRefused()
    {
        // Covers two ways to arrive at a value that cannot be stored: a map written directly, and
        // a bool that mapTo turns into a map. Both writes report false and log a warning instead
        // of throwing, and the store must stay empty.
        PreferencesEntry<QVariantMap> entry(m_store, QStringLiteral("map"), {});
        PreferencesEntry<bool, QVariant> any(m_store, QStringLiteral("any"), false,
                                             {.mapFrom = [](const QVariant& v) { return v.toBool(); },
                                              .mapTo =
                                                  [](const bool&) {
                                                      return QVariant(QVariantMap{{"a", 1}});
                                                  }});
        LogCapture log;
        QCOMPARE(test::await(entry.write(QVariantMap{{QStringLiteral("a"), 1}})), false);
        QCOMPARE(test::await(any.write(true)), false);
        const auto warnings = messages(log, Level::Warning);
        QCOMPARE(warnings.size(), 2);
        QVERIFY(warnings[0].startsWith(QStringLiteral("error updating preference[map]: ")));
        QVERIFY(warnings[0].contains(QStringLiteral("Invalid Type")));
        QVERIFY(warnings[1].contains(QStringLiteral("Invalid Type")));
        QVERIFY(m_store->keys().isEmpty());
    }

    void rawWithoutMapToIsTheState()
    {
        // The stored false makes the expected raw value come from the store and not rest on the
        // default.
        test::await(m_store->setBool(QStringLiteral("intro_completed"), false));
        std::unique_ptr<ProviderContainer> c(makeContainer());
        QCOMPARE(c->notifier(Preferences::introCompleted).raw(), false);
    }

    void debugModeReadsAnyStoredKind()
    {
        std::unique_ptr<ProviderContainer> c(makeContainer());
        QCOMPARE(c->read(debugModeNotifierProvider), false);
        test::await(m_store->setBool(QStringLiteral("debug_mode"), true));
        // A second container reads the preference anew, whatever the first one has cached from its
        // earlier read.
        std::unique_ptr<ProviderContainer> again(makeContainer());
        QCOMPARE(again->read(debugModeNotifierProvider), true);
    }

    void secretEntryKeepsItsValueOutOfTheFileAndTheLog()
    {
        auto backend = std::make_shared<FakeSecretBackend>();
        auto secure = std::make_shared<SecureStore>(backend);
        test::await(secure->load());
        const auto licence
            = PreferencesNotifier<QString>::createSecret(QStringLiteral("warp-license-key"), QString());
        // The secure store is passed in so that the test can look into its backend; the default
        // one would be out of reach.
        std::unique_ptr<ProviderContainer> c(makeContainer(secure));
        LogCapture log;
        test::await(c->notifier(licence).update(QStringLiteral("s3cr3t-licence")));
        QCOMPARE(c->read(licence), QStringLiteral("s3cr3t-licence"));
        QCOMPARE(backend->values.value(QStringLiteral("warp-license-key")), QStringLiteral("s3cr3t-licence"));
        QVERIFY(!m_store->containsKey(QStringLiteral("warp-license-key")));
        // Without this wait, a secret still on its way to the file could be missed by the check
        // below.
        QVERIFY(test::await(m_store->flush()));
        QVERIFY(!fileBytes(m_path).contains("s3cr3t"));
        // The list is searched for a whole matching message, so this also proves that the line
        // ends after the type, without the "to [value]" that ordinary preferences log.
        QVERIFY(messages(log, Level::Debug)
                    .contains(QStringLiteral("updating preference [warp-license-key](String)")));
        // Goes through the records of all levels and also their error texts, since a failure
        // message could carry the value too.
        for (const auto& r : log.records())
            QVERIFY(!r.message.contains(QStringLiteral("s3cr3t"))
                    && !r.error.value_or(QString()).contains("s3cr3t"));
        // A reset has to delete the entry from the backend, not merely return the state to its
        // default.
        test::await(c->notifier(licence).reset());
        QCOMPARE(c->read(licence), QString());
        QVERIFY(!backend->values.contains(QStringLiteral("warp-license-key")));
    }
};

// Starts a QCoreApplication without the GUI parts, so the tests run on machines without a display.
QTEST_GUILESS_MAIN(PreferencesTest)
#include "preferences_test.moc"
