/*
 * Checks the payment page from its pure URL rules up to the openers that put it on the router.
 * Most page tests build a PageBed, play the web view's part by calling the page's event methods,
 * and read the results from recorded outcomes, launches, analytics and view calls. Delays run on
 * virtual timers that the test advances by hand, except where a real helper process is started.
 * The launcher, view factory, opener entries and poller registry are global, so tests that set
 * them also put them back.
 */
#include "await.h"
#include "core/async/timer_source.h"
#include "core/providers/provider_container.h"
#include "core/router/router.h"
#include "fake_payment_web_view.h"
#include "features/app/router/router_provider.h"
#include "features/panel/service/monitor_pay_status.h"
#include "features/panel/views/payment_web/helper_web_view.h"
#include "features/panel/views/payment_web/payment_web_openers.h"
#include "features/panel/views/payment_web/payment_web_view_page_state.h"
#include "payment_web/rules/json_lines.h"
#include "payment_web/rules/payment_links.h"
#include "recording_analytics.h"
#include "recording_launcher.h"

#include <QSignalSpy>
#include <QTest>

using namespace zindle;
using namespace zindle::test;
using namespace std::chrono_literals;
namespace rules = zindle::payment_web;

namespace {

using FakeWebView = FakePaymentWebView;

const QString payUrl = QStringLiteral("https://pay.example.com/checkout?id=1");

// One page with a fake view, its outcomes recorded as "success <trade number or none>" and "cancelled
// <text>".
struct PageBed
{
    // Members are destroyed in reverse order, so the page goes first while the clock, analytics,
    // launcher and outcome list it may still reach are alive. Keep page last and time first when
    // adding members.
    ScopedVirtualTime time;
    RecordingAnalytics analytics;
    RecordingLauncher launcher;
    // The fake view belongs to the page, but its log is shared, so a test can still read the calls
    // after the page has dropped or replaced the view.
    std::shared_ptr<FakeWebView::Log> view = std::make_shared<FakeWebView::Log>();
    QStringList outcomes;
    int removals = 0;
    std::unique_ptr<PaymentWebViewPageState> page;

    // A text given as viewFailure makes the fake view fail with it, and the page then shows that
    // text as its error. Without one, a new bed has already gone through "start" and "load".
    explicit PageBed(std::optional<QString> viewFailure = std::nullopt)
    {
        UrlLauncher::setInstance(&launcher);
        PaymentWebViewPageState::Inputs inputs;
        inputs.paymentUrl = payUrl;
        // The callbacks capture this, so the bed has to stay at one address for as long as the
        // page lives.
        inputs.onPaymentSuccess = [this](std::optional<QString> tradeNo) {
            outcomes << QStringLiteral("success ") + tradeNo.value_or(QStringLiteral("<none>"));
        };
        inputs.onPaymentCancelled
            = [this](const QString& text) { outcomes << QStringLiteral("cancelled ") + text; };
        page = std::make_unique<PaymentWebViewPageState>(std::move(inputs),
                                                         std::make_unique<FakeWebView>(view, viewFailure));
        page->setRemovePage([this] { ++removals; });
        page->_initializeWebView();
    }
    ~PageBed() { UrlLauncher::setInstance(nullptr); }
    // Hands out the page through the interface a web view reports to. It dereferences page, so it
    // must not be called after page.reset().
    PaymentWebViewEvents& events() { return *page; }
    // Lets the launcher's coroutines finish.
    void settle() { QCoreApplication::processEvents(); }
};

} // namespace

