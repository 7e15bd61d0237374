/*
 * Reads typed fields out of JSON objects for the panel records. Every reader goes through find,
 * which makes a null value look like a missing key. Strict readers then report a wrong type
 * through wrongType, required ones also report a missing value, and lenient ones turn both into
 * none.
 */
#include "features/panel/model/detail/json_fields.h"

#include "features/panel/model/panel_exception.h"

namespace zindle::panel_json {

namespace {

// Never returns, which is why callers go on to use the value without an else branch.
[[noreturn]] void wrongType(const char* record, const char* key, const char* expected)
{
    throw PanelException::format(
        QStringLiteral("%1.%2 is not %3")
            .arg(QLatin1String(record), QLatin1String(key), QLatin1String(expected)));
}

} // namespace

// The pointer refers into object, so it holds only while object lives and is not changed. On a
// value that is not an object the search finds nothing and the result is null.
const Json* find(const Json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return nullptr;
    return &*it;
}

const Json& requireObject(const Json& value, const char* record)
{
    if (!value.is_object())
        throw PanelException::format(QStringLiteral("%1 is not a JSON object").arg(QLatin1String(record)));
    return value;
}

std::optional<qint64> integer(const Json& object, const char* record, const char* key)
{
    const Json* v = find(object, key);
    if (!v)
        return std::nullopt;
    // The test goes by how the number was parsed: 5 passes, 5.0 is a float and fails.
    if (!v->is_number_integer())
        wrongType(record, key, "an integer");
    // The parser stores non-negative integers as unsigned and negative ones as signed, so 5 takes
    // this branch and -5 the next.
    if (v->is_number_unsigned())
        return qint64(v->get<quint64>());
    return v->get<qint64>();
}

std::optional<double> real(const Json& object, const char* record, const char* key)
{
    const Json* v = find(object, key);
    if (!v)
        return std::nullopt;
    // Integers pass too: 5 reads as 5.0.
    if (!v->is_number())
        wrongType(record, key, "a number");
    return v->get<double>();
}

std::optional<QString> text(const Json& object, const char* record, const char* key)
{
    const Json* v = find(object, key);
    if (!v)
        return std::nullopt;
    if (!v->is_string())
        wrongType(record, key, "a text");
    return QString::fromStdString(v->get<std::string>());
}

std::optional<bool> boolean(const Json& object, const char* record, const char* key)
{
    const Json* v = find(object, key);
    if (!v)
        return std::nullopt;
    if (!v->is_boolean())
        wrongType(record, key, "a boolean");
    return v->get<bool>();
}

qint64 requiredInteger(const Json& object, const char* record, const char* key)
{
    // A wrong type already fails inside integer; only a missing or null value reaches the check
    // below, and it gives the same message, such as "Notice.id is not an integer".
    const std::optional<qint64> v = integer(object, record, key);
    if (!v)
        wrongType(record, key, "an integer");
    return *v;
}

QString requiredText(const Json& object, const char* record, const char* key)
{
    std::optional<QString> v = text(object, record, key);
    if (!v)
        wrongType(record, key, "a text");
    return *v;
}

std::optional<qint64> lenientInteger(const Json& object, const char* key)
{
    const Json* v = find(object, key);
    if (!v || !v->is_number_integer())
        return std::nullopt;
    if (v->is_number_unsigned())
        return qint64(v->get<quint64>());
    return v->get<qint64>();
}

std::optional<double> lenientReal(const Json& object, const char* key)
{
    const Json* v = find(object, key);
    if (!v || !v->is_number())
        return std::nullopt;
    return v->get<double>();
}

std::optional<QString> lenientText(const Json& object, const char* key)
{
    const Json* v = find(object, key);
    if (!v || !v->is_string())
        return std::nullopt;
    return QString::fromStdString(v->get<std::string>());
}

bool isOne(const Json& object, const char* key)
{
    const Json* v = find(object, key);
    // Compared as a double, so 1 and 1.0 both count, while true and "1" do not.
    return v && v->is_number() && v->get<double>() == 1.0;
}

} // namespace zindle::panel_json
