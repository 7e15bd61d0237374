/*
 * Runs the payment page in a separate helper process and talks to it over a local socket, one JSON
 * object per line. start() prepares a private folder, the socket and a time limit before it
 * launches the helper, and messages sent before the helper connects wait in m_queue. The helper's
 * events go to the object given to start(), and under X11 its window is laid over the page's area.
 * Both fail() and close() end in endProcess(), which sets m_closed; send() and the failure paths
 * then do nothing until the next start().
 */
#include "features/panel/views/payment_web/helper_web_view.h"

#include "core/logger/url_for_log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>
#include <unistd.h>

namespace zindle {

namespace {

PaymentWebViewFactory& factorySlot()
{
    static PaymentWebViewFactory factory;
    return factory;
}

} // namespace

// An installed factory takes precedence over the helper process; setting an empty factory brings
// the helper back.
std::unique_ptr<PaymentWebView> makePaymentWebView()
{
    if (factorySlot())
        return factorySlot()();
    return std::make_unique<HelperWebView>();
}

void setPaymentWebViewFactory(PaymentWebViewFactory factory)
{
    factorySlot() = std::move(factory);
}

HelperWebView::HelperWebView(QString program, QObject* parent)
    : QObject(parent)
    , m_program(program.isEmpty() ? defaultProgram() : std::move(program))
{ }

HelperWebView::~HelperWebView()
{
    close();
}

QString HelperWebView::defaultProgram()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("zindle-payment-web"));
}

bool HelperWebView::helperAvailable()
{
    const QFileInfo program(defaultProgram());
    return program.isFile() && program.isExecutable();
}

// Chromium, the engine inside Qt WebEngine, refuses to run as root with its sandbox on, so the
// variable is set for user id 0 alone. The environment is taken by value, so the caller's copy
// stays as it was.
QProcessEnvironment HelperWebView::helperEnvironment(QProcessEnvironment base, uid_t effectiveUser)
{
    if (effectiveUser == 0)
        base.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
    return base;
}

qint64 HelperWebView::helperPid() const
{
    return m_process ? m_process->processId() : 0;
}

void HelperWebView::start(PaymentWebViewEvents* events)
{
    // Retry after a failure starts a new helper: nothing of the earlier one is kept.
    endProcess();
    if (m_server)
        m_server->deleteLater();
    if (m_connectTimer)
        m_connectTimer->deleteLater();
    m_closed = false;
    m_embedAnswered = false;
    m_windowId = 0;
    m_queue.clear();
    // A fresh reader drops any half-received line of an earlier helper, which would otherwise run
    // into the first line of the new one.
    m_lines = payment_web::JsonLines(payment_web::maxMessageBytes);
    m_events = events;
    m_folder = std::make_unique<QTemporaryDir>(QDir::temp().filePath(QStringLiteral("zindle-pay-XXXXXX")));
    if (!m_folder->isValid()) {
        fail(QStringLiteral("no private folder for the payment view: ") + m_folder->errorString());
        return;
    }
    // The socket lies in this folder, so keeping the folder to its owner also keeps other ordinary
    // users from reaching the socket by its path.
    QFile::setPermissions(m_folder->path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    m_server->setMaxPendingConnections(1);
    const QString socketPath = m_folder->filePath(QStringLiteral("view"));
    if (!m_server->listen(socketPath)) {
        fail(QStringLiteral("the payment view's socket: ") + m_server->errorString());
        return;
    }
    // The server listens and this signal is connected before the process starts, so a helper that
    // connects at once is not missed.
    connect(m_server, &QLocalServer::newConnection, this, &HelperWebView::onConnection);

    m_process = new QProcess();
    QProcess* process = m_process;
    process->setProgram(m_program);
    process->setArguments({QStringLiteral("--socket"), socketPath});
    process->setProcessEnvironment(helperEnvironment(QProcessEnvironment::systemEnvironment(), geteuid()));
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->setStandardInputFile(QProcess::nullDevice());
    // The process outlives this view for its grace period; the app's quit ends it at the latest.
    connect(process, &QProcess::finished, process, &QObject::deleteLater);
    if (auto* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, process, [process] {
            process->kill();
            process->waitForFinished(1000);
        });
    connect(process, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
        onFinished(code, status == QProcess::CrashExit);
    });
    // QProcess does not emit finished when the program could not be started, so that case needs
    // its own path to fail(). Other process errors are left to the finished and disconnected
    // signals and the timer.
    connect(process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            fail(QStringLiteral("the payment view did not start: ")
                 + (m_process ? m_process->errorString() : QString()));
    });
    m_connectTimer = new QTimer(this);
    m_connectTimer->setSingleShot(true);
    connect(m_connectTimer, &QTimer::timeout, this,
            [this] { fail(QStringLiteral("the payment view did not answer")); });
    m_connectTimer->start(connectLimit);
    logger().info(QStringLiteral("starting the payment view [%1]").arg(m_program));
    process->start();
}

