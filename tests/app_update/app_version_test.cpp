/*
 * Checks how version texts are parsed and ordered. The order follows semantic versioning, but
 * parsing is more lenient: missing numbers count as 0, a fourth number is ignored and leading
 * zeros are accepted. Each pair is compared in both directions, so the order must also be
 * consistent when the sides are swapped. Malformed texts must raise VersionFormatError with one of
 * two fixed reasons.
 */
#include "features/app_update/model/app_version.h"

#include <QTest>

using namespace zindle;

class AppVersionTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void compares_data()
    {
        QTest::addColumn<QString>("remote");
        QTest::addColumn<QString>("current");
        QTest::addColumn<int>("expected"); // sign of compare(remote, current)

        // As text "10" would sort before "9"; as numbers 10 is greater.
        QTest::newRow("minor by number, not text") << "1.10.0"
                                                   << "1.9.9" << 1;
        QTest::newRow("missing patch is 0") << "1.2"
                                            << "1.2.0" << 0;
        QTest::newRow("single number") << "2"
                                       << "1.99.99" << 1;
        QTest::newRow("fourth number ignored") << "1.2.3.4"
                                               << "1.2.3" << 0;
        QTest::newRow("leading zeros") << "1.02.3"
                                       << "1.2.3" << 0;
        // Both patch numbers exceed what 64 bits can hold, so converting them to an integer would
        // fail. Plain text order would be wrong too, as "9" sorts after "1".
        QTest::newRow("long numbers") << "1.2.100000000000000000001"
                                      << "1.2.99999999999999999999" << 1;
        QTest::newRow("major decides") << "2.0.0"
                                       << "1.99.99" << 1;
        QTest::newRow("older") << "1.2.2"
                               << "1.2.3" << -1;
        // With equal numbers, a version that has a pre-release part comes before the one without.
        QTest::newRow("pre-release below release") << "1.2.0-beta"
                                                   << "1.2.0" << -1;
        QTest::newRow("release above pre-release") << "1.2.0"
                                                   << "1.2.0-beta" << 1;
        // Identifiers made of digits compare as numbers, so 2 is below 10 although "2" sorts after
        // "10" as text.
        QTest::newRow("numeric identifiers by number") << "1.2.0-beta.2"
                                                       << "1.2.0-beta.10" << -1;
        QTest::newRow("text identifiers by text") << "1.2.0-beta"
                                                  << "1.2.0-alpha" << 1;
        // When all shared identifiers are equal, the longer list wins: rc.1 has one more than rc.
        QTest::newRow("more identifiers greater") << "1.2.0-rc.1"
                                                  << "1.2.0-rc" << 1;
        QTest::newRow("number below text") << "1.2.0-1"
                                           << "1.2.0-alpha" << -1;
        QTest::newRow("same pre-release") << "1.2.0-rc.1"
                                          << "1.2.0-rc.1" << 0;
        // Upper-case "B" (0x42) comes before lower-case "b" (0x62), so case matters.
        QTest::newRow("text compared by code unit") << "1.2.0-Beta"
                                                    << "1.2.0-beta" << -1;
        QTest::newRow("build ignored") << "1.2.0+7"
                                       << "1.2.0" << 0;
        QTest::newRow("build ignored on pre-release") << "1.2.0-rc+9"
                                                      << "1.2.0-rc+1" << 0;
    }
    void compares()
    {
        QFETCH(QString, remote);
        QFETCH(QString, current);
        QFETCH(int, expected);
        const int result = AppVersion::compare(AppVersion::parse(remote), AppVersion::parse(current));
        // Only the sign of the result counts, so it is reduced to -1, 0 or 1: a result of 5 gives
        // 1 - 0 = 1, and -5 gives 0 - 1 = -1.
        QCOMPARE((result > 0) - (result < 0), expected);
        const int reverse = AppVersion::compare(AppVersion::parse(current), AppVersion::parse(remote));
        QCOMPARE((reverse > 0) - (reverse < 0), -expected);
    }

    void refuses_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("reason");

        const QString empty = QStringLiteral("Cannot parse empty string into version");
        const QString malformed = QStringLiteral("Not a properly formatted version string");
        QTest::newRow("empty") << "" << empty;
        // Blanks alone count as empty, yet blanks around a version are not trimmed: " 1.2.0" below
        // is malformed.
        QTest::newRow("blanks only") << "   " << empty;
        QTest::newRow("leading v") << "v1.2" << malformed;
        QTest::newRow("surrounding blanks") << " 1.2.0" << malformed;
        QTest::newRow("empty piece") << "1..2" << malformed;
        QTest::newRow("trailing dot") << "1.2." << malformed;
        QTest::newRow("leading dot") << ".1" << malformed;
        QTest::newRow("empty pre-release identifier") << "1.2.0-rc..1" << malformed;
        // The hyphen announces a pre-release part, so at least one identifier has to follow it.
        QTest::newRow("empty pre-release") << "1.2.0-" << malformed;
        // U+0662 is the Arabic-Indic digit two. Qt's QChar::isDigit() accepts it, so a parser
        // relying on that test alone would let it through.
        QTest::newRow("non-ASCII digit") << QStringLiteral("1.\u0662.0") << malformed;
        QTest::newRow("letters in numbers") << "1.2a.0" << malformed;
    }
    void refuses()
    {
        QFETCH(QString, text);
        QFETCH(QString, reason);
        try {
            AppVersion::parse(text);
            // Reached only if parse() throws nothing, which would otherwise let the row pass
            // unnoticed.
            QFAIL("parsed");
        } catch (const VersionFormatError& e) {
            QCOMPARE(QString::fromUtf8(e.what()), reason);
        }
    }

    void keepsBuildAndIdentifiers()
    {
        // The pre-release part is split at its dots, which is what lets "1" be compared as a
        // number. The build part is kept for the caller although the comparison ignores it.
        const AppVersion v = AppVersion::parse(QStringLiteral("1.2.3-rc.1+7"));
        QCOMPARE(v.major, QStringLiteral("1"));
        QCOMPARE(v.patch, QStringLiteral("3"));
        QCOMPARE(v.preRelease, (QStringList{QStringLiteral("rc"), QStringLiteral("1")}));
        QCOMPARE(v.build, QStringLiteral("7"));
    }
};

QTEST_GUILESS_MAIN(AppVersionTest)
#include "app_version_test.moc"
