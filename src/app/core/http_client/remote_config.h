#pragma once

#include "core/http_client/proxy_aware_http_client.h"

#include <QCoroTask>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

namespace zindle {

// Reads the remote configuration document from the deployment's mirrors, one after the other, every time it
// is asked (nothing is cached). The getters never fail: anything that goes wrong gives the empty text.
class RemoteConfig
{
public:
    static QCoro::Task<QString> getOfficialWebsiteUrl();
    static QCoro::Task<QString> getTelegramUrl();

    // The first mirror's document that is a JSON object, or nothing.
    static QCoro::Task<std::optional<nlohmann::ordered_json>> _fetchConfig();
    // The decrypted text of the (trimmed) body, or nothing when it is not an encrypted document.
    static std::optional<QString> _decryptData(const QString& text);
    // The reader's own client; never given a proxy port, so it always connects directly.
    static ProxyAwareHttpClient& _httpClient();

    // The text form of a document value: a string as it is, any other non-null value as JSON text.
    static QString valueText(const nlohmann::ordered_json& value);

private:
    static QCoro::Task<QString> readKey(std::string key);
};

} // namespace zindle
