/*
 * Checks the rules that turn a profile's figures into what its tile shows: the remaining time or
 * quota, the consumed traffic, the colours of the traffic bar, the menu entries and the spoken
 * name. They are called directly with plain values, with no container or QML, and the current time
 * is passed in where it matters. The table rows sit mostly on both sides of a limit, so a changed
 * comparison makes a named row fail.
 */
#include "core/utils/byte_formatter.h"
#include "features/profile/overview/profile_tile_rules.h"

#include <QTest>
#include <cmath>
#include <limits>

using namespace zindle;

namespace {

// A fixed moment in place of the clock, so the expiry rows give the same result on any day.
const QDateTime now(QDate(2026, 3, 1), QTime(10, 0));
// The cast comes before the shift because 1 << 40 does not fit a 32-bit int.
constexpr qint64 gib = qint64(1) << 30;
constexpr qint64 tib = qint64(1) << 40;

SubscriptionInfo info(qint64 used, qint64 total, QDateTime expire)
{
    SubscriptionInfo i;
    // Upload gets a quarter, rounded down, and download the rest, so the two add up to used
    // exactly: 5 bytes split into 1 and 4. A rule that counted one direction alone would fail.
    i.upload = used / 4;
    i.download = used - used / 4;
    i.total = total;
    i.expire = std::move(expire);
    return i;
}

// Flattens a menu into comparable strings. A group is written as its key with its children in
// brackets, by recursion, for example share[copyLink,qrCode].
QStringList keys(const QList<ProfileMenuEntry>& entries)
{
    QStringList list;
    for (const auto& e : entries)
        list << (e.children.isEmpty()
                     ? e.key
                     : e.key + QStringLiteral("[") + keys(e.children).join(u',') + QStringLiteral("]"));
    return list;
}

} // namespace

class ProfileTileRulesTest : public QObject
{
    Q_OBJECT

private slots:
    void remainingText_data()
    {
        QTest::addColumn<qint64>("used");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<QDateTime>("expire");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("isError");
        // Takes fractions of a day: 365.5 days are 31,579,200,000 ms, which needs the 64-bit type.
        const auto days = [](double d) { return now.addMSecs(qint64(d * 86'400'000)); };
        QTest::newRow("expired with traffic left") << gib << 10 * gib << now.addSecs(-1) << "Expired" << true;
        // The limit is inclusive: an expiry equal to now has already passed.
        QTest::newRow("expiring this instant") << gib << 10 * gib << now << "Expired" << true;
        // Both conditions hold here and expiry wins over quota.
        QTest::newRow("expired and used up") << 10 * gib << 10 * gib << now.addSecs(-1) << "Expired" << true;
        QTest::newRow("used up, not expired") << 10 * gib << 10 * gib << days(30) << "Out of Quota" << true;
        // Part days are dropped, so 365.5 reads as 365, the largest number still shown. The next
        // row has 366 whole days and turns to the infinity sign.
        QTest::newRow("365 whole days") << gib << 10 * gib << days(365.5) << "365 Days Remaining" << false;
        QTest::newRow("366 whole days") << gib << 10 * gib << days(366.01) << "∞ Days Remaining" << false;
        // Less than a day left reads as 0 but is not an error yet.
        QTest::newRow("last day") << gib << 10 * gib << days(0.5) << "0 Days Remaining" << false;
        QTest::newRow("no expiry") << gib << 10 * gib
                                   << QDateTime::fromSecsSinceEpoch(SubscriptionInfo::noExpirySeconds)
                                   << "∞ Days Remaining" << false;
    }
    void remainingText()
    {
        QFETCH(qint64, used);
        QFETCH(qint64, total);
        QFETCH(QDateTime, expire);
        QFETCH(QString, text);
        QFETCH(bool, isError);
        const RemainingText result = ProfileSubscriptionInfo::remainingText(info(used, total, expire), now);
        QCOMPARE(result.text, text);
        QCOMPARE(result.isError, isError);
    }