// The payment web page: its URL and link rules, the page's outcomes over a fake view, the helper program's
// process handling, and the openers.
class PaymentWebTest : public QObject
{
    Q_OBJECT

private slots:
    void tradeNumbers_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("tradeNo"); // empty: none
        QTest::newRow("at the end") << "https://x.example/#/order/T2024"
                                    << "T2024";
        QTest::newRow("before a query") << "https://x.example/#/order/T2024?x=1"
                                        << "T2024";
        QTest::newRow("before a path") << "https://x.example/#/order/T7/detail"
                                       << "T7";
        QTest::newRow("none") << "https://x.example/#/orders"
                              << "";
        QTest::newRow("empty number") << "https://x.example/#/order/"
                                      << "";
    }
    void tradeNumbers()
    {
        QFETCH(QString, url);
        QFETCH(QString, tradeNo);
        // A missing number and an empty one both become an empty string here, so the last two rows
        // state that no usable number comes out, not which of the two forms it takes.
        QCOMPARE(rules::tradeNumberOf(url).value_or(QString()), tradeNo);
    }

    void navigationDecisions_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<int>("decision");
        // The decision column is declared as int and QTest checks each cell's type against its
        // column, hence the cast here and again in the comparison.
        const auto row = [](const char* name, const char* url, rules::Navigation d) {
            QTest::newRow(name) << QString::fromUtf8(url) << static_cast<int>(d);
        };
        row("https page", "https://pay.example.com/cashier", rules::Navigation::navigate);
        row("http page", "http://127.0.0.1:8080/", rules::Navigation::navigate);
        row("about:blank", "about:blank", rules::Navigation::navigate);
        row("data", "data:text/html,hi", rules::Navigation::navigate);
        row("blob", "blob:https://x/1", rules::Navigation::navigate);
        row("alipay", "alipay://platformapi/startapp", rules::Navigation::paymentLink);
        row("alipays upper case", "ALIPAYS://platformapi", rules::Navigation::paymentLink);
        row("weixin", "weixin://wap/pay?x=1", rules::Navigation::paymentLink);
        // The scheme at the start of the URL decides. A payment scheme further on, as in this
        // query, leaves an ordinary web page that may load.
        row("weixin inside a web link", "https://x/?u=weixin://y", rules::Navigation::navigate);
        row("alipay inside a web link", "https://x/?u=alipays://y", rules::Navigation::navigate);
        // Sharing the first letters is not enough: the scheme has to be weixin exactly, otherwise
        // the URL falls to the refused group.
        row("weixinx is another scheme", "weixinx://pay", rules::Navigation::refused);
        row("success page", "https://x/payment-success", rules::Navigation::success);
        row("order page", "https://x/#/order/T1", rules::Navigation::success);
        row("intent", "intent://x#Intent;end", rules::Navigation::refused);
        row("mailto", "mailto:x", rules::Navigation::refused);
        row("file", "file:///x", rules::Navigation::refused);
        row("tel", "tel:123", rules::Navigation::refused);
        row("no scheme", "//x/y", rules::Navigation::refused);
    }
    void navigationDecisions()
    {
        QFETCH(QString, url);
        QFETCH(int, decision);
        QCOMPARE(static_cast<int>(rules::decideNavigation(url, false)), decision);
        // Once the page is blocked the URL no longer matters: each row, success pages and payment
        // links included, gives blocked.
        QCOMPARE(rules::decideNavigation(url, true), rules::Navigation::blocked);
    }

    void pageStartChecks_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("tradeNo");
        // At page start the success text is tested before the order number and yields no number,
        // even though T1 is in the URL. A navigation request for the same URL does report T1, so
        // the two checks cannot be merged without changing results.
        QTest::newRow("success wins over the order")
            << "https://x/payment-success/#/order/T1" << int(rules::PageStartCheck::success) << "";
        QTest::newRow("order") << "https://x/#/order/T1" << int(rules::PageStartCheck::success) << "T1";
        QTest::newRow("cancel") << "https://x/pay/cancel" << int(rules::PageStartCheck::cancelled) << "";
        // The match is on a part of the text, so "terror" counts because it contains "error".
        QTest::newRow("terror counts as error")
            << "https://x/terror" << int(rules::PageStartCheck::error) << "";
        QTest::newRow("plain page") << "https://x/cashier" << int(rules::PageStartCheck::none) << "";
    }
    void pageStartChecks()
    {
        QFETCH(QString, url);
        QFETCH(int, kind);
        QFETCH(QString, tradeNo);
        const rules::PageStartCheck check = rules::checkPageStart(url);
        QCOMPARE(int(check.kind), kind);
        QCOMPARE(check.tradeNo.value_or(QString()), tradeNo);
    }

    void socketLines()
    {
        rules::JsonLines lines(64);
        // One append brings three finished lines and the start of a fourth. The first next()
        // returns the started event; the second passes over "not json" and the array, which is
        // valid JSON but not an object, and then finds no further complete line.
        lines.append("{\"event\":\"started\"}\nnot json\n[1,2]\n{\"event\":");
        QCOMPARE(lines.next()->value(u"event").toString(), QStringLiteral("started"));
        QVERIFY(!lines.next()); // the garbled and the array are dropped; the last line is not complete yet
        QCOMPARE(lines.dropped(), 2);
        lines.append(QByteArray(100, 'x')); // over the limit before its end: dropped whole
        QVERIFY(!lines.next());
        // The leading yyy"} still belongs to the overlong line, so it is thrown away up to its
        // newline and not counted again: dropped goes from 2 to 3, not 4. Reading then resumes
        // cleanly with the finished event.
        lines.append("yyy\"}\n{\"event\":\"finished\"}\n");
        QCOMPARE(lines.next()->value(u"event").toString(), QStringLiteral("finished"));
        QCOMPARE(lines.dropped(), 3);
    }

    // A navigation request's outcome on the page.
    void navigationOutcomes_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("navigates");
        QTest::addColumn<QStringList>("outcomes");
        QTest::addColumn<int>("launches");
        QTest::newRow("order number")
            << "https://x/#/order/T2024" << false << QStringList{"success T2024"} << 0;
        QTest::newRow("order number before a query")
            << "https://x/#/order/T2024?x=1" << false << QStringList{"success T2024"} << 0;
        // Here the order number survives beside payment-success, because a navigation request
        // looks for the number as well. Page start gives no number for this URL.
        QTest::newRow("success and order")
            << "https://x/payment-success/#/order/T1" << false << QStringList{"success T1"} << 0;
        QTest::newRow("success without order")
            << "https://x/checkout/success" << false << QStringList{"success <none>"} << 0;
        QTest::newRow("web link holding weixin://")
            << "https://x/?u=weixin://y" << true << QStringList{} << 0;
        QTest::newRow("intent") << "intent://x" << false << QStringList{} << 0;
        QTest::newRow("mailto") << "mailto:x" << false << QStringList{} << 0;
        QTest::newRow("file") << "file:///x" << false << QStringList{} << 0;
        QTest::newRow("weixin") << "weixin://wap/pay" << false << QStringList{} << 1;
    }
    void navigationOutcomes()
    {
        QFETCH(QString, url);
        QFETCH(bool, navigates);
        QFETCH(QStringList, outcomes);
        QFETCH(int, launches);
        PageBed bed;
        // With handlers for both schemes the weixin row launches straight away, which is why the
        // dialog has to be empty in all rows.
        bed.launcher.handlerSchemes = {QStringLiteral("weixin"), QStringLiteral("alipays")};
        // The return value tells the view whether to load the URL itself. Outcomes, refused
        // schemes and payment links all answer false; of these rows, just the plain web link
        // answers true.
        QCOMPARE(bed.events().onNavigationRequest(url), navigates);
        bed.settle();
        QCOMPARE(bed.outcomes, outcomes);
        // Each reported outcome takes the page away exactly once, and a request without an outcome
        // leaves it in place.
        QCOMPARE(bed.removals, outcomes.size());
        QCOMPARE(bed.launcher.launched.size(), launches);
        QVERIFY(bed.page->dialog().isEmpty());
    }

    void successAtPageStartHasNoTradeNumber()
    {
        PageBed bed;
        bed.events().onPageStarted(QStringLiteral("https://x/payment-success/#/order/T1"));
        QCOMPARE(bed.outcomes, QStringList{"success <none>"});
        // The view is told to block as well as the page state, so the page stops on both sides
        // once the outcome is known.
        QVERIFY(bed.view->calls.contains("block"));
        // Blocked from now on: page events change nothing, every navigation is prevented.
        QVERIFY(!bed.events().onNavigationRequest(QStringLiteral("https://x/other")));
        bed.events().onPageStarted(QStringLiteral("https://x/cancel"));
        // Two seconds is well past the one-second delay of a cancellation, so a cancel wrongly
        // started by the URL above would have shown up by now.
        bed.time.timers.advance(2s);
        QCOMPARE(bed.outcomes.size(), 1);
        QCOMPARE(bed.analytics.events, QStringList{});
    }

    // The payment apps: which probe, which name in the dialog, which link goes out.
    void paymentLinks_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("viaChannel");
        QTest::addColumn<QStringList>("handlers");
        QTest::addColumn<bool>("opens");
        QTest::addColumn<QString>("probed");
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QString>("appName");
        // An alipay link is probed as alipays, so the probed scheme can differ from the link's
        // own. The link itself goes out unchanged when it is launched.
        QTest::newRow("alipay without a handler")
            << "alipay://platformapi/startapp" << false << QStringList{} << true << "alipays"
            << "appNotInstalled"
            << "支付宝";
        // A handler for alipays is present on purpose: it must not satisfy the probe for a weixin
        // link.
        QTest::newRow("weixin without a handler")
            << "weixin://wap/pay?x" << false << QStringList{"alipays"} << true << "weixin"
            << "appNotInstalled"
            << "微信支付";
        QTest::newRow("alipays launched")
            << "alipays://x" << false << QStringList{"alipays"} << true << "alipays"
            << ""
            << "";
        // The probe succeeds and the launch then answers false. That gives a different dialog from
        // a missing app, and no app name with it.
        QTest::newRow("launcher answers false")
            << "weixin://pay" << false << QStringList{"weixin"} << false << "weixin"
            << "launchFailed"
            << "";
        QTest::newRow("channel message")
            << "weixin://pay" << true << QStringList{"weixin"} << true << "weixin"
            << ""
            << "";
    }
    void paymentLinks()
    {
        QFETCH(QString, link);
        QFETCH(bool, viaChannel);
        QFETCH(QStringList, handlers);
        QFETCH(bool, opens);
        QFETCH(QString, probed);
        QFETCH(QString, dialog);
        QFETCH(QString, appName);
        PageBed bed;
        bed.launcher.handlerSchemes = handlers;
        bed.launcher.opens = opens;
        // Both routes must end in the same probe and launch. The channel returns nothing, while
        // the navigation request must answer false so that the view does not try to load the app
        // link itself.
        if (viaChannel)
            bed.events().onChannelMessage(link);
        else
            QVERIFY(!bed.events().onNavigationRequest(link));
        bed.settle();
        QCOMPARE(bed.launcher.probed, QStringList{probed});
        QCOMPARE(bed.page->dialog(), dialog);
        QCOMPARE(bed.page->dialogAppName(), appName);
        // appNotInstalled means the probe said no, so the launcher was not handed the link. With
        // any other dialog value, the empty one included, the launch was attempted.
        const bool launched = dialog != u"appNotInstalled";
        // The launcher records what it was handed, also when it then answers false.
        QCOMPARE(bed.launcher.launched.size(), launched ? 1 : 0);
        if (launched)
            QCOMPARE(bed.launcher.launched.first().toString(), link);
        QVERIFY(bed.outcomes.isEmpty()); // the page stays
        bed.page->dismissDialog();
        QVERIFY(bed.page->dialog().isEmpty());
    }

    // The page goes while the desktop is asked for the payment app: the answer finds nothing to show.
    void pageGoneWhileTheAppIsProbed()
    {
        PageBed bed;
        // The probe's answer is held back, so the request returns with the scheme probed but
        // neither a launch nor a dialog yet.
        bed.launcher.probeLater = true;
        bed.launcher.handlerSchemes = {QStringLiteral("weixin")};
        bed.launcher.opens = false;
        QVERIFY(!bed.events().onNavigationRequest(QStringLiteral("weixin://pay")));
        QCOMPARE(bed.launcher.probed, QStringList{"weixin"});
        QVERIFY(bed.page->dialog().isEmpty());
        // Destroys the page while its probe is still pending. The launch goes ahead regardless, so
        // whatever runs after it must not touch the page's state.
        bed.page.reset();
        // The launch fails after the probe, which would show launchFailed on a page still there.
        QTRY_COMPARE(bed.launcher.launched.size(), 1);
        bed.settle();
        QVERIFY(bed.outcomes.isEmpty());
    }

    void launcherFailureShowsLaunchFailed()
    {
        PageBed bed;
        bed.launcher.handlerSchemes = {QStringLiteral("alipays")};
        // The launch ends in an exception instead of a false answer. The page must turn both into
        // the same dialog and not let the exception escape.
        bed.launcher.throws = true;
        bed.events().onNavigationRequest(QStringLiteral("alipays://x"));
        bed.settle();
        QCOMPARE(bed.page->dialog(), QStringLiteral("launchFailed"));
    }

    // Only the three schemes reach the system, whatever a page's script posts.
    void channelTextsOtherThanPaymentLinksGoNowhere_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("web link holding weixin://") << "https://evil.example/?weixin://x";
        QTest::newRow("file") << "file:///etc/passwd";
        QTest::newRow("command text") << "sh -c 'alipay://'";
        QTest::newRow("empty") << "";
    }
    void channelTextsOtherThanPaymentLinksGoNowhere()
    {
        QFETCH(QString, text);
        PageBed bed;
        // Handlers are registered for both schemes, so an empty launch list cannot be explained by
        // a missing app.
        bed.launcher.handlerSchemes = {QStringLiteral("weixin"), QStringLiteral("alipays")};
        bed.events().onChannelMessage(text);
        bed.settle();
        QVERIFY(bed.launcher.launched.isEmpty());
        // An empty probe list shows that the text is turned down before the desktop is asked
        // anything, not just before the launch.
        QVERIFY(bed.launcher.probed.isEmpty());
    }

    void narrowLauncherEntryRefusesOtherSchemes()
    {
        RecordingLauncher launcher;
        // https has a handler here, so the refusals below come from the scheme check and not from
        // a failed probe.
        launcher.handlerSchemes = {QStringLiteral("https"), QStringLiteral("weixin")};
        UrlLauncher::setInstance(&launcher);
        // Both arguments are checked, the link to launch and the link to probe. The first call has
        // a web link as its target, the second as its probe, and one bad argument is enough for
        // failed.
        QCOMPARE(await(UriUtils::launchPaymentApp(QUrl("https://x/?weixin://"), QUrl("weixin://"))),
                 UriUtils::PaymentAppLaunch::failed);
        QCOMPARE(await(UriUtils::launchPaymentApp(QUrl("weixin://pay"), QUrl("https://x"))),
                 UriUtils::PaymentAppLaunch::failed);
        QCOMPARE(await(UriUtils::launchPaymentApp(QUrl("weixin://pay"), QUrl("weixin://"))),
                 UriUtils::PaymentAppLaunch::launched);
        // The two refused calls left nothing behind: the list holds just the link of the third.
        QCOMPARE(launcher.launched, QList<QUrl>{QUrl("weixin://pay")});
        // The launcher is a local, so the global pointer to it is cleared before it goes out of
        // scope.
        UrlLauncher::setInstance(nullptr);
    }

    void cancelUrls_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("event");
        QTest::newRow("cancel") << "https://x/pay/cancel"
                                << "purchase_failed error_code=cancelled error_message=用户取消支付 "
                                   "item_id=webview_payment item_name=WebView Payment";
        // An error page takes the same path as a cancel page. Just the error code and message in
        // the analytics event differ; the text that reaches the opener is the same for both.
        QTest::newRow("terror") << "https://x/terror"
                                << "purchase_failed error_code=error error_message=支付出现错误 "
                                   "item_id=webview_payment item_name=WebView Payment";
    }
    void cancelUrls()
    {
        QFETCH(QString, url);
        QFETCH(QString, event);
        PageBed bed;
        bed.events().onPageStarted(url);
        // The event is logged at once, while the callback waits for a second. The steps of 999 ms
        // and 1 ms pin that delay to exactly 1000 ms.
        QCOMPARE(bed.analytics.events, QStringList{event});
        bed.time.timers.advance(999ms);
        QVERIFY(bed.outcomes.isEmpty());
        // A success in that second changes nothing.
        QVERIFY(!bed.events().onNavigationRequest(QStringLiteral("https://x/#/order/T1")));
        // Closing in the waiting time must not add its own cancellation. The outcome below is
        // therefore the delayed text, once, and not the one the close button reports.
        bed.page->closeButton();
        bed.time.timers.advance(1ms);
        QCOMPARE(bed.outcomes, QStringList{"cancelled 支付已取消或出现错误"});
        QCOMPARE(bed.removals, 1);
    }

    void cancelAfterLeavingReportsNothing()
    {
        PageBed bed;
        bed.events().onPageStarted(QStringLiteral("https://x/cancel"));
        bed.page->pageGone(); // the back key within that second
        bed.time.timers.advance(2s);
        QVERIFY(bed.outcomes.isEmpty());
        // Leaving drops the pending cancellation, and since the page is already on its way out it
        // must not ask to be removed again: a second removal could take away the screen beneath
        // it.
        QCOMPARE(bed.removals, 0);
    }

    void cancelAfterSuccessChangesNothing()
    {
        PageBed bed;
        // The success settles the outcome first, so the cancel page that follows neither logs a
        // purchase_failed event nor starts the one-second wait.
        QVERIFY(!bed.events().onNavigationRequest(QStringLiteral("https://x/payment/success")));
        bed.events().onPageStarted(QStringLiteral("https://x/cancel"));
        bed.time.timers.advance(2s);
        QCOMPARE(bed.outcomes, QStringList{"success <none>"});
        QVERIFY(bed.analytics.events.isEmpty());
    }

    void closeTwiceCancelsOnce()
    {
        PageBed bed;
        bed.page->closeButton();
        bed.page->closeButton();
        // The close button reports without a delay, so no timer has to be advanced. The second
        // press finds the outcome settled and adds no callback, removal or analytics event.
        QCOMPARE(bed.outcomes, QStringList{"cancelled 用户取消支付"});
        QCOMPARE(bed.removals, 1);
        QCOMPARE(bed.analytics.events,
                 QStringList{"purchase_cancelled item_id=webview_payment item_name=WebView Payment"});
    }

    void analyticsFailureKeepsTheFlow()
    {
        PageBed bed;
        // Logging is a side task: when it fails, the user's cancellation must still reach the
        // opener.
        bed.analytics.fail = true;
        bed.page->closeButton();
        QCOMPARE(bed.outcomes, QStringList{"cancelled 用户取消支付"});
    }

    void loadingErrorAndRetry()
    {
        PageBed bed;
        // The view has to be started before it is given a URL, so the order of the two calls is
        // part of the check.
        QCOMPARE(bed.view->calls, (QStringList{"start", "load " + payUrl}));
        QVERIFY(bed.page->loading());
        bed.events().onPageStarted(payUrl);
        bed.events().onPageFinished(payUrl);
        QVERIFY(!bed.page->loading());
        // The script goes in once the page has finished, and loading ends at the same event. A
        // page start alone leaves loading on.
        QCOMPARE(bed.view->calls.last(), QStringLiteral("script"));
        bed.events().onResourceError(-105, QStringLiteral("net::ERR_NAME_NOT_RESOLVED"));
        QCOMPARE(bed.page->errorText(), QStringLiteral("net::ERR_NAME_NOT_RESOLVED"));
        // Retry clears the error before the new load reports anything, and loads the original
        // payment URL again.
        bed.page->retry();
        QVERIFY(bed.page->errorText().isEmpty());
        QCOMPARE(bed.view->calls.last(), "load " + payUrl);
        bed.events().onPageStarted(payUrl);
        QVERIFY(bed.page->loading());
        // A resource error counts after the outcome too.
        bed.page->closeButton();
        bed.events().onResourceError(-3, QStringLiteral("aborted"));
        QCOMPARE(bed.page->errorText(), QStringLiteral("aborted"));
    }

    void viewThatCannotBeMadeShowsTheError()
    {
        PageBed bed(QStringLiteral("no graphics"));
        // The failure text replaces the loading state, and no URL is handed to a view that did not
        // start.
        QCOMPARE(bed.page->errorText(), QStringLiteral("no graphics"));
        QVERIFY(!bed.page->loading());
        QVERIFY(!bed.view->calls.contains("load " + payUrl));
        bed.page->retry(); // a new view is made
        // The first attempt counts one start and the retry a second. A retry after a page error,
        // by contrast, needs a load to follow.
        QCOMPARE(bed.view->calls.count("start"), 2);
        // Closing has to work without a usable view, otherwise a user on the error page could not
        // get back.
        bed.page->closeButton();
        bed.page->closeButton();
        QCOMPARE(bed.outcomes, QStringList{"cancelled 用户取消支付"});
    }

    void sandboxSwitch_data()
    {
        QTest::addColumn<uint>("user");
        QTest::addColumn<bool>("disabled");
        QTest::newRow("root") << 0u << true;
        QTest::newRow("user") << 1000u << false;
    }
    void sandboxSwitch()
    {
        QFETCH(uint, user);
        QFETCH(bool, disabled);
        QProcessEnvironment base;
        base.insert(QStringLiteral("HOME"), QStringLiteral("/home/x"));
        // The user id is passed in, so both cases can be checked whoever runs the test.
        const QProcessEnvironment env = HelperWebView::helperEnvironment(base, user);
        QCOMPARE(env.value(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX")) == u"1", disabled);
        // value() gives an empty string for a variable that is not there, so the comparison with
        // "1" cannot tell absent from set to something else. This line requires the variable to be
        // absent for an ordinary user.
        QCOMPARE(env.contains(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX")), disabled);
        // The variables of the base environment must come through, since the helper runs with the
        // result.
        QCOMPARE(env.value(QStringLiteral("HOME")), QStringLiteral("/home/x"));
    }

    // The helper program missing, ending at once, or never connecting: the page shows the error view and
    // Close still reports one cancellation.
    void helperThatFails_data()
    {
        QTest::addColumn<QString>("program");
        QTest::newRow("missing") << "/nonexistent/zindle-payment-web";
        QTest::newRow("exits at once") << "/bin/false";
        QTest::newRow("crashes") << "/bin/sh";
    }
    void helperThatFails()
    {
        QFETCH(QString, program);
        QStringList outcomes;
        PaymentWebViewPageState::Inputs inputs;
        inputs.paymentUrl = payUrl;
        inputs.onPaymentCancelled = [&](const QString& text) { outcomes << text; };
        inputs.onPaymentSuccess = [&](std::optional<QString>) { outcomes << QStringLiteral("success"); };
        // The /bin/sh row is a marker: that program is not started directly, but stands for the
        // script written below.
        const bool crashing = program == u"/bin/sh";
        std::unique_ptr<PaymentWebView> view;
        // Declared before the page so that it is removed after it. Retry runs the script again, so
        // the file must last as long as the page.
        QTemporaryDir dir;
        if (!crashing) {
            view = std::make_unique<HelperWebView>(program);
        } else {
            // A shell that kills itself: the helper's crash mid-payment.
            const QString script = dir.filePath(QStringLiteral("helper"));
            QFile f(script);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // $0 is the script's own path, so each start appends a line to helper.starts next to
            // it. The short sleep lets the process run for a moment before it kills itself, which
            // makes this an exit after a good start.
            f.write("#!/bin/sh\necho started >> \"$0.starts\"\nsleep 0.2\nkill -SEGV $$\n");
            // Closing flushes the text and comes before the start, because Linux refuses to
            // execute a file that is still open for writing.
            f.close();
            f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            view = std::make_unique<HelperWebView>(script);
        }
        PaymentWebViewPageState page(std::move(inputs), std::move(view));
        page._initializeWebView();
        // A real process is involved here, so the wait runs on the event loop and real time, not
        // on virtual timers.
        QTRY_VERIFY_WITH_TIMEOUT(!page.errorText().isEmpty(), 10000);
        QVERIFY(!page.loading());
        if (crashing) {
            // Retry starts a new helper.
            page.retry();
            QVERIFY(page.errorText().isEmpty());
            QTRY_VERIFY_WITH_TIMEOUT(!page.errorText().isEmpty(), 10000);
            QFile starts(dir.filePath(QStringLiteral("helper.starts")));
            QVERIFY(starts.open(QIODevice::ReadOnly));
            // Two lines mean two starts, the first and the retry. Without this count, a retry that
            // merely showed the old error again would pass.
            QCOMPARE(starts.readAll().count('\n'), 2);
        }
        // No remove callback was set on this page, so closing must also cope without one. The
        // outcome has no "cancelled" prefix because this test records the bare text.
        page.closeButton();
        page.closeButton();
        QCOMPARE(outcomes, QStringList{"用户取消支付"});
    }

    // The openers: which trade number a success carries, which pollers a cancellation stops.
    void openers_data()
    {
        QTest::addColumn<int>("opener"); // 0 banner, 1 purchase sheet, 2 order page
        QTest::addColumn<QString>("successUrl"); // empty: the close button
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QStringList>("pollersLeft");
        const QStringList both{"T1", "T2"};
        QTest::newRow("banner, reported number") << 0 << "https://x/#/order/T9"
                                                 << "web T9" << both;
        // The page reports no number for this URL, so the opener falls back to the T1 it was
        // given. In the row before, the page's own T9 wins over T1.
        QTest::newRow("banner, given number") << 0 << "https://x/payment-success"
                                              << "web T1" << both;
        // A cancellation stops the poller of the number the opener was given, so T1 goes and T2
        // stays. A success leaves both running.
        QTest::newRow("banner, cancelled") << 0 << ""
                                           << "" << QStringList{"T2"};
        QTest::newRow("sheet, reported number") << 1 << "https://x/#/order/T9"
                                                << "web T9" << both;
        QTest::newRow("sheet, none") << 1 << "https://x/payment-success"
                                     << "web <none>" << both;
        // The sheet is given no trade number and so cannot pick out one poller: its cancellation
        // stops them all.
        QTest::newRow("sheet, cancelled") << 1 << ""
                                          << "" << QStringList{};
        QTest::newRow("order page, reported number") << 2 << "https://x/#/order/T9"
                                                     << "order T9" << both;
        // The order page falls back to the given T1 just as the banner does, but reports through
        // the second entry, hence "order" and not "web".
        QTest::newRow("order page, given number") << 2 << "https://x/success"
                                                  << "order T1" << both;
        QTest::newRow("order page, cancelled") << 2 << ""
                                               << "" << QStringList{"T2"};
    }
    void openers()
    {
        QFETCH(int, opener);
        QFETCH(QString, successUrl);
        QFETCH(QString, expected);
        QFETCH(QStringList, pollersLeft);
        ScopedVirtualTime time;
        // The registry is static and outlives a row, so pollers left over from an earlier row
        // would spoil the final count.
        MonitorPayStatus::resetRegistry();
        MonitorPayStatus::monitorOrderStatus(QStringLiteral("T1"), QStringLiteral("tok"), [](bool) {});
        MonitorPayStatus::monitorOrderStatus(QStringLiteral("T2"), QStringLiteral("tok"), [](bool) {});
        auto router = std::make_shared<Router>();
        // The openers look the router up in the container; the override makes them push onto the
        // one this test inspects.
        ProviderContainer container({routerProvider.overrideWithValue(router)});
        auto view = std::make_shared<FakeWebView::Log>();
        setPaymentWebViewFactory([view] { return std::make_unique<FakeWebView>(view); });
        QStringList reported;
        PaymentWebOpeners::setEntries(
            {[&](const ScreenHandle&, ProviderContainer&, std::optional<QString> no) {
                 reported << QStringLiteral("web ") + no.value_or(QStringLiteral("<none>"));
             },
             [&](const ScreenHandle&, std::optional<QString> no) {
                 reported << QStringLiteral("order ") + no.value_or(QStringLiteral("<none>"));
             }});
        // The handle counts as alive through this object's token, so screen has to outlive the
        // calls made with the handle.
        Lifetime screen;
        const ScreenHandle opening{.alive = screen.token()};
        const QString url = QStringLiteral("https://pay.example.com/c");
        // The two stacks are added up, so the check at the end holds whichever of them the page
        // was pushed onto.
        const size_t before = router->rootStack().size() + router->shellStack().size();
        if (opener == 0)
            PaymentWebOpeners::_launchWebViewPayment(container, opening, url, QStringLiteral("T1"));
        else if (opener == 1)
            PaymentWebOpeners::_launchWebViewPaymentWithCallback(container, opening, url);
        else
            PaymentWebOpeners::_navigateToPurchasePageAndLaunchWebView(container, opening, url,
                                                                       QStringLiteral("T1"));
        if (opener == 2) {
            // The order page is opened in two steps. Before the delay has run, the payment page
            // must not be on top yet; the other two openers put it there at once.
            QCOMPARE(router->top().source.isEmpty(), true); // 200 ms later
            time.timers.advance(PaymentWebOpeners::orderPageDelay);
        }
        QCOMPARE(router->top().source, QString::fromUtf8(PaymentWebOpeners::pageSource));
        // The route carries the page state as a plain QObject pointer in its properties, so a
        // changed property name or type shows up here as null.
        auto* state = qobject_cast<PaymentWebViewPageState*>(
            router->top().properties.value(QStringLiteral("pageState")).value<QObject*>());
        QVERIFY(state);
        // No QML is loaded in this test, so the initialization is called by hand.
        state->_initializeWebView();
        QCOMPARE(view->calls.last(), "load " + url);
        if (successUrl.isEmpty())
            state->closeButton();
        else
            view->events->onNavigationRequest(successUrl);
        // After success and cancellation alike the stacks are as deep as before the opener ran, so
        // no payment page is left behind.
        QCOMPARE(router->rootStack().size() + router->shellStack().size(), before);
        QCOMPARE(reported, expected.isEmpty() ? QStringList{} : QStringList{expected});
        QStringList left = MonitorPayStatus::_activeInstances().keys();
        QCOMPARE(left, pollersLeft);
        QTRY_VERIFY(view->calls.contains("close")); // the opener lets the page state go

        // The entries capture locals by reference, so they are cleared before those locals go. The
        // factory and the registry are emptied for the next test.
        PaymentWebOpeners::setEntries({});
        setPaymentWebViewFactory({});
        MonitorPayStatus::resetRegistry();
    }

    void openersDoNothingOnceTheScreenIsGone()
    {
        ScopedVirtualTime time;
        auto router = std::make_shared<Router>();
        ProviderContainer container({routerProvider.overrideWithValue(router)});
        const QString top = router->top().source;
        // A handle without a token counts as a screen that is gone.
        ScreenHandle gone;
        PaymentWebOpeners::_launchWebViewPayment(container, gone, QStringLiteral("https://x"),
                                                 QStringLiteral("T1"));
        PaymentWebOpeners::_navigateToPurchasePageAndLaunchWebView(
            container, gone, QStringLiteral("https://x"), QStringLiteral("T1"));
        // One second is longer than the 200 ms delay of the order page, so a page pushed late
        // would be noticed as well as one pushed at once.
        time.timers.advance(1s);
        QCOMPARE(router->top().source, top);
    }
};

QTEST_MAIN(PaymentWebTest)
#include "payment_web_test.moc"
