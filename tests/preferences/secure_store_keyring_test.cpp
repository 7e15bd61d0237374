// Runs against a real Secret Service: run_with_keyring.sh starts a private D-Bus session with an unlocked
// gnome-keyring and a temporary home.
#include "core/preferences/keychain_secret_backend.h"
#include "core/preferences/secure_store.h"
#include "fixtures/await.h"

#include <QCoroTask>
#include <QRandomGenerator>
#include <QTest>

using namespace zindle;

// Both rounds of checks go through several stores over the same m_service, so a value found by a
// later store came from the keyring and not from an earlier store's memory. The random number in
// m_service keeps the entries of one run apart from those of another, which the first read of
// auth_token needs.
class SecureStoreKeyringTest : public QObject
{
    Q_OBJECT

    const QString m_service = QStringLiteral("ZindleTest-%1").arg(QRandomGenerator::global()->generate());

    std::unique_ptr<SecureStore> openStore()
    {
        auto store = std::make_unique<SecureStore>(std::make_shared<KeychainSecretBackend>(m_service));
        // read() gives its answer without waiting, from what load() has fetched, so the load has
        // to finish before the store is handed out.
        test::await(store->load());
        return store;
    }

private slots:
    void valuesSurviveANewStore()
    {
        QVERIFY(KeychainSecretBackend::sessionBusReachable());
        auto store = openStore();
        QCOMPARE(store->availability(), SecureStore::Availability::secure);
        QCOMPARE(store->read(QStringLiteral("auth_token")), std::nullopt);
        // Quotes, umlauts and an equals sign would show any damage done by encoding on the way to
        // the keyring and back.
        const QString config = QStringLiteral(R"({"private_key":"äöü=","peers":[]})");
        QVERIFY(test::await(store->write(QStringLiteral("auth_token"), QStringLiteral("tok-1"))));
        QVERIFY(test::await(store->write(QStringLiteral("warp-wireguard-config"), config)));
        // An empty string counts as a stored value: the new store must return an optional holding
        // "", not nullopt.
        QVERIFY(test::await(store->write(QStringLiteral("saved_password"), QString())));

        auto again = openStore();
        QCOMPARE(again->availability(), SecureStore::Availability::secure);
        QCOMPARE(again->read(QStringLiteral("auth_token")), std::optional(QStringLiteral("tok-1")));
        QCOMPARE(again->read(QStringLiteral("warp-wireguard-config")), std::optional(config));
        QCOMPARE(again->read(QStringLiteral("saved_password")), std::optional(QString()));

        QVERIFY(test::await(again->remove(QStringLiteral("auth_token"))));
        // The entry is already gone, and removing it again must still report success.
        QVERIFY(test::await(again->remove(QStringLiteral("auth_token"))));
        QCOMPARE(openStore()->read(QStringLiteral("auth_token")), std::nullopt);

        QVERIFY(test::await(again->clear()));
        QCOMPARE(openStore()->read(QStringLiteral("warp-wireguard-config")), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(SecureStoreKeyringTest)
#include "secure_store_keyring_test.moc"
