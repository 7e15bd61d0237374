#pragma once

// The reactive holder of one PreferencesEntry: its state is the entry's value, read once when the notifier is
// built; it changes only through update, updateRaw and reset.
//
//   inline const auto silentStart = PreferencesNotifier<bool>::create("silent_start", false);
//   bool on = container.read(silentStart);
//   co_await container.notifier(silentStart).update(true);
//
// Building a notifier needs the loaded store (sharedPreferencesProvider), which the "preferences" start-up
// step opens before any preference is read.

#include "core/preferences/preferences_entry.h"
#include "core/preferences/preferences_provider.h"
#include "core/providers/provider_container.h"

#include <QCoroTask>
#include <memory>
#include <optional>
#include <vector>

namespace zindle {

template <typename T, typename P = T> class PreferencesNotifier : public Notifier<T>
{
public:
    using Entry = PreferencesEntry<T, P>;
    using ProviderType = NotifierProvider<PreferencesNotifier>;

    struct Options
    {
        // May compute the default from other providers; nothing means the plain default value.
        std::function<std::optional<T>(Ref&)> defaultValueFunction{};
        typename Entry::MapFrom mapFrom{};
        typename Entry::MapTo mapTo{};
        // What choice screens offer; not enforced.
        std::optional<std::vector<T>> possibleValues{};
        typename Entry::Validator validator{};
    };

    // A keep-alive provider of a notifier over the key. The provider is named after the key.
    static ProviderType create(QString key, T defaultValue, Options options = {})
    {
        return make(std::move(key), std::move(defaultValue), std::move(options), false, std::nullopt);
    }
    // A provider disposed as soon as nothing listens; its next reader reads the store again.
    static ProviderType createAutoDispose(QString key, T defaultValue)
    {
        return make(std::move(key), std::move(defaultValue), {}, false, AutoDispose{});
    }
    // A keep-alive provider whose value lives in the secure store under the key (credentials).
    static ProviderType createSecret(QString key, T defaultValue, Options options = {})
    {
        return make(std::move(key), std::move(defaultValue), std::move(options), true, std::nullopt);
    }

    struct Config
    {
        QString key;
        T defaultValue;
        Options options;
        bool secret = false;
    };

    explicit PreferencesNotifier(std::shared_ptr<const Config> config)
        : m_config(std::move(config))
    { }

    T build(Ref& ref) override
    {
        T defaultValue = m_config->defaultValue;
        if (m_config->options.defaultValueFunction)
            if (auto computed = m_config->options.defaultValueFunction(ref))
                defaultValue = std::move(*computed);
        typename Entry::Options entryOptions{m_config->options.mapFrom, m_config->options.mapTo,
                                             m_config->options.validator};
        if (m_config->secret)
            m_entry.emplace(Entry::secret(ref.read(secureStoreProvider), m_config->key,
                                          std::move(defaultValue), std::move(entryOptions)));
        else
            m_entry.emplace(ref.read(sharedPreferencesProvider), m_config->key, std::move(defaultValue),
                            std::move(entryOptions));
        return m_entry->read();
    }

    [[nodiscard]] const Entry& entry() const { return *m_entry; }
    [[nodiscard]] const std::optional<std::vector<T>>& possibleValues() const
    {
        return m_config->options.possibleValues;
    }

    // Writes value; the state becomes it only when the write succeeded.
    QCoro::Task<> update(T value)
    {
        const LifetimeToken alive = this->lifetime();
        const Entry entry = *m_entry;
        if (co_await entry.write(value) && alive && this->mounted())
            this->setState(std::move(value));
    }

    // writeRaw; the state becomes its result when there is one. Throws as writeRaw does.
    QCoro::Task<> updateRaw(P raw)
    {
        const LifetimeToken alive = this->lifetime();
        const Entry entry = *m_entry;
        std::optional<T> value = co_await entry.writeRaw(std::move(raw));
        if (value && alive && this->mounted())
            this->setState(std::move(*value));
    }

    // Removes the key, then rebuilds this provider: the state is read afresh (the default, computed anew).
    QCoro::Task<> reset()
    {
        const LifetimeToken alive = this->lifetime();
        const Entry entry = *m_entry;
        co_await entry.remove();
        if (alive && this->mounted())
            this->ref().invalidateSelf();
    }

    // The state in stored form. Throws PreferenceTypeError when there is no mapTo and the state is no P.
    [[nodiscard]] P raw() const { return m_entry->toRaw(this->state()); }

private:
    static ProviderType make(QString key, T defaultValue, Options options, bool secret,
                             std::optional<AutoDispose> autoDispose)
    {
        auto config = std::make_shared<const Config>(
            Config{key, std::move(defaultValue), std::move(options), secret});
        return ProviderType(key.toStdString(), autoDispose,
                            [config] { return std::make_unique<PreferencesNotifier>(config); });
    }

    std::shared_ptr<const Config> m_config;
    std::optional<Entry> m_entry;
};

} // namespace zindle
