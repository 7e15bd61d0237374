#pragma once

#include "core/localization/app_locale.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

namespace zindle {

// The panel's HTTP core. All its state is process-wide; an instance is made per use.
class HttpService
{
public:
    // The UI locale every request reads for its "Accept-Language"; the root view writes it on every build.
    static inline std::optional<AppLocale> currentLocale;
    static void setBaseUrl(QString baseUrl);
    [[nodiscard]] static QString baseUrl();
    // "zh-CN", "zh-TW" or "en".
    [[nodiscard]] static QString acceptLanguage();

    // GET base URL + path. Answers the JSON object of a 200 answer; throws otherwise.
    QCoro::Task<nlohmann::ordered_json> getRequest(QString path,
                                                   QList<std::pair<QByteArray, QByteArray>> headers = {});
};

} // namespace zindle
