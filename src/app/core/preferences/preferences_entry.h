#pragma once

// A typed, validated view of one preference key.
//
//   PreferencesEntry<ActionsAtClosing, QString> entry(store, "action_at_close", ActionsAtClosing::ask,
//       {.mapFrom = actionsAtClosingFromName, .mapTo = actionsAtClosingName});
//   ActionsAtClosing a = entry.read();              // never throws; the default when nothing usable is
//   stored bool stored = co_await entry.write(ActionsAtClosing::hide);
//
// T is the type the app works with, P the stored form (one of QString, bool, qint64, double, QStringList; int
// is stored as qint64; QVariant means "any stored kind"). Without mapFrom the stored value must itself be a
// T. An entry holds no cached value. A secret entry (PreferencesEntry::secret) keeps its value in the
// SecureStore under the same key and its log lines name the key only.

#include "core/async/uncaught_error.h"
#include "core/logger/layer_loggers.h"
#include "core/preferences/preferences_store.h"
#include "core/preferences/secure_store.h"

#include <QCoroTask>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <typeinfo>

namespace zindle {

// A value whose stored form is none of the store's kinds.
class PreferenceFormatError : public std::runtime_error
{
public:
    PreferenceFormatError()
        : std::runtime_error("FormatException: Invalid Type")
    { }
};

namespace preferences_detail {

// The class name of a type without namespaces ("ActionsAtClosing").
QString demangledName(const std::type_info& type);

template <typename T>
inline constexpr bool isStoreKind
    = std::is_same_v<
          T,
          QString> || std::is_same_v<T, bool> || std::is_same_v<T, qint64> || std::is_same_v<T, double> || std::is_same_v<T, QStringList>;

// The type's name in log lines.
template <typename T> QString typeName()
{
    if constexpr (std::is_same_v<T, QString>)
        return QStringLiteral("String");
    else if constexpr (std::is_same_v<T, bool>)
        return QStringLiteral("bool");
    else if constexpr (std::is_same_v<T, qint64> || std::is_same_v<T, int>)
        return QStringLiteral("int");
    else if constexpr (std::is_same_v<T, double>)
        return QStringLiteral("double");
    else if constexpr (std::is_same_v<T, QStringList>)
        return QStringLiteral("List<String>");
    else if constexpr (std::is_same_v<T, QVariant>)
        return QStringLiteral("dynamic");
    else
        return demangledName(typeid(T));
}

PreferenceValue variantToStored(const QVariant& v);
QVariant storedToVariant(const PreferenceValue& v);

[[noreturn]] void throwTypeMismatch(const PreferenceValue& found, const QString& wanted);

// The stored value as a T; PreferenceTypeError when it is another kind.
template <typename T> T fromStored(const PreferenceValue& v)
{
    if constexpr (std::is_same_v<T, QVariant>) {
        return storedToVariant(v);
    } else if constexpr (isStoreKind<T>) {
        if (const T* p = std::get_if<T>(&v))
            return *p;
        throwTypeMismatch(v, typeName<T>());
    } else if constexpr (std::is_same_v<T, int>) {
        if (const qint64* p = std::get_if<qint64>(&v); p && *p >= INT_MIN && *p <= INT_MAX)
            return int(*p);
        throwTypeMismatch(v, typeName<T>());
    } else {
        throwTypeMismatch(v, typeName<T>());
    }
}

// The stored form of a value; PreferenceFormatError for anything the store cannot hold.
template <typename P> PreferenceValue toStored(const P& p)
{
    if constexpr (isStoreKind<P>)
        return p;
    else if constexpr (std::is_same_v<P, int>)
        return qint64(p);
    else if constexpr (std::is_same_v<P, QVariant>)
        return variantToStored(p);
    else
        throw PreferenceFormatError();
}

// A value as a warning line shows it.
template <typename T> QString valueText(const T& v)
{
    if constexpr (isStoreKind<T> || std::is_same_v<T, int>)
        return preferenceValueText(toStored(v));
    else if constexpr (std::is_same_v<T, QVariant>)
        return v.toString();
    else if constexpr (std::is_enum_v<T>)
        return QString::number(static_cast<qint64>(v));
    else
        return QStringLiteral("instance of ") + typeName<T>();
}

// A stored-form value taken as a T (the raw operations): the same value when P is T.
template <typename T, typename P> T rawToValue(const P& raw)
{
    if constexpr (std::is_same_v<T, P>)
        return raw;
    else
        return fromStored<T>(toStored<P>(raw));
}

} // namespace preferences_detail

template <typename T, typename P = T> class PreferencesEntry : public InfraLogger
{
public:
    using MapFrom = std::function<T(const P&)>;
    using MapTo = std::function<P(const T&)>;
    using Validator = std::function<bool(const T&)>;

    struct Options
    {
        MapFrom mapFrom{};
        MapTo mapTo{};
        Validator validator{}; // refuses values it returns false for
    };

    PreferencesEntry(std::shared_ptr<PreferencesStore> store, QString key, T defaultValue,
                     Options options = {})
        : m_store(std::move(store))
        , m_key(std::move(key))
        , m_default(std::move(defaultValue))
        , m_options(std::move(options))
    { }

    // An entry whose value lives in the secure store under the same key.
    static PreferencesEntry secret(std::shared_ptr<SecureStore> secure, QString key, T defaultValue,
                                   Options options = {})
    {
        PreferencesEntry entry(nullptr, std::move(key), std::move(defaultValue), std::move(options));
        entry.m_secure = std::move(secure);
        return entry;
    }

    [[nodiscard]] const QString& key() const { return m_key; }
    [[nodiscard]] const T& defaultValue() const { return m_default; }
    [[nodiscard]] bool isSecret() const { return m_secure != nullptr; }
    [[nodiscard]] const Options& options() const { return m_options; }

    // The current value; the default when nothing usable is stored. Never throws.
    [[nodiscard]] T read() const
    {
        using namespace preferences_detail;
        logger().debug([&] {
            return QStringLiteral("getting persisted preference [") + m_key + QStringLiteral("](")
                + typeName<T>() + u')';
        });
        try {
            const std::optional<PreferenceValue> stored = storedValue();
            if (!stored)
                return m_default;
            T value = m_options.mapFrom ? m_options.mapFrom(fromStored<P>(*stored)) : fromStored<T>(*stored);
            if (m_options.validator && !m_options.validator(value))
                return m_default;
            return value;
        } catch (...) {
            const ErrorInfo error = ErrorInfo::current(currentStackText());
            logger().warning(QStringLiteral("error getting preference[") + m_key + QStringLiteral("]: ")
                                 + error.text(),
                             error);
            return m_default;
        }
    }

    // Stores value; true when stored. Never throws.
    QCoro::Task<bool> write(T value) const
    {
        using namespace preferences_detail;
        Logger& log = logger();
        const QString key = m_key;
        auto store = m_store;
        auto secure = m_secure;
        try {
            const P raw = m_options.mapTo ? m_options.mapTo(value) : rawFromValue(value);
            if (secure) {
                log.debug([&] {
                    return QStringLiteral("updating preference [") + key + QStringLiteral("](")
                        + typeName<T>() + u')';
                });
            } else {
                log.debug([&] {
                    return QStringLiteral("updating preference [") + key + QStringLiteral("](")
                        + typeName<T>() + QStringLiteral(") to [") + valueText(raw) + u']';
                });
            }
            if (m_options.validator && !m_options.validator(value)) {
                const QString shown = secure ? QStringLiteral("<hidden>") : valueText(value);
                log.warning(QStringLiteral("invalid value [") + shown + QStringLiteral("] for preference [")
                            + key + QStringLiteral("](") + typeName<T>() + u')');
                co_return false;
            }
            PreferenceValue stored = toStored<P>(raw);
            bool ok = false;
            if (secure) {
                const QString* text = std::get_if<QString>(&stored);
                if (!text)
                    throw PreferenceFormatError();
                ok = co_await secure->write(key, *text);
            } else {
                ok = co_await store->set(key, std::move(stored));
            }
            if (!ok)
                log.warning(QStringLiteral("error updating preference[") + key
                            + QStringLiteral("]: the value could not be persisted"));
            co_return ok;
        } catch (...) {
            const ErrorInfo error = ErrorInfo::current(currentStackText());
            log.warning(QStringLiteral("error updating preference[") + key + QStringLiteral("]: ")
                            + error.text(),
                        error);
            co_return false;
        }
    }

    // Turns a stored-form value into a value and writes it: the value when stored, nothing otherwise.
    // Throws (before writing) when raw is not a T and there is no mapFrom, or when mapFrom throws.
    QCoro::Task<std::optional<T>> writeRaw(P raw) const
    {
        T value = m_options.mapFrom ? m_options.mapFrom(raw) : preferences_detail::rawToValue<T, P>(raw);
        auto self = *this; // the entry may go away while the write is pending
        if (co_await self.write(value))
            co_return value;
        co_return std::nullopt;
    }

    // Removes the key. Never throws.
    QCoro::Task<> remove() const
    {
        Logger& log = logger();
        const QString key = m_key;
        auto store = m_store;
        auto secure = m_secure;
        try {
            bool ok = false;
            if (secure)
                ok = co_await secure->remove(key);
            else
                ok = co_await store->remove(key);
            if (!ok)
                log.warning(QStringLiteral("error removing preference[") + key
                            + QStringLiteral("]: the removal could not be persisted"));
        } catch (...) {
            const ErrorInfo error = ErrorInfo::current(currentStackText());
            log.warning(QStringLiteral("error removing preference[") + key + QStringLiteral("]: ")
                            + error.text(),
                        error);
        }
    }

    // The stored form of a value: mapTo of it, else the value itself (PreferenceTypeError when it is no P).
    [[nodiscard]] P toRaw(const T& value) const
    {
        return m_options.mapTo ? m_options.mapTo(value) : rawFromValue(value);
    }

    // What the store holds under the key, unconverted.
    [[nodiscard]] std::optional<PreferenceValue> storedValue() const
    {
        if (m_secure) {
            if (auto v = m_secure->read(m_key))
                return PreferenceValue(*v);
            return std::nullopt;
        }
        return m_store->get(m_key);
    }

private:
    static P rawFromValue(const T& value)
    {
        if constexpr (std::is_same_v<T, P>)
            return value;
        else if constexpr (std::is_same_v<P, QVariant>)
            return preferences_detail::storedToVariant(preferences_detail::toStored<T>(value));
        else
            return preferences_detail::fromStored<P>(preferences_detail::toStored<T>(value));
    }

    std::shared_ptr<PreferencesStore> m_store;
    std::shared_ptr<SecureStore> m_secure;
    QString m_key;
    T m_default;
    Options m_options;
};

} // namespace zindle
