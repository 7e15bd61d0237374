#pragma once

#include "features/panel/data/http_service.h"
#include "features/panel/model/panel_exception.h"

#include <QList>
#include <QString>
#include <nlohmann/json.hpp>

namespace zindle::panel_detail {

using Json = nlohmann::ordered_json;

// "Authorization" with the token, verbatim.
[[nodiscard]] PanelHeaders authorization(const QString& token);

// The answer's "data", or null when the key is missing.
[[nodiscard]] const Json* dataOf(const Json& answer);

// Each item of the "data" list converted with fromJson; a missing "data", a "data" that is not a list or a
// failing item fails with PanelException::format.
template <typename Record> QList<Record> recordList(const Json& answer, const char* what)
{
    const Json* data = dataOf(answer);
    if (!data || !data->is_array())
        throw PanelException::format(QStringLiteral("%1: \"data\" is not a list").arg(QLatin1String(what)));
    QList<Record> records;
    for (const Json& item : *data)
        records.append(Record::fromJson(item));
    return records;
}

// An app failure whose text is prefix followed by the text of the failure being handled; status and body of
// a refusal are kept.
[[nodiscard]] PanelException rewrapped(const QString& prefix, const std::exception& inner);

} // namespace zindle::panel_detail
