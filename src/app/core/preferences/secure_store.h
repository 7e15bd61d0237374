#pragma once

#include "core/async/lifetime.h"
#include "core/async/one_shot.h"
#include "core/async/serial_queue.h"
#include "core/logger/layer_loggers.h"
#include "core/preferences/secret_backend.h"

#include <QCoroTask>
#include <QHash>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace zindle {

class PreferencesStore;

// The app's secrets (panel tokens, the remembered password, the WARP account values), kept in the platform's
// credential store under their preference key names, never in the preferences file.
//
// load() reads every known key once (the "preferences" start-up step does it); from then on reads are
// synchronous and come from memory. Writes change memory at once and are persisted in order. When no
// credential service answers, the store keeps values in memory for the run, logs one warning and reports
// itself memory-only; it never falls back to a plain file. GUI thread only.
class SecureStore : public InfraLogger
{
public:
    enum class Availability { notLoaded, secure, memoryOnly };

    // keys: the keys this store knows; others are refused.
    explicit SecureStore(std::shared_ptr<SecretBackend> backend, QStringList keys = appSecretKeys());
    ~SecureStore() override;
    SecureStore(const SecureStore&) = delete;
    SecureStore& operator=(const SecureStore&) = delete;

    // The app's secret keys: "auth_token", "token", "saved_password" and the eight WARP account values.
    static QStringList appSecretKeys();
    static bool isAppSecretKey(const QString& key);

    // Loads every known key; later calls wait for the first one. Never throws.
    QCoro::Task<> load();
    [[nodiscard]] Availability availability() const { return m_availability; }
    [[nodiscard]] bool isMemoryOnly() const { return m_availability == Availability::memoryOnly; }
    [[nodiscard]] const QStringList& knownKeys() const { return m_keys; }

    // The value under key, or nothing. Before load() finished this is only what was written in this run.
    [[nodiscard]] std::optional<QString> read(const QString& key) const;
    // True once the credential store holds the value (memory-only: once memory does). False for unknown keys.
    QCoro::Task<bool> write(QString key, QString value);
    QCoro::Task<bool> remove(QString key);
    // Removes every known key.
    QCoro::Task<bool> clear();

    // Moves secrets found in the preferences file into this store: a value is removed from the file only
    // after the credential store took it. While memory-only, the value is used for the run and stays in the
    // file. A later write or removal of such a key through this store also drops the file's copy, which it
    // replaces.
    QCoro::Task<> moveFromPreferences(std::shared_ptr<PreferencesStore> preferences);

private:
    QCoro::Task<SecretBackend::Result> call(int op, QString key, QString value);
    QCoro::Task<bool> persist(QString key, std::optional<QString> value);
    QCoro::Task<> dropPlainCopy(QString key);
    void becomeMemoryOnly(const QString& reason);

    std::shared_ptr<SecretBackend> m_backend;
    QStringList m_keys;
    QHash<QString, QString> m_values;
    Availability m_availability = Availability::notLoaded;
    std::optional<OneShot<>> m_loading; // set by the first load(), done when it ends
    SerialQueue m_backendTurns; // one backend write or removal at a time, in order
    std::shared_ptr<PreferencesStore> m_plainSource;
    Lifetime m_lifetime; // last: ends before the members it guards
};

} // namespace zindle
