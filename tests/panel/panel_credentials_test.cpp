/*
 * Checks how the panel's sign-in data is stored, read back and wiped, with the secrets in a secure
 * store over a fake backend and the user name and Remember Me flag in the preferences. The
 * credential functions take no store argument: they reach the one installed in PanelSettings, so
 * it has to be installed before they are called. Tests swap in a new store over the same backend
 * to imitate a new run, then compare what the functions return with what the backend, the
 * preferences and the provider container hold. The last tests cover the wipe, the log and the
 * object that shows the account state to QML.
 */
#include "core/preferences/secure_store.h"
#include "core/providers/provider_scope.h"
#include "features/panel/data/panel_credentials.h"
#include "features/panel/notifier/account_state.h"
#include "features/panel/notifier/auth_provider.h"
#include "fixtures/fake_secret_backend.h"
#include "fixtures/log_capture.h"
#include "panel_test_support.h"

#include <QFile>
#include <QSignalSpy>
#include <functional>

using namespace zindle;
using namespace zindle::test;

using Store = std::function<QCoro::Task<>(QString)>;
using Read = std::function<QCoro::Task<std::optional<QString>>()>;
using Remove = std::function<QCoro::Task<>()>;

// QTest carries data columns as QVariant, so the three function types need meta types before
// tokens_data can add them and tokens can fetch them.
Q_DECLARE_METATYPE(Store)
Q_DECLARE_METATYPE(Read)
Q_DECLARE_METATYPE(Remove)

class PanelCredentialsTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<PanelTestEnvironment> env;
    // Outlives the stores made over it within one test, which is what lets a value survive
    // restart(). Its calls list and its failWrites and available switches let tests observe and
    // steer the store.
    std::shared_ptr<FakeSecretBackend> backend;
    std::shared_ptr<SecureStore> secure;

    // A secure store over backend as a new run finds it.
    void restart()
    {
        // The old store and whatever it held in memory are dropped, so later reads can find just
        // what reached the backend. Loading is awaited before the store is installed, so the
        // credential functions meet a loaded one.
        secure = std::make_shared<SecureStore>(backend);
        await(secure->load());
        PanelSettings::replaceSecureStore(secure);
    }

    // Gives each secret a distinct text, so a leak can be traced to its source, and adds the
    // unrelated preference "other" to show that a wipe is selective.
    void fillEverything()
    {
        await(storeToken(QStringLiteral("auth-secret-1")));
        await(storeSubscriptionToken(QStringLiteral("sub-secret-2")));
        await(storeSavedCredentials(QStringLiteral("me@example.com"), QStringLiteral("pass-secret-3"), true));
        await(env->prefs->setString(QStringLiteral("other"), QStringLiteral("kept")));
    }