void HelperWebView::onConnection()
{
    QLocalSocket* socket = m_server ? m_server->nextPendingConnection() : nullptr;
    if (!socket)
        return;
    if (m_socket || m_closed) {
        // One peer only: the helper this view started.
        socket->abort();
        socket->deleteLater();
        return;
    }
    m_socket = socket;
    // Ends listening once the helper is connected; the accepted socket stays open.
    m_server->close();
    if (m_connectTimer)
        m_connectTimer->stop();
    connect(socket, &QLocalSocket::readyRead, this, &HelperWebView::onReadable);
    connect(socket, &QLocalSocket::disconnected, this, [this] {
        if (!m_closed)
            fail(QStringLiteral("the payment view closed its connection"));
    });
    // Sends what was queued before the connection, in the order of the calls, and leaves the queue
    // empty; from here on send() writes straight to the socket.
    for (const QByteArray& line : std::exchange(m_queue, {}))
        socket->write(line);
}

void HelperWebView::send(const QJsonObject& message)
{
    if (m_closed)
        return;
    const QByteArray line = payment_web::toLine(message);
    if (m_socket)
        m_socket->write(line);
    else
        m_queue << line;
}

// One read may bring several lines or part of one, so the bytes go through m_lines and complete
// messages are taken out until none is left. The loop tests m_closed each time because handling a
// message can close the view.
void HelperWebView::onReadable()
{
    if (!m_socket)
        return;
    m_lines.append(m_socket->readAll());
    const int droppedBefore = m_lines.dropped();
    while (!m_closed) {
        const std::optional<QJsonObject> message = m_lines.next();
        if (!message)
            break;
        onMessage(*message);
    }
    if (m_lines.dropped() != droppedBefore)
        logger().debug(QStringLiteral("payment view: dropped a garbled or over-long line"));
}

void HelperWebView::onMessage(const QJsonObject& message)
{
    const QString event = message.value(u"event").toString();
    const QString url = message.value(u"url").toString();
    if (!m_events)
        return;
    if (event == u"window") {
        // JSON numbers arrive as doubles, which hold whole numbers exactly up to 2^53; an X11
        // window id has at most 32 bits and fits.
        m_windowId = static_cast<qulonglong>(message.value(u"id").toDouble());
        tryEmbed();
    } else if (event == u"navigation") {
        m_events->onNavigationRequest(url);
    } else if (event == u"started") {
        m_events->onPageStarted(url);
    } else if (event == u"finished") {
        m_events->onPageFinished(url);
    } else if (event == u"error") {
        m_events->onResourceError(message.value(u"code").toInt(), message.value(u"description").toString());
    } else if (event == u"message") {
        m_events->onChannelMessage(message.value(u"text").toString());
    } else {
        logger().debug(QStringLiteral("payment view: unknown event [%1]").arg(event.left(40)));
    }
}

void HelperWebView::load(const QUrl& url)
{
    send({{QStringLiteral("op"), QStringLiteral("load")}, {QStringLiteral("url"), url.toString()}});
}

void HelperWebView::runScript(const QString& script)
{
    send({{QStringLiteral("op"), QStringLiteral("run")}, {QStringLiteral("script"), script}});
}

void HelperWebView::blockNavigation()
{
    send({{QStringLiteral("op"), QStringLiteral("block")}});
}

void HelperWebView::setArea(QQuickItem* area)
{
    m_area = area;
    tryEmbed();
}

void HelperWebView::setShowing(bool showing)
{
    m_showing = showing;
    followArea();
}

