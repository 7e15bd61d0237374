/*
 * Serves secrets from a map in memory and mirrors each change to a SecretBackend. load() fills the
 * map; write(), remove() and clear() change it first, then go through persist(), which queues for
 * a turn and reaches the backend through call(). When the backend is unavailable the store turns
 * memory-only, and later persist() calls succeed without contacting it. Coroutines here check a
 * lifetime token after a wait before they touch members again, as the store may be gone when they
 * resume.
 */
#include "core/preferences/secure_store.h"

#include "core/async/task_helpers.h"
#include "core/preferences/preferences_store.h"

namespace zindle {

namespace {

enum Op { readOp, writeOp, removeOp };

// A credential service that does not answer within this time counts as unavailable.
constexpr milliseconds backendTimeout{15000};

} // namespace

SecureStore::SecureStore(std::shared_ptr<SecretBackend> backend, QStringList keys)
    : m_backend(std::move(backend))
    , m_keys(std::move(keys))
{ }

SecureStore::~SecureStore() = default;

QStringList SecureStore::appSecretKeys()
{
    return {
        QStringLiteral("auth_token"),         QStringLiteral("token"),
        QStringLiteral("saved_password"),     QStringLiteral("warp-wireguard-config"),
        QStringLiteral("warp-license-key"),   QStringLiteral("warp-account-id"),
        QStringLiteral("warp-access-token"),  QStringLiteral("warp2-wireguard-config"),
        QStringLiteral("warp2s-license-key"), QStringLiteral("warp2-account-id"),
        QStringLiteral("warp2-access-token"),
    };
}

bool SecureStore::isAppSecretKey(const QString& key)
{
    static const QStringList keys = appSecretKeys();
    return keys.contains(key);
}

QCoro::Task<SecretBackend::Result> SecureStore::call(int op, QString key, QString value)
{
    // The copy in the coroutine's frame keeps the backend alive during the wait, even if the store
    // is destroyed.
    auto backend = m_backend;
    try {
        QCoro::Task<SecretBackend::Result> task = op == readOp ? backend->read(key)
            : op == writeOp                                    ? backend->write(key, value)
                                                               : backend->remove(key);
        SecretBackend::Result result = co_await withTimeout(std::move(task), backendTimeout);
        co_return result;
    } catch (const TimeoutError&) {
        // A timeout counts as unavailable, which makes persist() switch to memory-only; other
        // exceptions count as failed, which persist() only logs.
        co_return SecretBackend::Result{SecretBackend::Status::unavailable, {}, QStringLiteral("no answer")};
    } catch (...) {
        co_return SecretBackend::Result{
            SecretBackend::Status::failed, {}, errorText(std::current_exception())};
    }
}

void SecureStore::becomeMemoryOnly(const QString& reason)
{
    // Memory-only is final: no code here leaves that state.
    if (m_availability == Availability::memoryOnly)
        return;
    m_availability = Availability::memoryOnly;
    logger().warning(
        QStringLiteral("no secure credential store available, secrets are kept in memory for this run"),
        reason);
}

QCoro::Task<> SecureStore::load()
{
    if (m_availability != Availability::notLoaded)
        co_return;
    if (m_loading) {
        const OneShot<> loading = *m_loading;
        co_await loading;
        co_return;
    }
    const LifetimeToken alive = m_lifetime.token();
    const OneShot<> loading;
    m_loading = loading;
    std::optional<QString> unavailable;
    for (const QString& key : QStringList(m_keys)) {
        const auto result = co_await call(readOp, key, {});
        if (!alive)
            co_return;
        if (result.status == SecretBackend::Status::ok) {
            if (!m_values.contains(key)) // a write made meanwhile is newer
                m_values.insert(key, result.value);
        } else if (result.status != SecretBackend::Status::notFound) {
            // The first error ends the loop: with the eleven default keys, a silent service costs
            // one 15-second wait instead of 165 seconds. Values already read stay in memory.
            unavailable = result.error;
            break;
        }
    }
    if (unavailable) {
        becomeMemoryOnly(*unavailable);
    } else if (m_availability == Availability::notLoaded) {
        // Skipped when a write made during the loop has already switched the store to memory-only.
        m_availability = Availability::secure;
        logger().debug(QStringLiteral("loaded [%1] secrets").arg(m_values.size()));
    }
    // Completed last, so waiting callers resume with values and availability settled.
    loading.complete();
}

std::optional<QString> SecureStore::read(const QString& key) const
{
    auto it = m_values.constFind(key);
    if (it == m_values.constEnd())
        return std::nullopt;
    return *it;
}

QCoro::Task<bool> SecureStore::persist(QString key, std::optional<QString> value)
{
    if (m_availability == Availability::memoryOnly)
        co_return true;
    const LifetimeToken alive = m_lifetime.token();
    // Callers change memory before queueing here, so two quick writes of one key reach the backend
    // in call order and it ends with the same value as memory.
    SerialQueue::Hold turn = co_await m_backendTurns.turn();
    if (!alive)
        co_return false;
    const auto result = co_await call(value ? writeOp : removeOp, key, value.value_or(QString()));
    turn.release();
    if (!alive)
        co_return false;
    // Removing a key the backend does not hold is a success, as the key is absent either way;
    // notFound after a write is a failure.
    const bool ok = result.status == SecretBackend::Status::ok
        || (!value && result.status == SecretBackend::Status::notFound);
    // The new value stays in memory after a failure, so until a later write succeeds the backend
    // may hold something else.
    if (!ok) {
        logger().warning(QStringLiteral("cannot store secret [%1]").arg(key), result.error);
        if (result.status == SecretBackend::Status::unavailable)
            becomeMemoryOnly(result.error);
    }
    co_return ok;
}

QCoro::Task<> SecureStore::dropPlainCopy(QString key)
{
    auto plain = m_plainSource;
    if (plain && plain->containsKey(key))
        co_await plain->remove(key);
}

QCoro::Task<bool> SecureStore::write(QString key, QString value)
{
    if (!m_keys.contains(key)) {
        logger().warning(QStringLiteral("refusing unknown secret key [%1]").arg(key));
        co_return false;
    }
    const LifetimeToken alive = m_lifetime.token();
    m_values.insert(key, value);
    const bool ok = co_await persist(key, std::move(value));
    // If storing failed, the file's copy stays, as it may be the only lasting one.
    if (ok && alive)
        co_await dropPlainCopy(key);
    co_return ok;
}

QCoro::Task<bool> SecureStore::remove(QString key)
{
    if (!m_keys.contains(key)) {
        logger().warning(QStringLiteral("refusing unknown secret key [%1]").arg(key));
        co_return false;
    }
    const LifetimeToken alive = m_lifetime.token();
    m_values.remove(key);
    const bool ok = co_await persist(key, std::nullopt);
    // A copy left in the file would be taken in again by the next moveFromPreferences(), bringing
    // the removed secret back.
    if (ok && alive)
        co_await dropPlainCopy(key);
    co_return ok;
}

QCoro::Task<bool> SecureStore::clear()
{
    const LifetimeToken alive = m_lifetime.token();
    bool ok = true;
    for (const QString& key : QStringList(m_keys)) {
        m_values.remove(key);
        // persist() stands left of && so that it runs for every key, even after an earlier one
        // failed.
        ok = co_await persist(key, std::nullopt) && ok;
        if (!alive)
            co_return false;
        co_await dropPlainCopy(key);
        if (!alive)
            co_return false;
    }
    co_return ok;
}

QCoro::Task<> SecureStore::moveFromPreferences(std::shared_ptr<PreferencesStore> preferences)
{
    const LifetimeToken alive = m_lifetime.token();
    // Set before load(), so a write made while loading also drops the file's copy.
    m_plainSource = preferences;
    co_await load();
    if (!alive)
        co_return;
    for (const QString& key : QStringList(m_keys)) {
        const auto plain = preferences->get(key);
        const QString* text = plain ? std::get_if<QString>(&*plain) : nullptr;
        if (!text)
            continue;
        // Checked for each key, because a persist() earlier in this loop can switch the store to
        // memory-only.
        if (m_availability == Availability::memoryOnly) {
            if (!m_values.contains(key))
                m_values.insert(key, *text);
            continue;
        }
        if (m_values.contains(key)) {
            // The credential store's value is the one in use; the file only holds an unused copy.
            co_await preferences->remove(key);
            if (!alive)
                co_return;
            logger().info(QStringLiteral("dropped the preferences file's copy of secret [%1]").arg(key));
            continue;
        }
        const QString value = *text;
        m_values.insert(key, value);
        const bool stored = co_await persist(key, value);
        if (!alive)
            co_return;
        // When the backend did not take the value, it is used from memory for this run and the
        // file keeps its copy for a later attempt.
        if (stored) {
            co_await preferences->remove(key);
            if (!alive)
                co_return;
            logger().info(
                QStringLiteral("moved secret [%1] from the preferences file into the secure store").arg(key));
        }
    }
}

} // namespace zindle
