/*
 * Checks the connection's value types without a core or a container: how a core status becomes a
 * ConnectionStatus, how statuses and failures read as text, in the log and on screen, and when two
 * of them are equal. Most tests are pairs of a _data method that fills a table and a method that
 * runs once per row. Core texts keep the step in which they arose, and this step decides the title
 * the presenter shows. The last pair parses the capability line of a Linux process status.
 */
#include "core/model/error_presenter.h"
#include "core/model/failure.h"
#include "features/connection/data/connection_platform_source.h"
#include "features/connection/model/connection_failure.h"
#include "features/connection/model/connection_status.h"

#include <QTest>
#include <stdexcept>
#include <tuple>

using namespace zindle;

// Test tables store their cells by meta type. The macro specialises a template at global scope, so
// it stands outside the namespaces and uses the full names.
Q_DECLARE_METATYPE(zindle::ConnectionStatus)
Q_DECLARE_METATYPE(zindle::ConnectionFailure)
Q_DECLARE_METATYPE(zindle::SingboxStatus)

namespace {

// Builds the failure for a plain text from the core. The step defaults to start, so a row that
// leaves it out expects the start title from the presenter.
ConnectionFailure coreText(const QString& text, CoreStep step = CoreStep::start)
{
    return ConnectionFailure(UnexpectedConnectionFailure::fromCoreText(text, step));
}

// Goes through fromEvent with raw strings, unlike the rows that pass a SingboxAlert, so the
// reading of the alert's name is tested as well.
SingboxStatus stoppedEvent(const char* alert, const char* message)
{
    return SingboxStatus::fromEvent({{"status", "Stopped"}, {"alert", alert}, {"message", message}});
}

} // namespace

class ConnectionModelTest : public QObject
{
    Q_OBJECT

private slots:
    // Each row holds a core status and the status expected from it. For a stop, the alert chooses
    // the kind of failure and the message becomes its text.
    void mapsTheCoreStatus_data()
    {
        QTest::addColumn<SingboxStatus>("core");
        QTest::addColumn<ConnectionStatus>("expected");
        QTest::newRow("starting") << SingboxStatus::starting() << ConnectionStatus::connecting();
        QTest::newRow("started") << SingboxStatus::started() << ConnectionStatus::connected();
        QTest::newRow("stopping") << SingboxStatus::stopping() << ConnectionStatus::disconnecting();
        QTest::newRow("stopped") << SingboxStatus::stopped() << ConnectionStatus::disconnected();
        // Without an alert a stop is an ordinary one: the message is dropped and no failure
        // appears.
        QTest::newRow("stopped, message without alert")
            << SingboxStatus::stopped(std::nullopt, QStringLiteral("bye"))
            << ConnectionStatus::disconnected();
        QTest::newRow("emptyConfiguration")
            << SingboxStatus::stopped(SingboxAlert::emptyConfiguration, QStringLiteral("empty"))
            << ConnectionStatus::disconnected(ConnectionFailure(InvalidConfig(QStringLiteral("empty"))));
        QTest::newRow("requestNotificationPermission")
            << SingboxStatus::stopped(SingboxAlert::requestNotificationPermission, QStringLiteral("n"))
            << ConnectionStatus::disconnected(
                   ConnectionFailure(MissingNotificationPermission(QStringLiteral("n"))));
        QTest::newRow("requestVPNPermission")
            << SingboxStatus::stopped(SingboxAlert::requestVPNPermission, QStringLiteral("allow it"))
            << ConnectionStatus::disconnected(
                   ConnectionFailure(MissingVpnPermission(QStringLiteral("allow it"))));
        // These alerts share one kind of failure and differ in the step: createService gives
        // create, the other two give start. The explicit std::tuple turns names of different
        // lengths into the same const char pointer, which gives the list a single element type.
        for (const auto& [alert, name, step] :
             {std::tuple{SingboxAlert::startCommandServer, "startCommandServer", CoreStep::start},
              std::tuple{SingboxAlert::createService, "createService", CoreStep::create},
              std::tuple{SingboxAlert::startService, "startService", CoreStep::start}})
            QTest::newRow(name) << SingboxStatus::stopped(alert, QStringLiteral("port taken"))
                                << ConnectionStatus::disconnected(
                                       coreText(QStringLiteral("port taken"), step));
        // An unknown alert must not turn the stop into a failure, nor break the reading; its
        // message is lost with it.
        QTest::newRow("an alert the app does not know")
            << stoppedEvent("requestBluetooth", "later") << ConnectionStatus::disconnected();
        // The event spells the alert with a capital R while the enumerator begins with a small
        // one, and still the two must meet.
        QTest::newRow("a known alert as the core writes it")
            << stoppedEvent("RequestVPNPermission", "allow it")
            << ConnectionStatus::disconnected(
                   ConnectionFailure(MissingVpnPermission(QStringLiteral("allow it"))));
    }
    void mapsTheCoreStatus()
    {
        QFETCH(SingboxStatus, core);
        QFETCH(ConnectionStatus, expected);
        // The texts are compared first because QCOMPARE prints both strings on a mismatch, while
        // the equality check below can only say that it failed. That check still finds differences
        // the text does not show, such as the step of a core text.
        QCOMPARE(ConnectionStatus::fromCore(core).toString(), expected.toString());
        QVERIFY(ConnectionStatus::fromCore(core) == expected);
    }

