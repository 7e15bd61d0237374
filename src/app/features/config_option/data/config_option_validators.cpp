/*
 * Builds the option sets that preference entries are created with: a validator, offered values, a
 * default, and the mapFrom and mapTo pair between stored text and typed value. Unknown enum text
 * goes through required to noValue, which throws.
 */
#include "features/config_option/data/config_option_validators.h"

#include "core/preferences/region.h"
#include "core/utils/validators.h"
#include "features/config_option/data/config_options.h"
#include "features/config_option/model/option_constants.h"

#include <stdexcept>
#include <string>

namespace zindle::option_validators {

bool notBlank(const QString& text)
{
    return !text.trimmed().isEmpty();
}

bool port(const qint64& value)
{
    // Goes through text to share the rule isPort applies to strings.
    return isPort(QString::number(value));
}

void noValue(const char* type, const QString& text)
{
    throw std::invalid_argument(std::string("No ") + type + " value for [" + text.toStdString() + "]");
}

Options<OptionalRange, QString> range(bool allowEmpty)
{
    Options<OptionalRange, QString> o;
    // allowEmpty affects parsing only; format takes whatever range it is given.
    o.mapFrom = [allowEmpty](const QString& text) { return OptionalRange::parse(text, allowEmpty); };
    o.mapTo = [](const OptionalRange& r) { return r.format(); };
    return o;
}

Options<qint64> checked(std::function<bool(const qint64&)> check)
{
    Options<qint64> o;
    o.validator = std::move(check);
    return o;
}

Options<QString> offeredText(QStringList offered, std::function<bool(const QString&)> check)
{
    Options<QString> o;
    // The offered texts are suggestions: check alone decides, so a value outside the list can
    // still be accepted.
    o.possibleValues = std::vector<QString>(offered.begin(), offered.end());
    o.validator = std::move(check);
    return o;
}

Options<DomainStrategy, QString> domainStrategyOptions()
{
    Options<DomainStrategy, QString> o;
    o.mapFrom = [](const QString& text) {
        // An unknown key such as "x" throws "No DomainStrategy value for [x]".
        return required(config_enums::domainStrategyFromKey(text), "DomainStrategy", text);
    };
    o.mapTo = [](const DomainStrategy& s) { return config_enums::key(s); };
    return o;
}

Options<QString> directDnsOptions()
{
    Options<QString> o = offeredText(option_constants::dnsAddresses(), notBlank);
    // Taken when the entry is built (first read and after each reset), not followed afterwards.
    o.defaultValueFunction = [](Ref& ref) -> std::optional<QString> {
        // Region::cn gets the China address and every other region the global one. Using read
        // rather than watch keeps a region change from rebuilding the entry.
        return ref.read(ConfigOptions::region) == Region::cn ? option_constants::chinaDnsBare
                                                             : option_constants::globalDnsBare;
    };
    return o;
}

} // namespace zindle::option_validators
