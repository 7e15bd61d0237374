// The demo panel for trying Zindle without a server of one's own: it prints the account and addresses,
// then serves until it is stopped.
#include "demo_panel.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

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
    parser.addOption(portOption);
    parser.addOption(passwordOption);
    parser.process(app);

    QTextStream out(stdout);
    QTextStream err(stderr);
    bool portOk = false;
    const uint port = parser.value(portOption).toUInt(&portOk);
    if (!portOk || port > 65535) {
        err << "zindle-demo-panel: --port takes a number from 0 to 65535\n";
        return 2;
    }

    zindle::demo::DemoPanel demo(parser.value(passwordOption));
    QString error;
    if (!demo.start(quint16(port), &error)) {
        err << "zindle-demo-panel: " << error << '\n';
        return 1;
    }
    QObject::connect(
        &demo.socks(), &zindle::demo::Socks5Server::connectRequested, &app,
        [](const QString& target) { QTextStream(stdout) << "SOCKS5 CONNECT " << target << Qt::endl; });

    out << "Zindle demo panel: " << demo.baseUrl() << '\n'
        << "E-mail: " << demo.email() << '\n'
        << "Password: " << demo.password() << '\n'
        << "Subscription: " << demo.subscriptionUrl() << '\n'
        << "SOCKS5 server of the \"Local SOCKS\" node: 127.0.0.1:" << demo.socksPort() << '\n'
        << "Serving until stopped (Ctrl+C)." << Qt::endl;

    // SIGINT and SIGTERM end it as they are: it holds nothing that needs a tidy end.
    return app.exec();
}