    // Two forms per status: toString names the type and its fields, format is the short one for
    // the log. With a failure, format gives CONNECTION FAILURE and the failure's text instead of
    // DISCONNECTED.
    void textAndLogForms_data()
    {
        QTest::addColumn<ConnectionStatus>("status");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("log");
        QTest::newRow("disconnected")
            << ConnectionStatus::disconnected() << "ConnectionStatus.disconnected(connectionFailure: null)"
            << "DISCONNECTED";
        QTest::newRow("connecting") << ConnectionStatus::connecting() << "ConnectionStatus.connecting()"
                                    << "CONNECTING";
        QTest::newRow("connected") << ConnectionStatus::connected() << "ConnectionStatus.connected()"
                                   << "CONNECTED";
        QTest::newRow("disconnecting")
            << ConnectionStatus::disconnecting() << "ConnectionStatus.disconnecting()"
            << "DISCONNECTING";
        QTest::newRow("vpn permission")
            << ConnectionStatus::disconnected(
                   ConnectionFailure(MissingVpnPermission(QStringLiteral("allow"))))
            << "ConnectionStatus.disconnected(connectionFailure: "
               "ConnectionFailure.missingVpnPermission(message: allow))"
            << "CONNECTION FAILURE: ConnectionFailure.missingVpnPermission(message: allow)";
        // A missing message is written as null, so it can be told from a text. A missing privilege
        // has no message field at all and prints empty parentheses.
        QTest::newRow("notification permission, no message")
            << ConnectionStatus::disconnected(ConnectionFailure(MissingNotificationPermission()))
            << "ConnectionStatus.disconnected(connectionFailure: "
               "ConnectionFailure.missingNotificationPermission(message: null))"
            << "CONNECTION FAILURE: ConnectionFailure.missingNotificationPermission(message: null)";
        QTest::newRow("privilege") << ConnectionStatus::disconnected(ConnectionFailure(MissingPrivilege()))
                                   << "ConnectionStatus.disconnected(connectionFailure: "
                                      "ConnectionFailure.missingPrivilege())"
                                   << "CONNECTION FAILURE: ConnectionFailure.missingPrivilege()";
        QTest::newRow("options, no message")
            << ConnectionStatus::disconnected(ConnectionFailure(InvalidConfigOption()))
            << "ConnectionStatus.disconnected(connectionFailure: "
               "ConnectionFailure.invalidConfigOption(message: null))"
            << "CONNECTION FAILURE: ConnectionFailure.invalidConfigOption(message: null)";
        QTest::newRow("config") << ConnectionStatus::disconnected(ConnectionFailure(InvalidConfig("bad")))
                                << "ConnectionStatus.disconnected(connectionFailure: "
                                   "ConnectionFailure.invalidConfig(message: bad))"
                                << "CONNECTION FAILURE: ConnectionFailure.invalidConfig(message: bad)";
        // The step is not part of the text: a start and a create failure with the message boom
        // read the same here, and only equality and the presenter tell them apart.
        QTest::newRow("core text") << ConnectionStatus::disconnected(coreText(QStringLiteral("boom")))
                                   << "ConnectionStatus.disconnected(connectionFailure: "
                                      "ConnectionFailure.unexpected(error: boom, stackTrace: null))"
                                   << "CONNECTION FAILURE: ConnectionFailure.unexpected(error: boom, "
                                      "stackTrace: null)";
        QTest::newRow("unexpected, nothing known")
            << ConnectionStatus::disconnected(ConnectionFailure::unexpected())
            << "ConnectionStatus.disconnected(connectionFailure: "
               "ConnectionFailure.unexpected(error: null, stackTrace: null))"
            << "CONNECTION FAILURE: ConnectionFailure.unexpected(error: null, stackTrace: null)";
    }
    void textAndLogForms()
    {
        QFETCH(ConnectionStatus, status);
        QFETCH(QString, text);
        QFETCH(QString, log);
        QCOMPARE(status.toString(), text);
        QCOMPARE(status.format(), log);
    }

