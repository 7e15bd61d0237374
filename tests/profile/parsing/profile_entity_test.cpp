/*
 * Checks the value types that describe a profile: usage figures, remote and local entities, and
 * the failures shown to the user. Small helpers build one known remote profile, a local one with
 * the same shared fields, and exceptions to wrap, so a test can change one detail and see what
 * follows. Slots ending in _data fill a table, and Qt Test then runs the slot of the matching name
 * once per row. The tests share nothing but the constant instant t0, so they don't depend on each
 * other's order.
 */
#include "features/profile/model/profile_entity.h"
#include "features/profile/model/profile_failure.h"
#include "features/profile/model/profile_sort_enum.h"
#include "features/profile/model/profile_type.h"

#include <QTest>
#include <stdexcept>

using namespace zindle;
using namespace std::chrono_literals;

namespace {

// A fixed UTC instant, 2023-11-14 22:13:20. textForms() expects exactly this text, so changing the
// number or the time zone means changing those strings too.
const QDateTime t0 = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);

// Both links stay unset, which the text form prints as null.
SubscriptionInfo info(qint64 upload, qint64 download, qint64 total, QDateTime expire = t0)
{
    return SubscriptionInfo{.upload = upload,
                            .download = download,
                            .total = total,
                            .expire = std::move(expire),
                            .webPageUrl = {},
                            .supportUrl = {}};
}

// Builds a fresh value on each call, so a test may alter its copy. The query in the url is there
// for textForms(), which checks that it isn't printed.
RemoteProfileEntity remoteProfile()
{
    return RemoteProfileEntity{
        .id = QStringLiteral("8d3c5a4e-8b61-4a86-9b0e-3c1f0d4b2a17"),
        .active = true,
        .name = QStringLiteral("Work"),
        .url = QStringLiteral("https://sub.example.com/api/v1/client/subscribe?token=s3cr3t"),
        .lastUpdate = t0,
        .testUrl = std::nullopt,
        .options = ProfileOptions{.updateInterval = 6h},
        .subInfo = info(1, 2, 3),
    };
}

// Leaves out url, options and subInfo. As the other fields are equal, equality() can show that the
// two kinds differ even when id, name and time agree.
LocalProfileEntity localTwinOf(const RemoteProfileEntity& r)
{
    return LocalProfileEntity{
        .id = r.id, .active = r.active, .name = r.name, .lastUpdate = r.lastUpdate, .testUrl = r.testUrl};
}

// std::current_exception() gives a non-null pointer only while an exception is being handled,
// hence the throw and immediate catch. Two calls with the same text give two distinct exception
// objects, which failureEquality() relies on.
std::exception_ptr thrown(const char* text)
{
    try {
        throw std::runtime_error(text);
    } catch (...) {
        return std::current_exception();
    }
}

} // namespace

class ProfileEntityTest : public QObject
{
    Q_OBJECT

private slots:
    // Each row has a lower and an upper bound. Where both are the same, as with 50 of 100 giving
    // 0.5, the ratio must match exactly.
    void ratio_data()
    {
        QTest::addColumn<qint64>("upload");
        QTest::addColumn<qint64>("download");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<double>("low");
        QTest::addColumn<double>("high");
        QTest::newRow("half used") << 25LL << 25LL << 100LL << 0.5 << 0.5;
        // Usage against the unlimited total must be next to nothing, so this row accepts a range
        // up to one millionth instead of an exact quotient.
        QTest::newRow("unlimited, 9 TB used")
            << 9'000'000'000'000LL << 0LL << SubscriptionInfo::unlimitedTotal << 0.0 << 0.000001;
        // 250 used of 200 would be 1.25; the ratio must stop at 1.
        QTest::newRow("more used than allowed") << 150LL << 100LL << 200LL << 1.0 << 1.0;
        // 2 divided by -5 would be -0.4, but a ratio below 0 isn't allowed.
        QTest::newRow("negative total") << 1LL << 1LL << -5LL << 0.0 << 0.0;
        // An unguarded 0.0 / 0.0 is NaN, which fails both comparisons in ratio(), so this row
        // demands a real 0.
        QTest::newRow("nothing of nothing") << 0LL << 0LL << 0LL << 0.0 << 0.0;
    }
    void ratio()
    {
        QFETCH(qint64, upload);
        QFETCH(qint64, download);
        QFETCH(qint64, total);
        QFETCH(double, low);
        QFETCH(double, high);
        const double r = info(upload, download, total).ratio();
        QVERIFY2(r >= low && r <= high, qPrintable(QString::number(r)));
    }

