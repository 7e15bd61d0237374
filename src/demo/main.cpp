// The demo panel for trying Zindle without a server of one's own: it prints the account and addresses,
// then serves until it is stopped.
#include "demo_panel.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>
#include <optional>

namespace {

// The port, password and method of an ss-server configuration file (its JSON form).
std::optional<zindle::demo::DemoPanel::ShadowsocksServer> readShadowsocksConfig(const QString& path,
                                                                                QString* error)
{
    // error must not be null; it is set whenever nothing is returned.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    // Text that is not a JSON object yields an empty object here, so it ends in the same message
    // as missing fields.
    const QJsonObject config = QJsonDocument::fromJson(file.readAll()).object();
    // Kept as int until the range check: as a quint16, 70000 would wrap to 4464 and pass. A
    // missing or non-numeric port reads as 0, which the check turns down.
    const int port = config.value(QStringLiteral("server_port")).toInt();
    zindle::demo::DemoPanel::ShadowsocksServer server{quint16(port),
                                                      config.value(QStringLiteral("password")).toString(),
                                                      config.value(QStringLiteral("method")).toString()};
    if (port < 1 || port > 65535 || server.password.isEmpty() || server.method.isEmpty()) {
        *error = QStringLiteral("%1 lacks server_port, password or method").arg(path);
        return std::nullopt;
    }
    return server;
}

} // namespace

// Returns 2 for a bad option value or configuration file and 1 when the panel cannot start.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zindle-demo-panel"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("A demo account panel for Zindle on 127.0.0.1."));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"),
                                        QStringLiteral("Panel port on 127.0.0.1 (default 0: a free one)."),
                                        QStringLiteral("port"), QStringLiteral("0"));
    const QCommandLineOption passwordOption(
        QStringLiteral("password"), QStringLiteral("The demo account's password (default: a random one)."),
        QStringLiteral("password"));
    const QCommandLineOption shadowsocksOption(
        QStringLiteral("shadowsocks-config"),
        QStringLiteral("The ss-server configuration file of the server behind the \"Shadowsocks\" node."),
        QStringLiteral("file"));
    const QCommandLineOption noticesOption(
        QStringLiteral("notices"), QStringLiteral("How many of the demo's notices it publishes (default 2)."),
        QStringLiteral("count"), QStringLiteral("2"));
    parser.addOption(portOption);
    parser.addOption(passwordOption);
    parser.addOption(shadowsocksOption);
    parser.addOption(noticesOption);
    // Prints and exits by itself for --help or an unknown option, so the code below sees only
    // options that parsed.
    parser.process(app);

    QTextStream out(stdout);
    QTextStream err(stderr);
    bool portOk = false;
    // The flag tells a real 0, which asks for a free port, from text that is no number. The upper
    // limit keeps the later cast to quint16 exact.
    const uint port = parser.value(portOption).toUInt(&portOk);
    if (!portOk || port > 65535) {
        err << "zindle-demo-panel: --port takes a number from 0 to 65535\n";
        return 2;
    }

    bool noticesOk = false;
    // The limit is the number of notices fillAccount creates; raise both together.
    const uint notices = parser.value(noticesOption).toUInt(&noticesOk);
    if (!noticesOk || notices > 2) {
        err << "zindle-demo-panel: --notices takes 0, 1 or 2\n";
        return 2;
    }

    // Without the option the value is empty, which makes the constructor generate a password.
    zindle::demo::DemoPanel demo(parser.value(passwordOption));
    QString error;
    // Leaving the option out keeps the default server, while naming an unusable file ends the run
    // before start is called.
    if (parser.isSet(shadowsocksOption)) {
        const auto server = readShadowsocksConfig(parser.value(shadowsocksOption), &error);
        if (!server) {
            err << "zindle-demo-panel: " << error << '\n';
            return 2;
        }
        demo.setShadowsocksServer(*server);
    }
    if (!demo.start(quint16(port), &error)) {
        err << "zindle-demo-panel: " << error << '\n';
        return 1;
    }
    // Has to follow start, which assigns the full list and would undo an earlier cut. Entries go
    // from the end, so 1 keeps the welcome notice and 0 leaves none.
    for (auto& published = demo.panel().notices; published.size() > notices;)
        published.erase(published.size() - 1);
    // Connecting after start misses nothing, since sockets are served only once exec runs the
    // event loop. Each line is flushed by Qt::endl, so it shows up as the connection is made.
    QObject::connect(
        &demo.socks(), &zindle::demo::Socks5Server::connectRequested, &app,
        [](const QString& target) { QTextStream(stdout) << "SOCKS5 CONNECT " << target << Qt::endl; });

    // The final Qt::endl flushes the stream; otherwise the text could sit in its buffer for as
    // long as exec runs.
    out << "Zindle demo panel: " << demo.baseUrl() << '\n'
        << "E-mail: " << demo.email() << '\n'
        << "Password: " << demo.password() << '\n'
        << "Subscription: " << demo.subscriptionUrl() << '\n'
        << "SOCKS5 server of the \"Local SOCKS\" node: 127.0.0.1:" << demo.socksPort() << '\n'
        << "Shadowsocks server of the \"Shadowsocks\" node: 127.0.0.1:" << demo.shadowsocksServer().port
        << " (" << demo.shadowsocksServer().method << ")\n"
        << "Serving until stopped (Ctrl+C)." << Qt::endl;

    // SIGINT and SIGTERM end it as they are: it holds nothing that needs a tidy end.
    return app.exec();
}