    void presentsTheStatus_data()
    {
        QTest::addColumn<ConnectionStatus>("status");
        QTest::addColumn<QString>("label");
        QTest::newRow("disconnected") << ConnectionStatus::disconnected() << "Tap To Connect";
        // The button's label ignores the failure, since the next tap connects in either case; the
        // failure is shown elsewhere.
        QTest::newRow("disconnected with a failure")
            << ConnectionStatus::disconnected(ConnectionFailure(MissingPrivilege())) << "Tap To Connect";
        QTest::newRow("connecting") << ConnectionStatus::connecting() << "Connecting";
        QTest::newRow("connected") << ConnectionStatus::connected() << "Connected";
        QTest::newRow("disconnecting") << ConnectionStatus::disconnecting() << "Disconnecting";
    }
    void presentsTheStatus()
    {
        QFETCH(ConnectionStatus, status);
        QFETCH(QString, label);
        QCOMPARE(status.present(), label);
    }

    // What a screen shows: the presenter's pair, from the failure and from the error state's error.
    void presentsTheFailure_data()
    {
        QTest::addColumn<ConnectionFailure>("failure");
        // ownType is the title the failure gives itself, type the one the presenter puts on
        // screen. They part for unexpected failures that carry an error, where the presenter knows
        // a more exact title.
        QTest::addColumn<QString>("ownType");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("message");
        // A marker for no message, because the column holds plain strings; the test method turns
        // it into nullopt before comparing.
        const QString none = QStringLiteral("<none>");
        // The failure's own form stays as documented; the presenter shows the core's reason under the title
        // of the step that failed.
        QTest::newRow("core text on start")
            << coreText(QStringLiteral("mixed port 2080 is already in use")) << "Unexpected Failure"
            << "Service Startup Error"
            << "mixed port 2080 is already in use";
        QTest::newRow("core text on set-up")
            << coreText(QStringLiteral("no working folder"), CoreStep::create) << "Unexpected Failure"
            << "Service Creation Error"
            << "no working folder";
        // Stop has no title of its own among these rows: it gets the general service title, while
        // start and create are named.
        QTest::newRow("core text on stop")
            << coreText(QStringLiteral("stuck"), CoreStep::stop) << "Unexpected Failure"
            << "Unexpected Service Error"
            << "stuck";
        // Follows the whole way from the core's stop to the screen. The failure is dereferenced
        // while the temporary status still lives, and the row stores its own copy.
        QTest::newRow("core stop with alert startService")
            << *ConnectionStatus::fromCore(SingboxStatus::stopped(SingboxAlert::startService,
                                                                  QStringLiteral("bind: address in use")))
                    .failure()
            << "Unexpected Failure"
            << "Service Startup Error"
            << "bind: address in use";
        QTest::newRow("core stop with alert createService")
            << *ConnectionStatus::fromCore(
                    SingboxStatus::stopped(SingboxAlert::createService, QStringLiteral("bad inbound")))
                    .failure()
            << "Unexpected Failure"
            << "Service Creation Error"
            << "bad inbound";
        // An exception caught on the way shows its what() text, here lost, under the general error
        // title and not under a service title.
        QTest::newRow("an error raised on the way") << ConnectionFailure::unexpected(
            ErrorInfo{std::make_exception_ptr(std::runtime_error("lost")), std::nullopt})
                                                    << "Unexpected Failure"
                                                    << "Unexpected Error"
                                                    << "lost";
        // With no error inside, nothing is left to refine, so the presenter falls back to the
        // failure's own title and shows no message.
        QTest::newRow("unexpected without an error")
            << ConnectionFailure::unexpected() << "Unexpected Failure"
            << "Unexpected Failure" << none;
        QTest::newRow("vpn permission")
            << ConnectionFailure(MissingVpnPermission(QStringLiteral("allow"))) << "Missing VPN Permission"
            << "Missing VPN Permission"
            << "allow";
        QTest::newRow("notification permission")
            << ConnectionFailure(MissingNotificationPermission()) << "Missing Notification Permission"
            << "Missing Notification Permission" << none;
        QTest::newRow("options") << ConnectionFailure(InvalidConfigOption(QStringLiteral("bad port")))
                                 << "Invalid Configuration Options"
                                 << "Invalid Configuration Options"
                                 << "bad port";
        QTest::newRow("config") << ConnectionFailure(InvalidConfig()) << "Invalid Configuration"
                                << "Invalid Configuration" << none;
        // This failure has no message field, yet the presenter supplies one: the text is fixed and
        // tells the user what to do. A change of its wording has to be made here too.
        QTest::newRow("privilege, the Linux explanation")
            << ConnectionFailure(MissingPrivilege()) << "Missing Privilege"
            << "Missing Privilege"
            << "VPN Mode needs network administration rights (CAP_NET_ADMIN) for the proxy core. Don't run "
               "Zindle as root: have an administrator grant that capability (setcap) or install a privileged "
               "helper, or switch to System Proxy in Settings.";
    }
    void presentsTheFailure()
    {
        QFETCH(ConnectionFailure, failure);
        QFETCH(QString, ownType);
        QFETCH(QString, type);
        QFETCH(QString, message);
        QCOMPARE(failure.present().type, ownType);
        // Both branches become an optional, so a row without a message expects nullopt and not a
        // string that happens to be short.
        const std::optional<QString> expected
            = message == QStringLiteral("<none>") ? std::nullopt : std::optional(message);
        // The second form wraps the failure in an exception pointer, as an error state carries it.
        // The presenter has to find the failure inside again, or a screen would show a general
        // error.
        for (const PresentedError& pair : {ErrorPresenter::errorToPair(failure),
                                           ErrorPresenter::errorToPair(std::make_exception_ptr(failure))}) {
            QCOMPARE(pair.type, type);
            QCOMPARE(pair.message, expected);
        }
    }

