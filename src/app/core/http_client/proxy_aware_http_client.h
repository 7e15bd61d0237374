#pragma once

#include "core/http_client/cancel_token.h"
#include "core/http_client/http_response.h"
#include "core/logger/layer_loggers.h"

#include <QCoroTask>
#include <QSet>
#include <QString>
#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>

namespace zindle {

// A URL the client cannot request: unparsable, not http or https, or without a host.
class HttpUrlFormatError : public std::invalid_argument
{
public:
    using std::invalid_argument::invalid_argument;
};

// The app's client for plain GET requests and file downloads. Before every request it probes the local
// proxy port; when something listens there the request goes through that proxy (and directly when the proxy
// cannot be reached), otherwise directly. Failures are thrown as HttpFailure.
//
// Requests keep the client's internals alive, so the client may be destroyed while requests are running.
class ProxyAwareHttpClient : public InfraLogger
{
public:
    static constexpr std::chrono::milliseconds connectTimeout{15000};
    static constexpr std::chrono::milliseconds sendTimeout{15000};
    static constexpr std::chrono::milliseconds receiveTimeout{15000};
    static constexpr std::chrono::milliseconds probeTimeout{5000};
    static constexpr int maxRedirects = 5;
    static constexpr int maxRetries = 3;

    explicit ProxyAwareHttpClient(QString userAgent);
    ~ProxyAwareHttpClient() override;
    ProxyAwareHttpClient(const ProxyAwareHttpClient&) = delete;
    ProxyAwareHttpClient& operator=(const ProxyAwareHttpClient&) = delete;

    void setProxyPort(int port);
    [[nodiscard]] int proxyPort() const;
    [[nodiscard]] const QString& userAgent() const;

    // Whether a TCP connection to 127.0.0.1 at port opens within the probe time-out. Never fails.
    QCoro::Task<bool> isPortOpen(int port);

    // GET; the body comes back as text (malformed UTF-8 replaced).
    QCoro::Task<HttpResponse> get(QString url);
    // GET with the body streamed into the file at savePath; the file is deleted on failure or cancellation.
    QCoro::Task<HttpResponse> download(QString url, QString savePath,
                                       std::optional<CancelToken> cancelToken = {},
                                       std::optional<QString> userAgent = {});

    // Statuses after which a request is tried again.
    static const QSet<int>& retryableStatuses();

    struct Impl;

private:
    std::shared_ptr<Impl> d;
};

} // namespace zindle
