#pragma once

#include "core/logger/layer_loggers.h"
#include "features/panel/views/payment_web/payment_web_view.h"
#include "payment_web/rules/json_lines.h"
#include "payment_web/rules/payment_links.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QProcessEnvironment>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <sys/types.h>

class QJsonObject;
class QLocalServer;
class QLocalSocket;
class QProcess;
class QQuickItem;
class QTemporaryDir;
class QTimer;
class QWindow;

namespace zindle {

// The payment page's web view in the helper program zindle-payment-web, so that the web engine and its
// threads leave with the page. The helper is started with an argument list, connects to a socket in a folder
// only this user can enter, and speaks JSON lines both ways (a line longer than the limit or not an object is
// dropped):
//   app -> helper: {"op":"load","url"}, {"op":"run","script"}, {"op":"block"}, {"op":"embedded","ok"},
//                  {"op":"close"}
//   helper -> app: {"event":"window","id"}, {"event":"navigation","url"}, {"event":"started","url"},
//                  {"event":"finished","url"}, {"event":"error","code","description"},
//                  {"event":"message","text"}
// The helper answers navigation requests itself with the shared rules and reports each; the app decides what
// follows. On X11 the helper's window is embedded over the page's view area; elsewhere it shows as a window
// of its own. close() asks the helper to quit and kills it after closeGrace; so does the app's quit.
class HelperWebView final
    : public QObject
    , public PaymentWebView
    , public PresLogger
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds closeGrace{3000};
    static constexpr std::chrono::milliseconds connectLimit{30000};

    // program: the helper's path; defaultProgram() when empty.
    explicit HelperWebView(QString program = {}, QObject* parent = nullptr);
    ~HelperWebView() override;

    // zindle-payment-web beside the running program.
    [[nodiscard]] static QString defaultProgram();
    // Whether the helper is there to be started.
    [[nodiscard]] static bool helperAvailable();
    // The helper's environment: base, with the engine's sandbox off only for the superuser (Chromium refuses
    // to start sandboxed as root).
    [[nodiscard]] static QProcessEnvironment helperEnvironment(QProcessEnvironment base, uid_t effectiveUser);

    void start(PaymentWebViewEvents* events) override;
    void load(const QUrl& url) override;
    void runScript(const QString& script) override;
    void blockNavigation() override;
    void close() override;
    void setArea(QQuickItem* area) override;
    void setShowing(bool showing) override;

    // The running helper's process id (0 when none), for tests and benchmarks.
    [[nodiscard]] qint64 helperPid() const;

private:
    void send(const QJsonObject& message);
    void onConnection();
    void onReadable();
    void onMessage(const QJsonObject& message);
    void onFinished(int exitCode, bool crashed);
    void fail(const QString& description);
    void tryEmbed();
    void followArea();
    void endProcess();

    QString m_program;
    PaymentWebViewEvents* m_events = nullptr;
    std::unique_ptr<QTemporaryDir> m_folder;
    QPointer<QLocalServer> m_server;
    QPointer<QLocalSocket> m_socket;
    QPointer<QProcess> m_process;
    QPointer<QTimer> m_connectTimer;
    payment_web::JsonLines m_lines{payment_web::maxMessageBytes};
    QList<QByteArray> m_queue; // lines written before the helper connected
    QPointer<QQuickItem> m_area;
    QPointer<QWindow> m_foreign;
    qulonglong m_windowId = 0;
    bool m_embedAnswered = false;
    bool m_showing = false;
    bool m_closed = false;
};

// How the payment page gets its view; tests and benchmarks replace it.
using PaymentWebViewFactory = std::function<std::unique_ptr<PaymentWebView>()>;
[[nodiscard]] std::unique_ptr<PaymentWebView> makePaymentWebView();
// nullptr-like (empty) restores the helper.
void setPaymentWebViewFactory(PaymentWebViewFactory factory);

} // namespace zindle