// Runs when the window id arrives and when the area is set, in either order, and answers the
// helper once per start. Under X11 it waits for both. On other platforms the window id is enough,
// and the answer is that the window was not embedded.
void HelperWebView::tryEmbed()
{
    if (m_embedAnswered || m_windowId == 0 || m_closed)
        return;
    const bool x11 = QGuiApplication::platformName() == u"xcb";
    if (x11 && !m_area)
        return; // the page has not laid out its area yet
    QQuickWindow* window = m_area ? m_area->window() : nullptr;
    if (x11 && window) {
        m_foreign = QWindow::fromWinId(static_cast<WId>(m_windowId));
        if (m_foreign) {
            m_foreign->setParent(window);
            m_foreign->setFlag(Qt::FramelessWindowHint);
            // The area can move without a change of its own size, for example when a parent
            // scrolls, so its position is checked again with each frame.
            connect(window, &QQuickWindow::afterAnimating, this, &HelperWebView::followArea);
            connect(m_area, &QQuickItem::widthChanged, this, &HelperWebView::followArea);
            connect(m_area, &QQuickItem::heightChanged, this, &HelperWebView::followArea);
            connect(m_area, &QQuickItem::visibleChanged, this, &HelperWebView::followArea);
        }
    }
    m_embedAnswered = true;
    const bool embedded = m_foreign != nullptr;
    logger().debug([&] { return QStringLiteral("payment view embedded [%1]").arg(embedded); });
    // Sent for a failed embedding too, so the helper learns either way whether its window was
    // taken over.
    send({{QStringLiteral("op"), QStringLiteral("embedded")}, {QStringLiteral("ok"), embedded}});
    followArea();
}

void HelperWebView::followArea()
{
    if (!m_foreign)
        return;
    if (!m_area || !m_area->window()) {
        m_foreign->hide();
        return;
    }
    // Scene coordinates are those of the window that the foreign window is a child of. Rounding
    // goes outwards so that the area is fully covered: a left edge at 10.4 and a right edge at
    // 110.6 give 10 to 111, a width of 101.
    const QRect rect
        = m_area->mapRectToScene(QRectF(0, 0, m_area->width(), m_area->height())).toAlignedRect();
    // With a call for each frame, geometry and visibility are touched only when they differ.
    if (m_foreign->geometry() != rect)
        m_foreign->setGeometry(rect);
    const bool visible = m_showing && m_area->isVisible() && rect.width() > 0 && rect.height() > 0;
    if (m_foreign->isVisible() != visible)
        m_foreign->setVisible(visible);
}

void HelperWebView::onFinished(int exitCode, bool crashed)
{
    if (m_closed)
        return;
    fail(crashed ? QStringLiteral("the payment view crashed")
                 : QStringLiteral("the payment view ended (exit code %1)").arg(exitCode));
}

void HelperWebView::fail(const QString& description)
{
    if (m_closed)
        return;
    // Saved first, because endProcess() clears m_events. The callback comes last, when the old
    // helper has been let go, so a handler that calls start() again does not have its new helper
    // torn down here. A crash can raise several signals, but the m_closed test lets just the first
    // one report.
    PaymentWebViewEvents* events = m_events;
    endProcess();
    if (events)
        events->onViewFailed(description);
}

void HelperWebView::close()
{
    if (m_closed)
        return;
    // Must come before endProcess(), since send() drops messages once m_closed is set. If the
    // helper has not connected yet, the message stays in the queue, and the grace period below
    // ends the process instead.
    send({{QStringLiteral("op"), QStringLiteral("close")}});
    if (m_socket)
        m_socket->flush();
    endProcess();
}

void HelperWebView::endProcess()
{
    m_closed = true;
    m_events = nullptr;
    if (m_connectTimer)
        m_connectTimer->stop();
    if (m_foreign) {
        // The window belongs to the helper: let go of it without destroying it.
        m_foreign->hide();
        m_foreign->setParent(nullptr);
        delete m_foreign.data();
    }
    if (m_socket) {
        // Cuts the signals to this view. start() sets m_closed back to false right after this
        // cleanup, so a late signal of the old socket would otherwise count as a failure of the
        // new helper.
        m_socket->disconnect(this);
        m_socket->disconnectFromServer();
        m_socket->deleteLater();
    }
    if (m_server)
        m_server->close();
    if (QProcess* process = m_process.data()) {
        process->disconnect(this);
        m_process = nullptr;
        // A process that is not running will emit no further finished signal, so the deletion tied
        // to that signal cannot be relied on here.
        if (process->state() == QProcess::NotRunning) {
            process->deleteLater();
        } else {
            // The process is the timer's context, not this view, so the kill still happens after
            // the view is gone. If the helper ends in time, it is deleted and the timer's call is
            // dropped with it.
            QTimer::singleShot(closeGrace, process, [process] {
                if (process->state() != QProcess::NotRunning)
                    process->kill();
            });
        }
    }
}

} // namespace zindle
