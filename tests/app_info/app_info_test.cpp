/*
 * Checks the app's folders, the description of the running app and the device identity, with the
 * identity's inputs replaced by fakes. The fake sources read the fixture's members at call time,
 * so a test changes the machine, the system or the store by assigning a member before its next
 * call. Before each test, init() opens a new preferences file and puts those members back. The
 * identity tests go down a chain: a hash of the machine identifier, then an identity kept in the
 * store, then a time-based one when the store cannot be opened.
 */
#include "core/app_info/app_info.h"
#include "core/app_info/environment.h"
#include "core/directories/app_directories.h"
#include "core/preferences/preferences_store.h"
#include "fixtures/await.h"
#include "utils/device_id_manager.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace zindle;

namespace {

// SHA-256 gives 32 bytes, written as two lower-case hex digits each, hence 64.
const QRegularExpression hex64(QStringLiteral("^[0-9a-f]{64}$"));

QString sha256(const QString& text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

} // namespace

class AppInfoTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Replaced by init() and restartStore(). The fake source returns whatever it points to at the
    // time of the call.
    std::shared_ptr<PreferencesStore> m_prefs;
    QString m_machineId;
    QString m_systemVersion = QStringLiteral("Debian 12 6.1.0");
    // While true, the preferences source throws instead of returning m_prefs.
    bool m_storeBroken = false;

    void useFakeSources()
    {
        // The lambdas capture this and not the values, so assigning m_systemVersion in mid-test
        // works without setting the sources again. The operating system name is a plain value and
        // stays "linux".
        DeviceIdManager::setSources({
            .machineId = [this] { return m_machineId; },
            .preferences =
                [this] {
                    if (m_storeBroken)
                        throw std::runtime_error("store cannot be opened");
                    return m_prefs;
                },
            .operatingSystemVersion = [this] { return m_systemVersion; },
            .operatingSystem = QStringLiteral("linux"),
        });
    }
    void restartStore()
    {
        // The flush has to finish before the file is opened again, or the new store could miss the
        // latest writes.
        test::await(m_prefs->flush());
        m_prefs = PreferencesStore::open(m_prefs->path());
    }

private slots:
    void initTestCase()
    {
        // The folder test expects the base folder at the data folder plus "/Zindle". Qt's app data
        // paths put the organization name before the application name, so that name is kept empty.
        QCoreApplication::setApplicationName(QStringLiteral("Zindle"));
        QCoreApplication::setOrganizationName(QString());
    }
    void init()
    {
        static int n = 0;
        // m_dir outlives the single test, so the static counter gives each one its own file
        // (prefs-1.json, prefs-2.json and so on) and no test finds the records of an earlier one.
        m_prefs = PreferencesStore::open(m_dir.filePath(QStringLiteral("prefs-%1.json").arg(++n)));
        m_machineId.clear();
        m_systemVersion = QStringLiteral("Debian 12 6.1.0");
        m_storeBroken = false;
        useFakeSources();
    }

    void firstStartCreatesTheFolders()
    {
        // Several levels of this path do not exist yet, so the test also covers creating the
        // parents.
        const QString data = m_dir.filePath(QStringLiteral("fresh/home/.local/share"));
        qputenv("XDG_DATA_HOME", data.toLocal8Bit());
        ProviderContainer c;
        const Directories dirs = c.read(appDirectoriesProvider);
        QCOMPARE(dirs.baseDir, data + QStringLiteral("/Zindle"));
        QCOMPARE(dirs.workingDir, dirs.baseDir);
        QCOMPARE(dirs.tempDir, QDir::tempPath());
        QVERIFY(QDir(dirs.baseDir).exists());

        const QString databases = test::await(AppDirectories::getDatabaseDirectory());
        QVERIFY(QDir(databases).exists());
        // The database folder must lie strictly inside the base folder. The slash added to the
        // prefix below keeps a sibling such as "Zindle-old" from passing.
        QVERIFY(databases != QDir::homePath() && databases != dirs.baseDir);
        QVERIFY(databases.startsWith(dirs.baseDir + u'/'));
    }