    void comparesByValue()
    {
        QVERIFY(ConnectionFailure(InvalidConfig(QStringLiteral("a")))
                == ConnectionFailure(InvalidConfig(QStringLiteral("a"))));
        QVERIFY(ConnectionFailure(InvalidConfig(QStringLiteral("a")))
                != ConnectionFailure(InvalidConfig(QStringLiteral("b"))));
        // A failure without a message is not equal to one that has been given a message.
        QVERIFY(ConnectionFailure(InvalidConfig()) != ConnectionFailure(InvalidConfig(QStringLiteral(""))));
        // The kind counts before the text: two failures of different kinds differ although both
        // say a.
        QVERIFY(ConnectionFailure(InvalidConfig(QStringLiteral("a")))
                != ConnectionFailure(InvalidConfigOption(QStringLiteral("a"))));
        QVERIFY(coreText(QStringLiteral("x")) == coreText(QStringLiteral("x")));
        QVERIFY(coreText(QStringLiteral("x")) != coreText(QStringLiteral("y")));
        // The same text from another step is another failure, because the presenter shows it under
        // another title.
        QVERIFY(coreText(QStringLiteral("x")) != coreText(QStringLiteral("x"), CoreStep::create));
        QVERIFY(ConnectionFailure(MissingPrivilege()) == ConnectionFailure(MissingPrivilege()));
        // A clean disconnect and one with a failure must differ, otherwise a listener that
        // compares states could miss the failure.
        QVERIFY(ConnectionStatus::disconnected()
                != ConnectionStatus::disconnected(ConnectionFailure(MissingPrivilege())));
        QVERIFY(ConnectionStatus::disconnected(ConnectionFailure(MissingPrivilege()))
                == ConnectionStatus::disconnected(ConnectionFailure(MissingPrivilege())));
        QVERIFY(ConnectionStatus::connecting() != ConnectionStatus::connected());
    }

