#pragma once

#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>

namespace zindle {

// What an analytics event may carry of a text: each secret replaced by "***" (longest first, so a secret
// that contains another goes whole), then every URL cut to its scheme, host and port (urlForLog), since
// subscription and panel addresses carry tokens in their paths and queries.
QString redactText(QString text, const QStringList& secrets);

// The parameters with redactText applied to every text value, nested ones too; keys, numbers and booleans
// stay as they are.
nlohmann::ordered_json redactParameters(nlohmann::ordered_json parameters, const QStringList& secrets);

} // namespace zindle