    void consumedText_data()
    {
        QTest::addColumn<qint64>("total");
        QTest::addColumn<bool>("unlimited");
        QTest::newRow("1 GiB") << gib << false;
        // 10 TiB, or 10,995,116,277,760 bytes, still counts as a limit; a single byte more is
        // shown as unlimited.
        QTest::newRow("exactly 10 TiB") << 10 * tib << false;
        QTest::newRow("one byte more") << 10 * tib + 1 << true;
        QTest::newRow("no total") << SubscriptionInfo::unlimitedTotal << true;
    }
    void consumedText()
    {
        QFETCH(qint64, total);
        QFETCH(bool, unlimited);
        const SubscriptionInfo i = info(gib / 2, total, now.addDays(3));
        QCOMPARE(ProfileSubscriptionInfo::consumedText(i),
                 unlimited ? u"∞ GiB"_qs : ByteFormatter::sizeOf(gib / 2, total));
        // The label names both figures even when the row shows the unlimited text.
        QCOMPARE(ProfileSubscriptionInfo::consumedSemanticLabel(i),
                 ByteFormatter::sizeGB(gib / 2) + u" of "_qs + ByteFormatter::sizeGB(total)
                     + u" Traffic Consumed"_qs);
    }

    void gradient_data()
    {
        QTest::addColumn<double>("ratio");
        QTest::addColumn<QRgb>("from");
        QTest::addColumn<QRgb>("to");
        QTest::newRow("0") << 0.0 << 0xFF5DCDFBu << 0xFF3192F8u;
        QTest::newRow("0.2499") << 0.2499 << 0xFF5DCDFBu << 0xFF3192F8u;
        // Each limit belongs to the band above it: 0.25 already has the second pair of colours,
        // and 0.65 the third.
        QTest::newRow("0.25") << 0.25 << 0xFFCDC740u << 0xFF627320u;
        QTest::newRow("0.6499") << 0.6499 << 0xFFCDC740u << 0xFF627320u;
        QTest::newRow("0.65") << 0.65 << 0xFFF15251u << 0xFF8B1E24u;
        QTest::newRow("1") << 1.0 << 0xFFF15251u << 0xFF8B1E24u;
        // Every ordered comparison with NaN is false, so the result depends on which band is the
        // fallback. It has to be the last one, the same as for a full bar.
        QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN() << 0xFFF15251u << 0xFF8B1E24u;
    }
    void gradient()
    {
        QFETCH(double, ratio);
        QFETCH(QRgb, from);
        QFETCH(QRgb, to);
        const auto g = RemainingTrafficIndicator::gradient(ratio);
        // Compared as QRgb, so the alpha byte counts as well.
        QCOMPARE(g.from.rgba(), from);
        QCOMPARE(g.to.rgba(), to);
    }

    void menuByProfileKind()
    {
        RemoteProfileEntity remote;
        remote.id = u"r"_qs;
        remote.name = u"Remote"_qs;
        remote.url = u"https://sub.example.com/x"_qs;
        QCOMPARE(
            keys(profileMenuEntries(ProfileEntity(remote))),
            QStringList({u"update"_qs, u"share[copyLink,qrCode,exportConfig]"_qs, u"edit"_qs, u"delete"_qs}));
        const LocalProfileEntity local{u"l"_qs, false, u"Local"_qs, now, std::nullopt};
        const QList<ProfileMenuEntry> entries = profileMenuEntries(ProfileEntity(local));
        // Without a URL there is nothing to update or link to. The share group stays, with the
        // export as its single child.
        QCOMPARE(keys(entries), QStringList({u"share[exportConfig]"_qs, u"edit"_qs, u"delete"_qs}));
        QCOMPARE(entries[0].title, u"Share"_qs);
        QCOMPARE(entries[0].children[0].title, u"Export Configuration to Clipboard"_qs);
    }

    void nameLabel()
    {
        // The flag says whether the profile is active: the label names the active one and offers
        // to select the others.
        QCOMPARE(profileNameSemanticLabel(u"Home"_qs, true), u"Active Profile Name: \"Home\"."_qs);
        QCOMPARE(profileNameSemanticLabel(u"Home"_qs, false), u"Select \"Home\" as Active Profile"_qs);
    }
};

QTEST_GUILESS_MAIN(ProfileTileRulesTest)
#include "profile_tile_rules_test.moc"
