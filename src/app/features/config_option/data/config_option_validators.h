#pragma once

// The checks and stored-form conversions the option entries are built with. Internal to this folder.

#include "core/preferences/preferences_notifier.h"
#include "core/utils/optional_range.h"
#include "singbox/model/singbox_config_option.h"

#include <QString>
#include <QStringList>
#include <array>
#include <cstddef>
#include <functional>
#include <optional>

namespace zindle::option_validators {

template <typename T, typename P = T> using Options = typename PreferencesNotifier<T, P>::Options;

bool notBlank(const QString& text);
bool port(const qint64& value);

// Throws std::invalid_argument: text names no value of type.
[[noreturn]] void noValue(const char* type, const QString& text);

template <typename E> E required(std::optional<E> value, const char* type, const QString& text)
{
    if (!value)
        noValue(type, text);
    return *value;
}

// A range stored as its text; allowEmpty admits the empty range.
Options<OptionalRange, QString> range(bool allowEmpty);
Options<qint64> checked(std::function<bool(const qint64&)> check);
// Offers the given texts and accepts whatever passes check.
Options<QString> offeredText(QStringList offered, std::function<bool(const QString&)> check);
Options<DomainStrategy, QString> domainStrategyOptions();
// The direct DNS address, whose default follows the region.
Options<QString> directDnsOptions();

// An enum stored by its name among all.
template <typename E, std::size_t N> Options<E, QString> byName(const std::array<E, N>& all, const char* type)
{
    Options<E, QString> o;
    o.mapFrom = [all, type](const QString& text) {
        for (E v : all)
            if (config_enums::name(v) == text)
                return v;
        noValue(type, text);
    };
    o.mapTo = [](const E& v) { return config_enums::name(v); };
    return o;
}

} // namespace zindle::option_validators
