/*
 * Looks up single values in a remote JSON document. Each getter passes its key to readKey(), which
 * has _fetchConfig() walk the mirrors anew and turns the value found into text with valueText().
 */
#include "core/http_client/remote_config.h"

#include "core/http_client/crypto_utils.h"
#include "core/http_client/remote_config_settings.h"

namespace zindle {

QCoro::Task<QString> RemoteConfig::getOfficialWebsiteUrl()
{
    return readKey("website_url");
}

QCoro::Task<QString> RemoteConfig::getTelegramUrl()
{
    return readKey("tg_url");
}

// The key is taken by value so that it lives in the coroutine frame; the getters' temporary string
// is gone when a suspended task resumes.
QCoro::Task<QString> RemoteConfig::readKey(std::string key)
{
    try {
        const std::optional<nlohmann::ordered_json> document = co_await _fetchConfig();
        if (!document)
            co_return QString();
        const auto it = document->find(key);
        if (it == document->end())
            co_return QString();
        co_return valueText(*it);
    } catch (...) {
        co_return QString();
    }
}

QCoro::Task<std::optional<nlohmann::ordered_json>> RemoteConfig::_fetchConfig()
{
    // A copy, because replace() may change the settings while the loop is suspended in a request.
    const QStringList urls = RemoteConfigSettings::current().sourceUrls;
    for (const QString& url : urls) {
        HttpResponse response;
        try {
            response = co_await _httpClient().get(url);
        } catch (...) {
            continue;
        }
        if (response.statusCode != 200 || response.body.isEmpty())
            continue;
        const QString body = response.body.trimmed();
        // A body that does not decrypt is parsed as it stands, so a mirror may also serve plain
        // JSON.
        const std::optional<QString> decrypted = _decryptData(body);
        const QByteArray text = (decrypted ? *decrypted : body).toUtf8();
        // With exceptions off, malformed text gives a discarded value, which is not an object, so
        // the next mirror is tried.
        auto document = nlohmann::ordered_json::parse(text.constBegin(), text.constEnd(), nullptr, false);
        if (document.is_object())
            co_return document;
    }
    co_return std::nullopt;
}

std::optional<QString> RemoteConfig::_decryptData(const QString& text)
{
    try {
        return CryptoUtils::decryptData(text.trimmed());
    } catch (...) {
        return std::nullopt;
    }
}

ProxyAwareHttpClient& RemoteConfig::_httpClient()
{
    // Lives for the process; requests keep what they need, so exit order does not matter.
    static auto* client = new ProxyAwareHttpClient(QStringLiteral("Zindle/1.0"));
    return *client;
}

QString RemoteConfig::valueText(const nlohmann::ordered_json& value)
{
    if (value.is_null())
        return {};
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    // Compact JSON, so 42 gives "42"; invalid UTF-8 is replaced, where the default handler would
    // throw.
    return QString::fromStdString(
        value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

} // namespace zindle
