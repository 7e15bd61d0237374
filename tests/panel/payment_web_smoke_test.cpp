/*
 * Runs one payment from start to finish: a loopback server hands out a page whose script opens two
 * payment apps and then moves to an order page, while a recording launcher stands in for the
 * desktop. The page state owns the web view, which starts a helper process, and reports back
 * through the callbacks set in its inputs. The test then compares the recorded outcome and
 * launches, and waits for the process to end once the page is gone.
 */
#include "features/panel/views/payment_web/helper_web_view.h"
#include "features/panel/views/payment_web/payment_web_view_page_state.h"
#include "recording_launcher.h"
#include "test_http_server.h"

#include <QQuickItem>
#include <QQuickView>
#include <QTest>
#include <csignal>

using namespace zindle;
using namespace zindle::test;

namespace {

// Waits until the interceptor and the channel are in place, then goes through the page's payment apps and
// ends on the order page.
const QByteArray payPage = "<!doctype html><html><head><meta charset=\"utf-8\"><title>Pay</title></head>"
                           "<body style=\"font-family: sans-serif; padding: 24px\"><h2>Loopback payment</h2>"
                           "<p><a id=\"alipay\" href=\"alipays://x\">Pay with Alipay</a></p>"
                           "<script>"
                           "function pay() {"
                           "  if (!window.paymentSchemeInterceptorInjected || !window.PaymentSchemeHandler) {"
                           "    setTimeout(pay, 50);"
                           "    return;"
                           "  }"
                           "  window.open(\"weixin://pay\");"
                           "  document.getElementById(\"alipay\").click();"
                           "  setTimeout(function () { location.href = \"/#/order/T9\"; }, 500);"
                           "}"
                           "pay();"
                           "</script></body></html>";

// Signal 0 delivers nothing and just checks that the process can be signalled. The test on pid > 0
// comes first because kill treats 0 and negative values as process groups.
bool running(qint64 pid)
{
    return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) == 0;
}

} // namespace

// The payment page with the real helper program and Debian's web engine, under a virtual X display.
class PaymentWebSmokeTest : public QObject
{
    Q_OBJECT

private slots:
    void loopbackPayment()
    {
        TestHttpServer server;
        server.setHandler([](const HttpRequestRecord&) {
            HttpReplySpec reply = HttpReplySpec::ok(payPage);
            reply.headers = {{"Content-Type", "text/html; charset=utf-8"}};
            return reply;
        });
        RecordingLauncher launcher;
        // Both schemes get a handler, so neither link ends in a dialog instead of a launch.
        launcher.handlerSchemes = {QStringLiteral("weixin"), QStringLiteral("alipays")};
        UrlLauncher::setInstance(&launcher);

        QQuickView window;
        window.setResizeMode(QQuickView::SizeRootObjectToView);
        window.setColor(Qt::white);
        window.resize(368, 568);
        // The area starts 56 below the top and is 512 high, which fills the window's 568 exactly.
        auto* area = new QQuickItem(window.contentItem());
        area->setPosition(QPointF(0, 56));
        area->setSize(QSizeF(368, 512));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        QStringList outcomes;
        bool removed = false;
        PaymentWebViewPageState::Inputs inputs;
        inputs.paymentUrl = server.url(QStringLiteral("/pay"));
        inputs.onPaymentSuccess = [&](std::optional<QString> tradeNo) {
            outcomes << QStringLiteral("success ") + tradeNo.value_or(QStringLiteral("<none>"));
        };
        inputs.onPaymentCancelled = [&](const QString& text) { outcomes << text; };
        auto view = std::make_unique<HelperWebView>();
        // The raw pointer is taken before the view moves into the page; it stays valid until
        // page.reset().
        HelperWebView* helper = view.get();
        auto page = std::make_unique<PaymentWebViewPageState>(std::move(inputs), std::move(view));
        page->setRemovePage([&] { removed = true; });
        page->setViewArea(area);
        page->_initializeWebView();
        QTRY_VERIFY_WITH_TIMEOUT(helper->helperPid() > 0, 10000);
        const qint64 pid = helper->helperPid();

        // An error text ends the wait too, so a failed load is reported at once with its message
        // instead of after 90 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(!outcomes.isEmpty() || !page->errorText().isEmpty(), 90000);
        QVERIFY2(page->errorText().isEmpty(), qPrintable(page->errorText()));
        QCOMPARE(outcomes, QStringList{QStringLiteral("success T9")});
        QVERIFY(removed);
        // The order matters: the script calls window.open for weixin before it clicks the alipays
        // link.
        QCOMPARE(launcher.launched, (QList<QUrl>{QUrl("weixin://pay"), QUrl("alipays://x")}));

        page->pageGone();
        page.reset();
        // The helper's exit is asynchronous, so the pid saved earlier is polled after its view has
        // been destroyed.
        QTRY_VERIFY_WITH_TIMEOUT(!running(pid), 10000);
        UrlLauncher::setInstance(nullptr);
    }
};

QTEST_MAIN(PaymentWebSmokeTest)
#include "payment_web_smoke_test.moc"