    // Steps over the expiry instant in small moves. The instant itself already counts as expired,
    // while one millisecond earlier does not.
    void expiry()
    {
        const SubscriptionInfo s = info(0, 0, 1, t0);
        QVERIFY(!s.isExpired(t0.addMSecs(-1)));
        QCOMPARE(s.remaining(t0.addSecs(-60)), 60'000ms);
        QVERIFY(s.isExpired(t0));
        QCOMPARE(s.remaining(t0), 0ms);
        QVERIFY(s.isExpired(t0.addMSecs(1)));
        // The remaining time isn't cut off at zero: five seconds late gives -5000 ms.
        QCOMPARE(s.remaining(t0.addSecs(5)), -5'000ms);

        // The sentinel is in seconds and fromMSecsSinceEpoch() takes milliseconds, hence the
        // factor of 1000.
        const SubscriptionInfo unending
            = info(0, 0, 1, QDateTime::fromMSecsSinceEpoch(SubscriptionInfo::noExpirySeconds * 1000));
        QVERIFY(!unending.isExpired());
        QVERIFY(unending.remaining() > 0ms);
    }

    void equality()
    {
        const RemoteProfileEntity a = remoteProfile();
        RemoteProfileEntity b = a;
        QCOMPARE(ProfileEntity(a), ProfileEntity(b));
        // Equal values must hash alike, or a lookup in a QHash or QSet would miss an equal key.
        QCOMPARE(qHash(ProfileEntity(a)), qHash(ProfileEntity(b)));

        b.lastUpdate = a.lastUpdate.addSecs(1);
        QVERIFY(ProfileEntity(a) != ProfileEntity(b));

        // Same instant, but one is UTC and the other local time.
        b.lastUpdate = a.lastUpdate.toLocalTime();
        // QDateTime's own == compares instants and would call these two equal, so the entity has
        // to compare the kind of time as well.
        QVERIFY(!(a == b));

        // Starts again from a, so that the changed lastUpdate can't hide whether the nested expire
        // is compared.
        b = a;
        b.subInfo->expire = t0.addSecs(1);
        QVERIFY(!(a == b));

        QVERIFY(ProfileEntity(a) != ProfileEntity(localTwinOf(a)));
        QCOMPARE(ProfileEntity(localTwinOf(a)), ProfileEntity(localTwinOf(a)));
    }

    void commonFieldsOfEitherKind()
    {
        const ProfileEntity remote = remoteProfile();
        const ProfileEntity local = localTwinOf(remoteProfile());
        QVERIFY(remote.isRemote() && local.isLocal());
        QCOMPARE(local.id(), remote.id());
        QCOMPARE(local.name(), QStringLiteral("Work"));
        QVERIFY(local.active());
        QCOMPARE(local.lastUpdate(), t0);
        QCOMPARE(remote.remote()->options->updateInterval, 6h);

        // Each call returns a profile, so they can be chained. The change must keep the local
        // kind, and the second call must keep the inactive flag set by the first.
        const ProfileEntity inactive = local.withActive(false).withId(QStringLiteral("other"));
        QVERIFY(inactive.isLocal() && !inactive.active());
        QCOMPARE(inactive.id(), QStringLiteral("other"));
        // Changing a shared field must carry the remote-only parts over untouched.
        QCOMPARE(remote.withActive(false).remote()->subInfo, remote.remote()->subInfo);
    }

    void textForms()
    {
        SubscriptionInfo s = info(1, 2, 3, t0);
        // Sets one link and leaves the other, so the expected text shows both a value and null.
        s.supportUrl = QStringLiteral("https://t.me/help");
        QCOMPARE(s.toString(),
                 QStringLiteral("SubscriptionInfo(upload: 1, download: 2, total: 3, expire: "
                                "2023-11-14 22:13:20.000Z, webPageUrl: null, "
                                "supportUrl: https://t.me/help)"));
        QCOMPARE(ProfileOptions{.updateInterval = 6h}.toString(),
                 QStringLiteral("ProfileOptions(updateInterval: 6:00:00.000000)"));
        // The sign stands once in front and the parts are magnitudes: -90 minutes is -1:30, not
        // -1:-30.
        QCOMPARE(durationText(-90min), QStringLiteral("-1:30:00.000000"));

        const QString remote = ProfileEntity(remoteProfile()).toString();
        // Only the beginning is compared, since the text of the figures is checked in full above.
        // The url must end after the host, with *** in place of path and query.
        QVERIFY2(
            remote.startsWith(QStringLiteral("ProfileEntity.remote(id: 8d3c5a4e-8b61-4a86-9b0e-3c1f0d4b2a17, "
                                             "active: true, name: Work, url: https://sub.example.com/***, "
                                             "lastUpdate: 2023-11-14 22:13:20.000Z, testUrl: null, "
                                             "options: ProfileOptions(updateInterval: 6:00:00.000000), "
                                             "subInfo: SubscriptionInfo(upload: 1")),
            qPrintable(remote));
        // The subscription token is a credential and never reaches a log line.
        QVERIFY(!remote.contains(QStringLiteral("s3cr3t")));

        QCOMPARE(ProfileEntity(localTwinOf(remoteProfile())).toString(),
                 QStringLiteral("ProfileEntity.local(id: 8d3c5a4e-8b61-4a86-9b0e-3c1f0d4b2a17, active: true, "
                                "name: Work, lastUpdate: 2023-11-14 22:13:20.000Z, testUrl: null)"));

        QCOMPARE(textForm(ProfileType::remote), QStringLiteral("ProfileType.remote"));
        QCOMPARE(textForm(ProfilesSort::name), QStringLiteral("ProfilesSort.name"));
        QCOMPARE(textForm(SortMode::descending), QStringLiteral("SortMode.descending"));
    }

    void failurePresents_data()
    {
        QTest::addColumn<ProfileFailure>("failure");
        QTest::addColumn<QString>("type");
        QTest::addColumn<std::optional<QString>>("message");
        // The exception's text isn't presented: the row expects no message, although the error
        // says "disk full".
        QTest::newRow("unexpected") << ProfileFailure::unexpected(
            ErrorInfo{thrown("disk full"), std::nullopt})
                                    << "Unexpected Error" << std::optional<QString>();
        QTest::newRow("not found") << ProfileFailure::notFound() << "Profile Not Found"
                                   << std::optional<QString>();
        QTest::newRow("invalid url") << ProfileFailure::invalidUrl() << "Invalid URL"
                                     << std::optional<QString>();
        QTest::newRow("invalid config, no message")
            << ProfileFailure::invalidConfig() << "Invalid Configs" << std::optional<QString>();
        // Of these failures, the invalid config is the one whose own text reaches the user as the
        // message.
        QTest::newRow("invalid config with the core's reply")
            << ProfileFailure::invalidConfig(QStringLiteral("outbound 2: unknown type")) << "Invalid Configs"
            << std::optional<QString>(QStringLiteral("outbound 2: unknown type"));
    }
    void failurePresents()
    {
        QFETCH(ProfileFailure, failure);
        QFETCH(QString, type);
        QFETCH(std::optional<QString>, message);
        const PresentedError expected{type, message};
        QCOMPARE(failure.present(), expected);
    }

    void failureEquality()
    {
        // a and b wrap exceptions thrown separately, so their pointers differ. Equality must
        // therefore rest on the error's text and the stack text; the two checks for inequality
        // below change one of these each.
        const auto a = ProfileFailure::unexpected(ErrorInfo{thrown("timeout"), QStringLiteral("#0 main")});
        const auto b = ProfileFailure::unexpected(ErrorInfo{thrown("timeout"), QStringLiteral("#0 main")});
        QCOMPARE(a, b);
        QCOMPARE(qHash(a), qHash(b));
        QVERIFY(a != ProfileFailure::unexpected(ErrorInfo{thrown("refused"), QStringLiteral("#0 main")}));
        QVERIFY(a != ProfileFailure::unexpected(ErrorInfo{thrown("timeout"), QStringLiteral("#1 other")}));
        QCOMPARE(ProfileFailure::unexpected(), ProfileFailure::unexpected());
        QCOMPARE(ProfileFailure::notFound(), ProfileFailure::notFound());
        QCOMPARE(qHash(ProfileFailure::notFound()), qHash(ProfileFailure::notFound()));
        QVERIFY(ProfileFailure::notFound() != ProfileFailure::invalidUrl());
        QVERIFY(ProfileFailure::invalidConfig(QStringLiteral("x")) != ProfileFailure::invalidConfig());
    }

    void failureTextForms()
    {
        QCOMPARE(ProfileFailure::notFound().toString(), QStringLiteral("ProfileFailure.notFound()"));
        QCOMPARE(ProfileFailure::invalidConfig(QStringLiteral("bad")).toString(),
                 QStringLiteral("ProfileFailure.invalidConfig(message: bad)"));
        // Unlike present(), the text form does include the exception's text, and it prints a
        // missing stack trace as null.
        QCOMPARE(ProfileFailure::unexpected(ErrorInfo{thrown("boom"), std::nullopt}).toString(),
                 QStringLiteral("ProfileFailure.unexpected(error: boom, stackTrace: null)"));
    }

    void onlyTheUnexpectedMemberCarriesAnError()
    {
        const auto unexpected = ProfileFailure::unexpected(ErrorInfo{thrown("boom"), std::nullopt});
        // The pointer form of dynamic_cast gives null on a mismatch instead of throwing. QVERIFY
        // then leaves the slot before inner is used.
        const auto* inner = dynamic_cast<const UnexpectedFailure*>(&unexpected.memberFailure());
        QVERIFY(inner);
        QVERIFY(inner->unexpectedError().has_value());
        QCOMPARE(inner->unexpectedError()->text(), QStringLiteral("boom"));
        QVERIFY(!dynamic_cast<const UnexpectedFailure*>(&ProfileFailure::notFound().memberFailure()));
    }
};

// Supplies main() with a QCoreApplication, so no display is needed. The moc output is included
// below because the Q_OBJECT class is defined in a .cpp.
QTEST_GUILESS_MAIN(ProfileEntityTest)
#include "profile_entity_test.moc"