    void readsTheEffectiveCapabilities_data()
    {
        // The rows imitate lines of a process status file. readable says whether a CapEff value
        // could be parsed, netAdmin whether its network administration bit is set.
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<bool>("netAdmin");
        QTest::newRow("none") << QByteArray(
            "Name:\tzindle\nCapInh:\t0000000000000000\nCapEff:\t0000000000000000\n")
                              << true << false;
        // Hexadecimal 1000 is bit 12 alone, the number of CAP_NET_ADMIN on Linux: shifted right by
        // 12 it leaves 1.
        QTest::newRow("net admin granted")
            << QByteArray("CapPrm:\t0000000000001000\nCapEff:\t0000000000001000\n") << true << true;
        // The digits 1ffffffffff set bits 0 to 40, so bit 12 is among them; the parser must also
        // cope with more than 32 bits.
        QTest::newRow("root's full set") << QByteArray("CapEff:\t000001ffffffffff\n") << true << true;
        // A permitted capability does not help until it is effective, so the CapPrm line must not
        // be taken for CapEff.
        QTest::newRow("only permitted, not effective")
            << QByteArray("CapPrm:\t0000000000001000\nCapEff:\t0000000000000000\n") << true << false;
        QTest::newRow("no line") << QByteArray("Name:\tzindle\n") << false << false;
        // An unreadable value gives nullopt like a missing line and not zero, which would mean
        // that the process is known to have no capabilities.
        QTest::newRow("garbage") << QByteArray("CapEff:\tzz\n") << false << false;
    }
    void readsTheEffectiveCapabilities()
    {
        QFETCH(QByteArray, status);
        QFETCH(bool, readable);
        QFETCH(bool, netAdmin);
        const std::optional<quint64> caps = ConnectionPlatformSourceImpl::effectiveCapabilities(status);
        QCOMPARE(caps.has_value(), readable);
        // In the unreadable rows there is no bit to test, so their netAdmin column is a filler
        // that is not checked.
        if (caps)
            QCOMPARE(bool((*caps >> ConnectionPlatformSourceImpl::capNetAdmin) & 1U), netAdmin);
    }
};

QTEST_GUILESS_MAIN(ConnectionModelTest)
#include "connection_model_test.moc"
