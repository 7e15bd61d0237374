#include "features/panel/notifier/panel_refusal.h"

#include <QStringList>
#include <nlohmann/json.hpp>

namespace zindle {

namespace {

QString jsonText(const nlohmann::ordered_json& value)
{
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    return QString::fromStdString(value.dump());
}

} // namespace

QString readPanelRefusal(const QString& errorText, const QString& fallback,
                         const std::function<QString(const QString&)>& map)
{
    if (!errorText.contains(QStringLiteral("message")))
        return fallback;
    const qsizetype first = errorText.indexOf(u'{');
    const qsizetype last = errorText.lastIndexOf(u'}');
    if (first < 0 || last < 0 || first >= last)
        return fallback;
    const auto object
        = nlohmann::ordered_json::parse(errorText.mid(first, last - first + 1).toStdString(), nullptr, false);
    if (object.is_discarded() || !object.is_object() || !object.contains("message"))
        return fallback;
    QString result = map(jsonText(object["message"]));
    if (const auto errors = object.find("errors"); errors != object.end() && errors->is_object()) {
        QStringList lines;
        for (const auto& [field, items] : errors->items()) {
            if (!items.is_array())
                continue;
            for (const auto& item : items)
                lines.append(map(jsonText(item)));
        }
        if (!lines.isEmpty())
            result = lines.join(u'\n');
    }
    return result;
}

} // namespace zindle
