/*
 * Classifies URLs by scheme and by marker texts, and supplies the script that catches payment
 * links inside a page. The scheme is parsed once in a helper on which both the payment-app test
 * and the web test rest. The navigation decision combines these tests with the success markers,
 * while the page-start check looks at the markers alone. Nothing is kept between calls, so equal
 * input gives equal answers in both programs.
 */
#include "payment_web/rules/payment_links.h"

#include <QRegularExpression>

namespace zindle::payment_web {

namespace {

// The scheme of url, lower-cased, or empty when it has none (RFC 3986: a letter, then letters, digits,
// "+", "-" or ".", then ":").
QString schemeOf(const QString& url)
{
    const qsizetype colon = url.indexOf(u':');
    // Covers a missing colon (-1) and an empty scheme (0).
    if (colon <= 0)
        return {};
    for (qsizetype i = 0; i < colon; ++i) {
        const QChar c = url.at(i);
        const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
        // Digits and signs are allowed from the second character on. A relative URL such as
        // "/pay?t=12:30" fails at its first slash, so the later colon is not taken for the end of
        // a scheme.
        if (!letter && (i == 0 || !(c.isDigit() || c == u'+' || c == u'-' || c == u'.')))
            return {};
    }
    return url.left(colon).toLower();
}

} // namespace

std::optional<PaymentApp> paymentAppOf(const QString& link)
{
    const QString scheme = schemeOf(link);
    if (scheme == u"alipay" || scheme == u"alipays")
        return PaymentApp::alipay;
    if (scheme == u"weixin")
        return PaymentApp::wechat;
    return std::nullopt;
}

QString probeUrlOf(PaymentApp app)
{
    // Whatever is not alipay takes the second branch, here and in appNameOf(), so a new PaymentApp
    // value needs its own case in both.
    return app == PaymentApp::alipay ? QStringLiteral("alipays://") : QStringLiteral("weixin://");
}

QString appNameOf(PaymentApp app)
{
    return app == PaymentApp::alipay ? QStringLiteral("支付宝") : QStringLiteral("微信支付");
}

bool isWebScheme(const QString& url)
{
    const QString scheme = schemeOf(url);
    return scheme == u"http" || scheme == u"https" || scheme == u"about" || scheme == u"data"
        || scheme == u"blob";
}

bool isSuccessUrl(const QString& url)
{
    // The match is case-sensitive and may lie anywhere in the URL, the query included.
    return url.contains(u"success") || url.contains(u"/#/order/");
}

std::optional<QString> tradeNumberOf(const QString& url)
{
    static const QRegularExpression order(QStringLiteral("/#/order/([^/?#]+)"));
    const QRegularExpressionMatch match = order.match(url);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1);
}

Navigation decideNavigation(const QString& url, bool completed)
{
    // Comes first so that after the outcome not even a payment link is handed on.
    if (completed)
        return Navigation::blocked;
    if (isPaymentScheme(url))
        return Navigation::paymentLink;
    if (isSuccessUrl(url))
        return Navigation::success;
    if (!isWebScheme(url))
        return Navigation::refused;
    return Navigation::navigate;
}

PageStartCheck checkPageStart(const QString& url)
{
    if (url.contains(u"success"))
        return {PageStartCheck::success, std::nullopt};
    if (url.contains(u"/#/order/"))
        return {PageStartCheck::success, tradeNumberOf(url)};
    // A URL with both words, such as "/cancel?error=1", counts as cancelled.
    if (url.contains(u"cancel"))
        return {PageStartCheck::cancelled, std::nullopt};
    if (url.contains(u"error"))
        return {PageStartCheck::error, std::nullopt};
    return {};
}

// The script wraps window.open, location.assign, location.replace and the href setter, and listens
// for clicks in the capture phase, ahead of handlers on the link itself. Calls with other URLs go
// to the saved originals. Each location change sits in a try block, since a browser may refuse to
// redefine these members and the remaining hooks must still be installed. A caught link goes to
// the channel object, or waits in window.__paymentSchemeQueue until the channel script replays it.
// The prefixes here include "://", unlike the scheme test above.
QString interceptorScript()
{
    // The page's own script may run before or after this one; the flag keeps a second run from wrapping the
    // wrappers.
    return QStringLiteral(R"js((function () {
    if (window.paymentSchemeInterceptorInjected) {
        return;
    }
    window.paymentSchemeInterceptorInjected = true;
    console.log('payment link interceptor: installing');
    var prefixes = ['alipay://', 'alipays://', 'weixin://'];
    function isPaymentLink(url) {
        if (typeof url !== 'string') {
            url = url === undefined || url === null ? '' : String(url);
        }
        for (var i = 0; i < prefixes.length; ++i) {
            if (url.indexOf(prefixes[i]) === 0) {
                return true;
            }
        }
        return false;
    }
    function post(url) {
        console.log('payment link interceptor: handing on ' + url);
        if (window.PaymentSchemeHandler) {
            window.PaymentSchemeHandler.postMessage(String(url));
        } else {
            (window.__paymentSchemeQueue = window.__paymentSchemeQueue || []).push(String(url));
        }
    }
    var originalOpen = window.open;
    window.open = function (url) {
        if (isPaymentLink(url)) {
            post(url);
            return undefined;
        }
        return originalOpen.apply(window, arguments);
    };
    var originalAssign = window.location.assign.bind(window.location);
    var originalReplace = window.location.replace.bind(window.location);
    try {
        window.location.assign = function (url) {
            if (isPaymentLink(url)) {
                post(url);
                return;
            }
            originalAssign(url);
        };
        window.location.replace = function (url) {
            if (isPaymentLink(url)) {
                post(url);
                return;
            }
            originalReplace(url);
        };
    } catch (e) {
        console.log('payment link interceptor: location functions kept: ' + e);
    }
    try {
        var hrefProperty = Object.getOwnPropertyDescriptor(Location.prototype, 'href');
        Object.defineProperty(window.location, 'href', {
            configurable: true,
            get: function () { return window.location.toString(); },
            set: function (url) {
                if (isPaymentLink(url)) {
                    post(url);
                    return;
                }
                hrefProperty.set.call(window.location, url);
            }
        });
    } catch (e) {
        console.log('payment link interceptor: location.href kept: ' + e);
    }
    document.addEventListener('click', function (event) {
        var node = event.target;
        while (node && node.tagName !== 'A') {
            node = node.parentElement;
        }
        if (node && isPaymentLink(node.getAttribute('href'))) {
            event.preventDefault();
            event.stopPropagation();
            post(node.getAttribute('href'));
        }
    }, true);
    console.log('payment link interceptor: installed');
})();)js");
}

} // namespace zindle::payment_web
