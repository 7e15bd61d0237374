#pragma once

#include <QString>
#include <QUrl>

class QQuickItem;

namespace zindle {

// What a web view reports to the payment page. GUI thread only.
class PaymentWebViewEvents
{
public:
    virtual ~PaymentWebViewEvents() = default;
    // A navigation the page asked for; true lets it load. The answer has been given already where the engine
    // runs in another process: that side decides with the same rules (payment_web/rules).
    virtual bool onNavigationRequest(const QString& url) = 0;
    virtual void onPageStarted(const QString& url) = 0;
    virtual void onPageFinished(const QString& url) = 0;
    virtual void onResourceError(int code, const QString& description) = 0;
    // A text the page posted to the script channel.
    virtual void onChannelMessage(const QString& text) = 0;
    // The view could not be made or went away (its program missing, crashed, no graphics).
    virtual void onViewFailed(const QString& description) = 0;
};

// The web view behind the payment page: a small interface so that the page's rules run without an engine.
class PaymentWebView
{
public:
    virtual ~PaymentWebView() = default;
    // Makes the view and reports to events (which must outlive it) from now on; a failure is reported through
    // onViewFailed, possibly before this returns.
    virtual void start(PaymentWebViewEvents* events) = 0;
    // Loads url with a plain GET request.
    virtual void load(const QUrl& url) = 0;
    // Runs script in the current document; a failure of the script is not reported.
    virtual void runScript(const QString& script) = 0;
    // Every navigation from now on is prevented: the page has its outcome.
    virtual void blockNavigation() = 0;
    // The view goes away; nothing is reported afterwards.
    virtual void close() = 0;
    // The item the view is shown over (it follows the item's geometry), and whether it may show now (a
    // dialog, the loading cover or the error view lie over it otherwise). Nothing for a view without a
    // window.
    virtual void setArea(QQuickItem* area) { }
    virtual void setShowing(bool showing) { }
};

} // namespace zindle
