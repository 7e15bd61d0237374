/*
 * Searches for a reachable panel address in stages, each settled by the same HTTP probe, and
 * remembers a winner found through a mirror in a process-wide slot and in the preferences.
 * fetchValidDomain drives the search and returns at the first address that passes; mirrors are
 * read only when there is no override and the cache is bypassed or yields nothing reachable. A
 * mirror's body goes through optional decryption, JSON parsing and candidate extraction, and an
 * unusable body merely moves the search to the next mirror. A successful probe also hands its
 * "data" object to GuestConfigService.
 */
#include "features/panel/data/domain_service.h"

#include "core/async/task_helpers.h"
#include "core/async/timer_source.h"
#include "core/http_client/remote_config.h"
#include "core/http_client/remote_config_settings.h"
#include "core/logger/logger.h"
#include "features/config_option/data/config_options.h"
#include "features/panel/data/guest_config_service.h"
#include "features/panel/data/panel_settings.h"
#include "features/panel/data/panel_timestamp.h"
#include "features/panel/model/panel_exception.h"

namespace zindle {

namespace {

using Json = nlohmann::ordered_json;

struct DomainCache
{
    QString url;
    QDateTime at;
};

std::optional<DomainCache>& domainCache()
{
    static std::optional<DomainCache> cache;
    return cache;
}

Logger& domainLog()
{
    return Logger::get(QStringLiteral("DomainService"));
}

// Supplies the time both for stamping an entry and for judging its age, so the two stay
// comparable.
QDateTime domainClock()
{
    return TimerSource::instance().currentDateTime();
}

// Brings the override into a form to which probePath, which starts with a slash, can be appended:
// " host// " gives "host". A text of slashes alone ends up empty and so counts as no override.
QString trimmedOverride()
{
    QString url = PanelSettings::urlOverride().trimmed();
    while (url.endsWith(u'/'))
        url.chop(1);
    return url;
}

// The candidates of a document; nothing when "api" is there but not text.
std::optional<QStringList> candidatesOf(const Json& document)
{
    QStringList out;
    const auto list = document.find("api_list");
    // A list wins over "api" even when it is empty; an "api_list" of another type falls through to
    // "api".
    if (list != document.end() && list->is_array()) {
        for (const auto& item : *list)
            out << RemoteConfig::valueText(item);
        return out;
    }
    const auto api = document.find("api");
    // An empty list and nullopt have the same effect in fetchValidDomain: this mirror offers no
    // candidate and the next one is read.
    if (api == document.end())
        return out;
    if (!api->is_string())
        return std::nullopt;
    out << QString::fromStdString(api->get<std::string>());
    return out;
}

// The document a mirror serves, or nothing.
QCoro::Task<std::optional<Json>> readMirror(QString mirror)
{
    HttpResponse response;
    try {
        response = co_await DomainService::_httpClient().get(mirror);
    } catch (const std::exception& e) {
        domainLog().debug(QStringLiteral("mirror [%1] failed").arg(mirror), QString::fromUtf8(e.what()));
        co_return std::nullopt;
    }
    if (response.statusCode != 200 || response.body.isEmpty())
        co_return std::nullopt;
    const QString body = response.body.trimmed();
    // A body that does not decrypt is parsed as it stands, so a mirror may also serve plain JSON.
    const std::optional<QString> decrypted = DomainService::_decryptData(body);
    const QByteArray text = (decrypted ? *decrypted : body).toUtf8();
    // With exceptions switched off, malformed text gives a discarded value, which is not an
    // object. The one check below therefore covers bad JSON as well as a list or a number.
    Json document = Json::parse(text.constBegin(), text.constEnd(), nullptr, false);
    if (!document.is_object()) {
        domainLog().debug(QStringLiteral("mirror [%1] gave no JSON object").arg(mirror));
        co_return std::nullopt;
    }
    co_return document;
}

} // namespace

QCoro::Task<QString> DomainService::fetchValidDomain(bool forceRefresh)
{
    const QString override = trimmedOverride();
    // An override shuts out both cache and mirrors: when it does not answer, the call fails
    // instead of looking elsewhere. This path does not write it to the cache.
    if (!override.isEmpty()) {
        const bool reachable = co_await _checkDomainAccessibility(override);
        if (reachable)
            co_return override;
        throw PanelException::discovery(QStringLiteral("临时 API 不可用: ") + override);
    }

    if (!forceRefresh) {
        const std::optional<QString> cached = co_await getCachedDomain();
        if (cached) {
            // A memory hit comes back unprobed, so it is tested here. If it fails it stays stored
            // while the search goes on to the mirrors, and a candidate found there overwrites it.
            const bool reachable = co_await _checkDomainAccessibility(*cached);
            if (reachable)
                co_return *cached;
        }
    }

    const QStringList mirrors = RemoteConfigSettings::current().sourceUrls;
    // Mirrors and candidates are tried strictly one at a time, in order. With candidates A and B
    // where only B answers, A's probe is awaited to its end first, and the later mirrors are not
    // read.
    for (const QString& mirror : mirrors) {
        const std::optional<Json> document = co_await readMirror(mirror);
        if (!document)
            continue;
        const std::optional<QStringList> candidates = candidatesOf(*document);
        if (!candidates)
            continue;
        for (const QString& candidate : *candidates) {
            const bool reachable = co_await _checkDomainAccessibility(candidate);
            if (reachable) {
                domainLog().info(QStringLiteral("panel address found: [%1]").arg(candidate));
                // Not awaited: the memory cache is set at once, the preferences follow.
                detached(_updateCache(candidate));
                co_return candidate;
            }
        }
    }
    throw PanelException::discovery(QStringLiteral("无法从任何源获取有效域名"));
}

QCoro::Task<std::optional<QString>> DomainService::getCachedDomain()
{
    auto& memory = domainCache();
    if (memory) {
        if (isYoungerThan(memory->at, domainClock(), cacheLifetime))
            co_return memory->url;
        // Only the memory entry is dropped; the preferences are still consulted and judged by
        // their own stamp.
        memory.reset();
    }
    try {
        const auto store = PanelSettings::preferences();
        const std::optional<QString> url = store->getString(cachedDomainKey);
        const std::optional<QString> stamp = store->getString(cachedDomainTimestampKey);
        if (!url || !stamp)
            co_return std::nullopt;
        // Without a readable time the age is unknown, so the entry is treated as absent.
        const std::optional<QDateTime> at = parsePanelTimestamp(*stamp);
        if (!at)
            co_return std::nullopt;
        if (!isYoungerThan(*at, domainClock(), cacheLifetime)) {
            co_await _clearPersistentCache();
            co_return std::nullopt;
        }
        // The stored time is carried over, not renewed: an address saved five hours ago has one
        // hour left in memory too. If the probe below fails, _clearPersistentCache takes this
        // entry out again.
        domainCache() = DomainCache{*url, *at};
        const bool reachable = co_await _checkDomainAccessibility(*url);
        if (reachable)
            co_return *url;
        co_await _clearPersistentCache();
    } catch (const std::exception& e) {
        domainLog().debug(QStringLiteral("cached panel address unreadable"), QString::fromUtf8(e.what()));
    }
    co_return std::nullopt;
}

QCoro::Task<bool> DomainService::_checkDomainAccessibility(QString domain)
{
    HttpResponse response;
    try {
        response = co_await _httpClient().get(domain + probePath);
    } catch (const std::exception& e) {
        domainLog().debug(QStringLiteral("probe of [%1] failed").arg(domain), QString::fromUtf8(e.what()));
        co_return false;
    }
    if (response.statusCode != 200 || response.body.isEmpty())
        co_return false;
    // A captive portal answers 200 with a page of its own: only the panel's JSON object counts.
    const QByteArray text = response.body.toUtf8();
    const Json answer = Json::parse(text.constBegin(), text.constEnd(), nullptr, false);
    if (!answer.is_object()) {
        domainLog().debug(QStringLiteral("probe of [%1] answered without a JSON object").arg(domain));
        co_return false;
    }
    const auto data = answer.find("data");
    if (data != answer.end() && data->is_object()) {
        try {
            // Awaited, so the guest configuration has been handled before the probe reports
            // success. A failure here is only logged, because the address itself has already
            // proved reachable.
            co_await GuestConfigService::saveConfigToCache(*data);
        } catch (const std::exception& e) {
            domainLog().debug(QStringLiteral("guest configuration from the probe not cached"),
                              QString::fromUtf8(e.what()));
        }
    }
    co_return true;
}

QCoro::Task<> DomainService::_updateCache(QString domain)
{
    const QDateTime now = domainClock();
    // Has to stay ahead of the first co_await, since fetchValidDomain does not wait for this task.
    // The single clock reading gives memory and preferences the same age.
    domainCache() = DomainCache{domain, now};
    try {
        const auto store = PanelSettings::preferences();
        co_await store->setString(cachedDomainKey, domain);
        co_await store->setString(cachedDomainTimestampKey, panelTimestampText(now));
    } catch (const std::exception& e) {
        domainLog().debug(QStringLiteral("panel address not stored"), QString::fromUtf8(e.what()));
    }
}

QCoro::Task<> DomainService::_clearPersistentCache()
{
    try {
        const auto store = PanelSettings::preferences();
        co_await store->remove(cachedDomainKey);
        co_await store->remove(cachedDomainTimestampKey);
        // Reached only after both removals went through. getCachedDomain relies on it to drop the
        // address it restored just before a failed probe.
        domainCache().reset();
    } catch (const std::exception& e) {
        domainLog().debug(QStringLiteral("panel address cache not cleared"), QString::fromUtf8(e.what()));
    }
}

std::optional<QString> DomainService::_decryptData(const QString& text)
{
    return RemoteConfig::_decryptData(text);
}

ProxyAwareHttpClient& DomainService::_httpClient()
{
    // Lives for the process; requests keep what they need, so exit order does not matter.
    static auto* client = new ProxyAwareHttpClient(QStringLiteral("Zindle/1.0"));
    // The port is read again on each call, so a changed setting reaches the shared client with the
    // next request; an unchanged one leaves the client alone.
    const qint64 port = ConfigOptions::mixedPortIn(PanelSettings::preferences());
    if (client->proxyPort() != int(port))
        client->setProxyPort(int(port));
    return *client;
}

void DomainService::resetMemoryCache()
{
    domainCache().reset();
}

} // namespace zindle