    void aDataFolderThatCannotBeMadeFailsTheFolders()
    {
        // A plain file stands where the data folder should be. No folder can be made beneath a
        // file, whatever rights the user running the tests has.
        QFile blocker(m_dir.filePath(QStringLiteral("not-a-folder")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        qputenv("XDG_DATA_HOME", blocker.fileName().toLocal8Bit());
        ProviderContainer c;
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, c.read(appDirectoriesProvider));
    }

    void describesTheRunningApp()
    {
        ProviderContainer c{{environmentProvider.overrideWithValue(Environment::prod)}};
        const AppInfoEntity info = c.read(appInfoProvider);
        QCOMPARE(info.name, QStringLiteral("Zindle"));
        // The expected version and build number come from the build's own macros, so a version
        // bump needs no change here.
        QCOMPARE(info.version, QStringLiteral(ZINDLE_VERSION));
        QCOMPARE(info.buildNumber, QStringLiteral(ZINDLE_BUILD_NUMBER));
        QCOMPARE(info.operatingSystem, QStringLiteral("linux"));
        QCOMPARE(info.release, Release(Release::general));
        QCOMPARE(info.userAgent(),
                 QStringLiteral("Zindle/") + QStringLiteral(ZINDLE_VERSION)
                     + QStringLiteral(" (linux) like ClashMeta v2ray sing-box"));
    }

    void textForms()
    {
        AppInfoEntity info{.name = QStringLiteral("Zindle"),
                           .version = QStringLiteral("1.2.0"),
                           .buildNumber = QStringLiteral("42"),
                           .release = Release::general,
                           .operatingSystem = QStringLiteral("linux"),
                           .operatingSystemVersion = QStringLiteral("Debian 12"),
                           .environment = Environment::prod};
        QCOMPARE(info.userAgent(), QStringLiteral("Zindle/1.2.0 (linux) like ClashMeta v2ray sing-box"));
        QCOMPARE(info.format(),
                 QStringLiteral("Zindle v1.2.0 (42) [prod]\ngeneral release\nlinux [Debian 12]"));
        QCOMPARE(info.presentVersion(), QStringLiteral("1.2.0"));
        QCOMPARE(info.toString(),
                 QStringLiteral(
                     "AppInfoEntity(name: Zindle, version: 1.2.0, buildNumber: 42, release: Release.general, "
                     "operatingSystem: linux, operatingSystemVersion: Debian 12, environment: "
                     "Environment.prod)"));
        // Only the environment differs in the copy. Outside prod the version shown gets the
        // environment's name, and equality has to take this field into account.
        AppInfoEntity dev = info;
        dev.environment = Environment::dev;
        QCOMPARE(dev.presentVersion(), QStringLiteral("1.2.0 dev"));
        QVERIFY(!(dev == info));
        QCOMPARE(Release::read(u"google-play"), Release(Release::googlePlay));
        // An empty release name reads as the general release.
        QCOMPARE(Release::read(u""), Release(Release::general));
    }

    void machineIdentifierGivesAStableHash()
    {
        m_machineId = QStringLiteral("3d1219c7c4c5404aaa1f6d2a48adfda4");
        const QString id = test::await(DeviceIdManager::getConsistentDeviceId());
        QCOMPARE(id, sha256(m_machineId));
        QCOMPARE(test::await(DeviceIdManager::getConsistentDeviceId()), id);
        // With a machine identifier the identity is worked out anew on each call, so nothing may
        // be written to the store.
        QVERIFY(m_prefs->keys().isEmpty());
        const auto info = test::await(DeviceIdManager::getDeviceAuthInfo());
        QCOMPARE(info, (QMap<QString, QString>{{"device_id", id}, {"platform", "linux"}}));
    }

    void withoutAMachineIdentifierAFallbackIsKept()
    {
        // init() left m_machineId empty, which sends the call to the stored fallback.
        const QString id = test::await(DeviceIdManager::getConsistentDeviceId());
        QVERIFY(hex64.match(id).hasMatch());
        QCOMPARE(m_prefs->getString(DeviceIdManager::fallbackKey), std::optional(id));
        QCOMPARE(m_prefs->getString(DeviceIdManager::backupKey), std::optional(id));
        // The fingerprint hashes the system name and version joined by an underscore. It is stored
        // next to the backup and later tells whether the backup still belongs to this system.
        QCOMPARE(m_prefs->getString(DeviceIdManager::fingerprintKey),
                 std::optional(sha256("linux_Debian 12 6.1.0")));
        QCOMPARE(DeviceIdManager::_generateSystemFingerprint(), sha256("linux_Debian 12 6.1.0"));
        // After reopening, the identity must be read from the file and not from the old store
        // object.
        restartStore();
        QCOMPARE(test::await(DeviceIdManager::getConsistentDeviceId()), id);

        // The first key lost: the backup comes back, as long as the system is the same.
        test::await(m_prefs->remove(DeviceIdManager::fallbackKey));
        QCOMPARE(test::await(DeviceIdManager::getConsistentDeviceId()), id);
        // The backup is also written back under the first key, so the next call finds it there.
        QCOMPARE(m_prefs->getString(DeviceIdManager::fallbackKey), std::optional(id));

        // After a system update it does not.
        test::await(m_prefs->remove(DeviceIdManager::fallbackKey));
        // The fingerprint's input becomes "linux_Debian 13 6.12.0". Its hash no longer equals the
        // stored one, so the backup is refused and a new identity is made.
        m_systemVersion = QStringLiteral("Debian 13 6.12.0");
        const QString updated = test::await(DeviceIdManager::getConsistentDeviceId());
        QVERIFY(hex64.match(updated).hasMatch());
        QVERIFY(updated != id);
    }

    void withoutAStoreOneRunReportsOneTimeBasedIdentity()
    {
        m_storeBroken = true;
        const QString id = test::await(DeviceIdManager::getConsistentDeviceId());
        // The source's exception must not reach the caller. A count of milliseconds since 1970 has
        // 13 digits until the year 2286.
        QVERIFY2(QRegularExpression(QStringLiteral("^fallback_\\d{13}$")).match(id).hasMatch(),
                 qPrintable(id));
        QCOMPARE(test::await(DeviceIdManager::getConsistentDeviceId()), id);
        m_storeBroken = false; // the store comes back later in the run: still the same identity
        QCOMPARE(test::await(DeviceIdManager::getConsistentDeviceId()), id);
    }
};

QTEST_GUILESS_MAIN(AppInfoTest)
#include "app_info_test.moc"
