#pragma once

#include "core/http_client/proxy_aware_http_client.h"

#include <QCoroTask>
#include <QString>
#include <chrono>
#include <optional>

namespace zindle {

// Finds a panel base URL that answers: the deployment's override alone when one is set; otherwise a cached
// address (six hours, in memory and in the preferences), then the candidates of the remote configuration
// document's mirrors in order. A candidate counts once its probe of the guest configuration answers 200
// with a JSON object; that answer also warms the guest configuration cache. Static, process-wide state;
// GUI thread only.
class DomainService
{
public:
    static constexpr std::chrono::hours cacheLifetime{6};
    static inline const QString probePath = QStringLiteral("/api/v1/guest/comm/config");
    static inline const QString cachedDomainKey = QStringLiteral("cached_domain");
    static inline const QString cachedDomainTimestampKey = QStringLiteral("cached_domain_timestamp");

    // The chosen base URL; fails (PanelException, kind discovery) when none answers.
    static QCoro::Task<QString> fetchValidDomain(bool forceRefresh = false);
    // A fresh cached base URL: from memory without a probe, or restored from the preferences and probed.
    static QCoro::Task<std::optional<QString>> getCachedDomain();
    // The probe. Never fails.
    static QCoro::Task<bool> _checkDomainAccessibility(QString domain);
    // Remembers a chosen base URL with the current time. Preference failures are ignored.
    static QCoro::Task<> _updateCache(QString domain);
    // Forgets the cache. Failures are ignored (and then the memory cache is kept).
    static QCoro::Task<> _clearPersistentCache();
    // The decrypted document, or nothing when the text is not an encrypted document.
    static std::optional<QString> _decryptData(const QString& text);
    // The discovery's own client ("Zindle/1.0"); its proxy port follows ConfigOptions::mixedPort.
    static ProxyAwareHttpClient& _httpClient();

    // Empties the memory cache (tests).
    static void resetMemoryCache();
};

} // namespace zindle
