// zindle-payment-web: the payment page's web view, started by the app with --socket <path> and ended with the
// page. Everything it sees goes to the app over that socket; see HelperWebView in the app.
#include "helper/helper_bridge.h"

#include <QCommandLineParser>
#include <QGuiApplication>
#include <QJsonObject>
#include <QLocalSocket>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QtWebEngineQuick/QtWebEngineQuick>

using namespace zindle::payment_web;

int main(int argc, char* argv[])
{
    QCoreApplication::setOrganizationName(QStringLiteral("Zindle"));
    QCoreApplication::setApplicationName(QStringLiteral("zindle-payment-web"));
    // Qt WebEngine has to be initialized before the application object exists, because it sets up
    // the shared OpenGL context.
    QtWebEngineQuick::initialize();
    QGuiApplication app(argc, argv);

    QCommandLineParser parser;
    const QCommandLineOption socketOption(QStringLiteral("socket"), QStringLiteral("The app's socket."),
                                          QStringLiteral("path"));
    parser.addOption(socketOption);
    parser.process(app);
    // Exit code 2 means the app could not be reached, for want of a path or of a connection; 3
    // below means the view failed to load.
    if (!parser.isSet(socketOption)) {
        qWarning("zindle-payment-web: started without --socket");
        return 2;
    }

    QLocalSocket socket;
    socket.connectToServer(parser.value(socketOption));
    // Blocks for at most five seconds; there is no event loop yet to wait in.
    if (!socket.waitForConnected(5000)) {
        qWarning("zindle-payment-web: no connection to the app: %s", qPrintable(socket.errorString()));
        return 2;
    }
    // Without the app there is no one to report to.
    QObject::connect(&socket, &QLocalSocket::disconnected, &app, &QCoreApplication::quit);

    // Declared before the engine, so that the QML objects that use the bridge and the handler are
    // destroyed first.
    HelperBridge bridge(&socket);
    PaymentSchemeHandler handler(&bridge);
    QObject::connect(&bridge, &HelperBridge::closeRequested, &app, &QCoreApplication::quit);

    QQmlApplicationEngine engine;
    // Initial properties must be set before load(), which creates the root object with them.
    engine.setInitialProperties({{QStringLiteral("bridge"), QVariant::fromValue<QObject*>(&bridge)},
                                 {QStringLiteral("schemeHandler"), QVariant::fromValue<QObject*>(&handler)}});
    engine.load(QUrl(QStringLiteral("qrc:/payment_web/PaymentWebWindow.qml")));
    auto* window = engine.rootObjects().isEmpty() ? nullptr
                                                  : qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    if (!window) {
        qWarning("zindle-payment-web: the view could not be made");
        return 3;
    }
    // The window is shown only once the app has answered. Without embedding it becomes an ordinary
    // top-level window with a size of its own.
    QObject::connect(&bridge, &HelperBridge::embedAnswered, window, [window](bool embedded) {
        if (!embedded) {
            window->setFlags(Qt::Window);
            window->resize(420, 680);
        }
        window->show();
    });
    // winId() creates the native window if needed, so the id exists while the window is still
    // hidden. JSON numbers are doubles, which hold integers exactly up to 2^53.
    bridge.send({{QStringLiteral("event"), QStringLiteral("window")},
                 {QStringLiteral("id"), static_cast<double>(window->winId())}});
    return app.exec();
}