private Q_SLOTS:
    void init()
    {
        env = std::make_unique<PanelTestEnvironment>();
        backend = std::make_shared<FakeSecretBackend>();
        restart();
    }
    void cleanup()
    {
        // PanelSettings keeps its store between tests, so it is cleared here, before the objects
        // of this test go.
        PanelSettings::replaceSecureStore(nullptr);
        secure.reset();
        env.reset();
    }

    // Mind the key names: the authorization token lies under "auth_token" and the subscription
    // token under "token". Each row also names the other key, so a swap of the two would fail.
    void tokens_data()
    {
        QTest::addColumn<Store>("store");
        QTest::addColumn<Read>("read");
        QTest::addColumn<Remove>("remove");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("otherKey");
        QTest::newRow("authorization")
            << Store(storeToken) << Read(getToken) << Remove(deleteToken) << "auth_token"
            << "token";
        QTest::newRow("subscription token") << Store(storeSubscriptionToken) << Read(getSubscriptionToken)
                                            << Remove(deleteSubscriptionToken) << "token"
                                            << "auth_token";
    }
    void tokens()
    {
        QFETCH(Store, store);
        QFETCH(Read, read);
        QFETCH(Remove, remove);
        QFETCH(QString, key);
        QFETCH(QString, otherKey);
        QCOMPARE(await(read()), std::nullopt);
        await(store(QStringLiteral("value-1")));
        QCOMPARE(await(read()), std::optional(QStringLiteral("value-1")));
        QCOMPARE(backend->values.value(key), QStringLiteral("value-1"));
        QVERIFY(!backend->values.contains(otherKey));

        // A read from a new store proves that the value was in the backend and not just in the
        // first store's memory.
        restart();
        QCOMPARE(await(read()), std::optional(QStringLiteral("value-1")));
        await(remove());
        QCOMPARE(await(read()), std::nullopt);
        // Likewise for the removal: had it changed the store's memory alone, the value would come
        // back here.
        restart();
        QCOMPARE(await(read()), std::nullopt);
        QVERIFY(!env->prefs->containsKey(key));
    }

    void refusedWritesReachTheCaller()
    {
        // The switch makes removals fail as well as writes, so the delete below has to throw too.
        backend->failWrites = true;
        QVERIFY_THROWS_EXCEPTION(CredentialStoreError, await(storeToken(QStringLiteral("t"))));
        QVERIFY_THROWS_EXCEPTION(CredentialStoreError, await(deleteSubscriptionToken()));
        QVERIFY_THROWS_EXCEPTION(
            CredentialStoreError,
            await(storeSavedCredentials(QStringLiteral("u"), QStringLiteral("p"), false)));
        // The password step failed, so the Remember Me state after it was not written.
        QVERIFY(!env->prefs->containsKey(isRememberMeKey));
    }

    // Follows the two halves of the saved credentials: the password goes to the backend, the user
    // name to the preferences. hasSavedCredentials answers without a task, while
    // getSavedCredentials has to be awaited.
    void savedCredentials()
    {
        QVERIFY(!hasSavedCredentials());
        QCOMPARE(await(getSavedCredentials()).has_value(), false);
        await(storeSavedCredentials(QStringLiteral("me@example.com"), QStringLiteral("pw"), true));
        QVERIFY(hasSavedCredentials());
        const auto saved = await(getSavedCredentials());
        QVERIFY(saved);
        QCOMPARE(saved->username, QStringLiteral("me@example.com"));
        QCOMPARE(saved->password, QStringLiteral("pw"));
        QVERIFY(saved->rememberMe);
        QCOMPARE(backend->values.value(savedPasswordKey), QStringLiteral("pw"));

        // Either half alone is no saved credentials.
        await(env->prefs->remove(savedUsernameKey));
        QVERIFY(!hasSavedCredentials());
        await(env->prefs->setString(savedUsernameKey, QStringLiteral("me@example.com")));
        // The user name is back at this point, so the missing password alone must make the answer
        // false.
        QVERIFY(await(secure->remove(savedPasswordKey)));
        QVERIFY(!hasSavedCredentials());

        await(storeSavedCredentials(QStringLiteral("me@example.com"), QStringLiteral("pw"), true));
        // The argument decides whether the Remember Me flag goes too: false keeps it, true removes
        // it together with the name and password.
        await(deleteSavedCredentials(false));
        QVERIFY(!hasSavedCredentials());
        QVERIFY(savedRememberMe());
        await(deleteSavedCredentials(true));
        QVERIFY(!env->prefs->containsKey(isRememberMeKey));
        QVERIFY(!backend->values.contains(savedPasswordKey));
    }

    void savedCredentialsOfAnEarlierRunNeedTheSecretService()
    {
        await(storeSavedCredentials(QStringLiteral("me@example.com"), QStringLiteral("pw"), true));
        restart();
        QVERIFY(hasSavedCredentials());
        // The overload with explicit stores must agree with the one that uses the installed ones.
        QVERIFY(hasSavedCredentials(*env->prefs, *secure));

        // The restart is what brings the outage into play: the new store loads without its backend
        // and becomes memory-only. The user name is still in the preferences, but without the
        // password it does not count.
        backend->available = false;
        restart();
        QVERIFY(secure->isMemoryOnly());
        QVERIFY(!hasSavedCredentials());
        QCOMPARE(await(getSavedCredentials()).has_value(), false);
        QCOMPARE(await(getToken()), std::nullopt);
    }

    void wipeRemovesInOrderAndSignsOut()
    {
        fillEverything();
        ProviderContainer container;
        container.setState(authProvider, true);
        // Starts at 4 so that the expected 5 proves an increment; a wipe that set a fixed value
        // would not pass.
        container.setState(accountStateRevisionProvider, 4);
        // What the secure store had been asked when the user name left the preferences.
        QStringList secureCallsAtName;
        // Filling the stores has already left calls in the list, so the position is kept and just
        // the later calls are compared.
        const qsizetype before = backend->calls.size();
        auto sub = env->prefs->changes().listen([&](const QString& key) {
            if (key == savedUsernameKey)
                secureCallsAtName = backend->calls.mid(before);
        });

        await(wipePanelCredentials(container));

        QCOMPARE(backend->calls.mid(before),
                 (QStringList{"remove auth_token", "remove saved_password", "remove token"}));
        // Places the user name in the order: when it left the preferences, one secure removal had
        // been asked. The whole order is therefore auth_token, user name, saved_password, token.
        QCOMPARE(secureCallsAtName, QStringList{"remove auth_token"});
        QVERIFY(backend->values.isEmpty());
        QVERIFY(!env->prefs->containsKey(savedUsernameKey));
        // The wipe keeps the Remember Me choice and preferences that do not belong to the account.
        QCOMPARE(env->prefs->getBool(isRememberMeKey), std::optional(true));
        QCOMPARE(env->prefs->getString(QStringLiteral("other")), std::optional(QStringLiteral("kept")));
        QCOMPARE(container.read(authProvider), false);
        QCOMPARE(container.read(accountStateRevisionProvider), 5);
    }

    void failedWipeStopsAndStillSignsOut()
    {
        fillEverything();
        ProviderContainer container;
        container.setState(authProvider, true);
        backend->failWrites = true;
        QVERIFY_THROWS_EXCEPTION(CredentialStoreError, await(wipePanelCredentials(container)));
        // The first step failed: the later ones did not run.
        QCOMPARE(env->prefs->getString(savedUsernameKey), std::optional(QStringLiteral("me@example.com")));
        // The backend notes a removal even when it refuses it, so one entry means that the wipe
        // stopped after its first attempt. The filter leaves out the calls made while filling the
        // stores.
        QCOMPARE(backend->calls.filter(QStringLiteral("remove")), QStringList{"remove auth_token"});
        QCOMPARE(container.read(authProvider), false);
        // The revision starts at 0 here and must still rise, so that listeners learn of the
        // sign-out although the wipe threw.
        QCOMPARE(container.read(accountStateRevisionProvider), 1);
    }

    void wipeInTheMountedContainer()
    {
        ProviderContainer container;
        container.setState(authProvider, true);
        ProviderScope::setContainer(&container);
        await(storeToken(QStringLiteral("t")));
        await(wipePanelCredentials());
        // The scope holds a plain pointer to a local container, so it must be cleared before the
        // container is destroyed.
        ProviderScope::setContainer(nullptr);
        QCOMPARE(container.read(authProvider), false);
        QCOMPARE(container.read(accountStateRevisionProvider), 1);
        QCOMPARE(await(getToken()), std::nullopt);
    }

    void noValueInThePreferencesFileOrTheLog()
    {
        // Capturing starts before the first write, so storing and wiping are both covered.
        LogCapture log;
        fillEverything();
        ProviderContainer container;
        await(wipePanelCredentials(container));
        // The wipe removed the user name, so the stores are filled again; otherwise the file would
        // hold nothing to prove that it is the right one.
        fillEverything();
        QVERIFY(await(env->prefs->flush()));
        QFile file(env->prefs->path());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        QVERIFY(text.contains("me@example.com")); // the file was read
        const QString logText = log.lines().join(u'\n');
        for (const char* secret : {"auth-secret-1", "sub-secret-2", "pass-secret-3"}) {
            QVERIFY2(!text.contains(secret), secret);
            QVERIFY2(!logText.contains(QLatin1String(secret)), secret);
        }
    }

    void accountStateForQml()
    {
        ProviderContainer container;
        AccountState state(container);
        QSignalSpy signedIn(&state, &AccountState::signedInChanged);
        QSignalSpy revision(&state, &AccountState::revisionChanged);
        QCOMPARE(state.signedIn(), false);
        QCOMPARE(state.revision(), 0);
        container.setState(authProvider, true);
        // One change of each state must give one signal of each kind, so neither state may also
        // notify for the other.
        raiseAccountStateRevision(container);
        QCOMPARE(state.signedIn(), true);
        QCOMPARE(state.revision(), 1);
        QCOMPARE(signedIn.size(), 1);
        QCOMPARE(revision.size(), 1);
        await(wipePanelCredentials(container));
        QCOMPARE(state.signedIn(), false);
        QCOMPARE(state.revision(), 2);
        // Reads through the Qt property system, the way QML does, and not through the C++ getters.
        QCOMPARE(state.property("signedIn").toBool(), false);
        QCOMPARE(state.property("revision").toInt(), 2);
    }
};

// Runs the tests under a QCoreApplication, without a GUI. The moc include below is needed because
// the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(PanelCredentialsTest)
#include "panel_credentials_test.moc"
