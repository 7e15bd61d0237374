#pragma once

#include "core/http_client/direct_exchange.h"
#include "core/localization/app_locale.h"
#include "core/logger/layer_loggers.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

namespace zindle {

using PanelHeaders = RequestHeaders;

// The one gateway to the account and commerce panel. Instances hold nothing: every instance shares the
// process-wide base URL, locale and failure counter below. Requests go straight to the panel (no proxy,
// no cookies kept, TLS verified) on the GUI thread; only an answer with status 200 and a JSON object body
// succeeds. Every failure is a PanelException. After three failed requests in a row, or while no base URL
// is known, the next request first runs a forced discovery of the panel address.
class HttpService : public InfraLogger
{
public:
    // A total deadline per request, redirects included.
    static constexpr std::chrono::milliseconds requestTimeout{20000};
    static constexpr int failuresBeforeDiscovery = 3;
    // GET only, and only within the base URL's scheme, host and port.
    static constexpr int maxRedirects = 5;

    // The panel's base URL (scheme, host, optional port); "" until discovered.
    static QString baseUrl;
    // The UI locale, written by the root view; none until it built once.
    static std::optional<AppLocale> currentLocale;
    // Failed requests since the last 200 answer or the last forced discovery.
    static int consecutiveFailures;
    // Back to the state of a fresh process (tests).
    static void reset();

    QCoro::Task<nlohmann::ordered_json> getRequest(QString path,
                                                   std::optional<PanelHeaders> headers = std::nullopt);
    // With requiresHeaders false the given headers are ignored entirely.
    QCoro::Task<nlohmann::ordered_json> postRequest(QString path, nlohmann::ordered_json body,
                                                    std::optional<PanelHeaders> headers = std::nullopt,
                                                    bool requiresHeaders = true);
    // Completes once a base URL is known; fails with the discovery failure.
    QCoro::Task<> ensureBaseUrl();
    // Forced discovery. A discovery already running is joined instead of starting another.
    QCoro::Task<> _refreshBaseUrl();
    // The base URL after a first discovery (the discovery cache allowed), or "" when none could be found.
    // Never fails; sends nothing when a base URL is known.
    static QCoro::Task<QString> initialize();

    // "zh-CN", "zh-TW" or "en".
    static QString _getAcceptLanguage();

    static inline const QString discoveryFailureMessage = QStringLiteral("无法获取有效的服务器地址");
};

} // namespace zindle
