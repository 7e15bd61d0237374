#pragma once

#include "core/async/lifetime.h"
#include "core/async/timer_source.h"
#include "core/logger/layer_loggers.h"
#include "features/panel/views/payment_web/payment_web_view.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <optional>

class QQuickItem;

namespace zindle {

// The payment web page's rules: which URLs end the payment, which links go to a payment app, what the close
// button and Retry do, and that only the first outcome is reported. It drives a PaymentWebView and is shown
// by PaymentWebViewPage.qml; the page's opener (PaymentWebOpeners) owns it for as long as the page is shown.
//
//   auto* state = new PaymentWebViewPageState({.paymentUrl = url, .onPaymentSuccess = ...,
//                                              .onPaymentCancelled = ...}, makeHelperWebView());
//   state->setRemovePage([=] { ... pop the page ... });  // the page is pushed with {"pageState": state}
//
// Outcomes: a success URL removes the page and reports the trade number it carries (or none); a cancel or
// error URL at page start reports a cancellation one second later while the page is still shown; the close
// button removes the page and reports a cancellation. The first outcome wins; after it every navigation is
// blocked and page starts and finishes are ignored. Leaving the page any other way reports nothing.
class PaymentWebViewPageState
    : public QObject
    , public PaymentWebViewEvents
    , public PresLogger
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the payment page's opener")
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(bool completed READ completed NOTIFY changed)
    // "" (none), "appNotInstalled" or "launchFailed".
    Q_PROPERTY(QString dialog READ dialog NOTIFY changed)
    Q_PROPERTY(QString dialogAppName READ dialogAppName NOTIFY changed)
public:
    struct Inputs
    {
        QString paymentUrl;
        std::function<void(std::optional<QString> tradeNo)> onPaymentSuccess;
        std::function<void(const QString& message)> onPaymentCancelled;
    };

    static constexpr std::chrono::milliseconds cancelDelay{1000};
    static constexpr auto itemId = "webview_payment";
    static constexpr auto itemName = "WebView Payment";

    PaymentWebViewPageState(Inputs inputs, std::unique_ptr<PaymentWebView> view, QObject* parent = nullptr);
    ~PaymentWebViewPageState() override;

    // Takes the page off its navigator without a result; set by the opener. Called at most once.
    void setRemovePage(std::function<void()> removePage);
    // The page left the screen by other means (back, a go): nothing is removed or reported from now on.
    void pageGone();

    [[nodiscard]] bool loading() const { return m_loading; }
    [[nodiscard]] QString errorText() const { return m_errorText; }
    [[nodiscard]] bool completed() const { return m_completed; }
    [[nodiscard]] QString dialog() const { return m_dialog; }
    [[nodiscard]] QString dialogAppName() const { return m_dialogAppName; }
    [[nodiscard]] bool shown() const { return m_shown; }
    // Alive while this state is: the page's screen context.
    [[nodiscard]] LifetimeToken lifetime() const { return m_lifetime.token(); }

    // When the page is first shown: makes the view and loads the payment URL. Later calls do nothing.
    Q_INVOKABLE void _initializeWebView();
    Q_INVOKABLE void closeButton();
    Q_INVOKABLE void retry();
    Q_INVOKABLE void dismissDialog();
    // The item the web view covers.
    Q_INVOKABLE void setViewArea(QQuickItem* area);

    // The page's rules, by their names in the payment flow.
    [[nodiscard]] static bool _isPaymentScheme(const QString& link);
    [[nodiscard]] static bool _isSuccessUrl(const QString& url);
    void _handlePaymentScheme(const QString& link);
    void _handlePaymentSuccess(const QString& url);
    void _checkForPaymentCompletion(const QString& url);
    void _injectSchemeInterceptor();
    void _showPaymentAppNotInstalledDialog(const QString& appName);
    void _showPaymentLaunchFailedDialog();

    // PaymentWebViewEvents
    bool onNavigationRequest(const QString& url) override;
    void onPageStarted(const QString& url) override;
    void onPageFinished(const QString& url) override;
    void onResourceError(int code, const QString& description) override;
    void onChannelMessage(const QString& text) override;
    void onViewFailed(const QString& description) override;

signals:
    void changed();

private:
    void succeed(std::optional<QString> tradeNo);
    void complete();
    void remove();
    void updateShowing();
    QCoro::Task<> handlePaymentScheme(QString link);
    static QCoro::Task<> recordFailed(QString errorCode, QString errorMessage);
    static QCoro::Task<> recordCancelled();

    Inputs m_inputs;
    std::unique_ptr<PaymentWebView> m_view;
    std::function<void()> m_removePage;
    TimerHandle m_cancelTimer;
    bool m_started = false;
    bool m_viewFailed = false;
    bool m_loading = true;
    QString m_errorText;
    bool m_completed = false;
    bool m_shown = true;
    QString m_dialog;
    QString m_dialogAppName;
    Lifetime m_lifetime;
};

// Writes one line to standard output: the page's console, as the payment flow's developers read it.
void paymentConsoleLine(const QString& line);

} // namespace zindle
