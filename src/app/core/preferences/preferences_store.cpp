/*
 * Keeps preferences in memory as typed values and mirrors them to one JSON file. Reads use memory
 * only; a change updates memory at once, joins the waiting batch and resumes its caller when that
 * batch has been written. writeLoop saves one batch at a time on a worker thread, while flushNow
 * writes the waiting batch on the calling thread at quit or destruction. The maps and batches have
 * no lock and belong to the store's own thread; the worker sees only FileState, whose mutex and
 * version number keep writes in order.
 */
#include "core/preferences/preferences_store.h"

#include "core/logger/logger.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>
#include <cmath>
#include <nlohmann/json.hpp>
#include <vector>

namespace zindle {

namespace {

Logger& preferencesLog()
{
    return Logger::get(QStringLiteral("PreferencesStore"));
}

// Gives nothing for forms the store has no type for, such as null, objects or mixed arrays; open
// then keeps those entries aside. A number's type follows its spelling in the file: 1 is an int,
// 1.0 a double.
std::optional<PreferenceValue> fromJson(const nlohmann::json& j)
{
    if (j.is_string())
        return QString::fromStdString(j.get<std::string>());
    if (j.is_boolean())
        return j.get<bool>();
    // Integers above INT64_MAX are parsed as unsigned and would not fit in a qint64, so
    // 9223372036854775808 is left as an unknown form rather than wrapped to a negative number.
    if (j.is_number_integer() && !(j.is_number_unsigned() && j.get<quint64>() > quint64(INT64_MAX)))
        return qint64(j.get<std::int64_t>());
    if (j.is_number_float())
        return j.get<double>();
    if (j.is_array()) {
        QStringList list;
        for (const auto& item : j) {
            if (!item.is_string())
                return std::nullopt;
            list << QString::fromStdString(item.get<std::string>());
        }
        return list;
    }
    return std::nullopt;
}

// Writing a value back recurses once per level: a file nested deeper is treated as damaged.
constexpr size_t maxNestingDepth = 512;

bool nestedTooDeep(const nlohmann::json& root)
{
    // An explicit stack instead of recursion, so that the check itself cannot exhaust the call
    // stack. The root has depth 1 and scalars do not count: 512 nested arrays pass, a 513th is too
    // deep.
    std::vector<std::pair<const nlohmann::json*, size_t>> pending{{&root, 1}};
    while (!pending.empty()) {
        // Taken by value, because pop_back destroys the element and emplace_back may move the
        // rest.
        const auto [value, depth] = pending.back();
        pending.pop_back();
        if (!value->is_structured())
            continue;
        if (depth > maxNestingDepth)
            return true;
        for (const auto& child : *value)
            pending.emplace_back(&child, depth + 1);
    }
    return false;
}

// "<path>.corrupt", or the first of "<path>.corrupt.2", ".3", ... not yet taken: every damaged file is kept.
QString freeAsidePath(const QString& path)
{
    const QString base = path + QStringLiteral(".corrupt");
    QString aside = base;
    // With ".corrupt" and ".corrupt.2" both present, the loop stops at ".corrupt.3".
    for (int n = 2; QFile::exists(aside); ++n)
        aside = base + u'.' + QString::number(n);
    return aside;
}

nlohmann::json toJson(const PreferenceValue& value)
{
    return std::visit(
        [](const auto& v) -> nlohmann::json {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, QString>) {
                return v.toStdString();
            } else if constexpr (std::is_same_v<V, QStringList>) {
                auto array = nlohmann::json::array();
                for (const auto& s : v)
                    array.push_back(s.toStdString());
                return array;
            } else {
                // Covers bool, qint64 and double, which the JSON type takes directly and keeps
                // distinct, so each reads back as the same type.
                return v;
            }
        },
        value);
}

// Separates an absent key, which gives nothing, from a value of the wrong type, which throws.
// There is no conversion between numbers: getDouble on a stored int throws.
template <typename T>
std::optional<T> typed(const std::optional<PreferenceValue>& value, const QString& key, const char* wanted)
{
    if (!value)
        return std::nullopt;
    if (const T* v = std::get_if<T>(&*value))
        return *v;
    throw PreferenceTypeError(QStringLiteral("type '%1' is not a subtype of type '%2' (key [%3])")
                                  .arg(preferenceKindName(*value), QLatin1String(wanted), key)
                                  .toStdString());
}

} // namespace

QString preferenceKindName(const PreferenceValue& value)
{
    // The case numbers follow the order of the alternatives in PreferenceValue; reordering them
    // there must be matched here.
    switch (value.index()) {
    case 0:
        return QStringLiteral("String");
    case 1:
        return QStringLiteral("bool");
    case 2:
        return QStringLiteral("int");
    case 3:
        return QStringLiteral("double");
    default:
        return QStringLiteral("List<String>");
    }
}

QString preferenceValueText(const PreferenceValue& value)
{
    return std::visit(
        [](const auto& v) -> QString {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, QString>)
                return v;
            else if constexpr (std::is_same_v<V, bool>)
                return v ? QStringLiteral("true") : QStringLiteral("false");
            else if constexpr (std::is_same_v<V, QStringList>)
                return u'[' + v.join(QStringLiteral(", ")) + u']';
            else
                return QString::number(v);
        },
        value);
}

// Shared with the worker thread: a file write never replaces a newer state with an older one.
struct PreferencesStore::FileState
{
    QString path;
    std::mutex mutex;
    quint64 written = 0;
};

PreferencesStore::PreferencesStore(QString path, std::map<QString, PreferenceValue> values)
    : m_path(std::move(path))
    , m_values(std::move(values))
    , m_file(std::make_shared<FileState>())
{
    m_file->path = m_path;
}

PreferencesStore::~PreferencesStore()
{
    // Changes not yet handed to a writer are written now; a write in flight ends on its worker.
    flushNow();
}

std::shared_ptr<PreferencesStore> PreferencesStore::open(const QString& path)
{
    std::map<QString, PreferenceValue> values;
    std::map<QString, nlohmann::json> foreign;
    QFile file(path);
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error(QStringLiteral("cannot read preferences [%1]: %2")
                                         .arg(path, file.errorString())
                                         .toStdString());
        const QByteArray bytes = file.readAll();
        file.close();
        // With exceptions turned off, a syntax error gives a discarded document. An empty file
        // counts as one too and takes the damaged path below.
        const auto doc
            = nlohmann::json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
        if (doc.is_discarded() || !doc.is_object() || nestedTooDeep(doc)) {
            const QString aside = freeAsidePath(path);
            // If the rename fails, the damaged file stays at path until the next successful write
            // replaces it.
            const bool kept = QFile::rename(path, aside);
            preferencesLog().error(
                QStringLiteral("preferences file [%1] is damaged, starting empty; kept aside as [%2]")
                    .arg(path, kept ? aside : QStringLiteral("nothing")));
        } else {
            for (const auto& [key, value] : doc.items()) {
                if (auto v = fromJson(value)) {
                    values.emplace(QString::fromStdString(key), std::move(*v));
                } else {
                    // Perhaps written by a later version: kept in the file as it is, unseen by reads.
                    preferencesLog().warning(QStringLiteral("ignoring stored preference [%1] of unknown form")
                                                 .arg(QString::fromStdString(key)));
                    foreign.emplace(QString::fromStdString(key), value);
                }
            }
        }
    }
    auto store = std::shared_ptr<PreferencesStore>(new PreferencesStore(path, std::move(values)));
    store->m_foreign = std::move(foreign);
    return store;
}

QString PreferencesStore::defaultPath()
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    if (dir.isEmpty())
        throw std::runtime_error("no config folder on this platform");
    return QDir(dir).filePath(QStringLiteral("preferences.json"));
}

std::shared_ptr<PreferencesStore> PreferencesStore::instance()
{
    static std::shared_ptr<PreferencesStore> shared;
    // When open throws, shared stays null, so the next call tries again.
    if (!shared) {
        shared = open(defaultPath());
        if (auto* app = QCoreApplication::instance()) {
            // A weak pointer, so the connection does not keep the store alive by itself.
            std::weak_ptr<PreferencesStore> weak = shared;
            QObject::connect(app, &QCoreApplication::aboutToQuit, app, [weak] {
                if (auto store = weak.lock())
                    store->flushNow();
            });
        }
    }
    return shared;
}

bool PreferencesStore::containsKey(const QString& key) const
{
    return m_values.contains(key);
}

QStringList PreferencesStore::keys() const
{
    QStringList out;
    for (const auto& [k, v] : m_values)
        out << k;
    return out;
}

std::optional<PreferenceValue> PreferencesStore::get(const QString& key) const
{
    auto it = m_values.find(key);
    if (it == m_values.end())
        return std::nullopt;
    return it->second;
}

std::optional<QString> PreferencesStore::getString(const QString& key) const
{
    return typed<QString>(get(key), key, "String");
}

std::optional<bool> PreferencesStore::getBool(const QString& key) const
{
    return typed<bool>(get(key), key, "bool");
}

std::optional<qint64> PreferencesStore::getInt(const QString& key) const
{
    return typed<qint64>(get(key), key, "int");
}

std::optional<double> PreferencesStore::getDouble(const QString& key) const
{
    return typed<double>(get(key), key, "double");
}

std::optional<QStringList> PreferencesStore::getStringList(const QString& key) const
{
    return typed<QStringList>(get(key), key, "List<String>");
}

QCoro::Task<bool> PreferencesStore::set(QString key, PreferenceValue value)
{
    // JSON has no form for NaN or infinity; the library would write null, which could not be read
    // back as a double. Checked before anything is changed.
    if (const double* d = std::get_if<double>(&value); d && !std::isfinite(*d))
        throw std::invalid_argument("a preference cannot hold a double that is not finite");
    // Memory changes before the write, so reads see the new value at once and keep it even if the
    // write fails and the result is false.
    m_values[key] = std::move(value);
    // A key lives in one of the two maps at most; the new value replaces an entry of unknown form.
    m_foreign.erase(key);
    ++m_version;
    m_changes.add(key);
    const bool ok = co_await persistChange();
    co_return ok;
}

QCoro::Task<bool> PreferencesStore::remove(QString key)
{
    // Both maps are tried, so an entry of unknown form can be removed although reads do not show
    // it. When nothing was erased no new write is queued, but the caller still waits for earlier
    // changes to reach the file.
    if (m_values.erase(key) + m_foreign.erase(key) == 0) {
        const bool flushed = co_await flush();
        co_return flushed;
    }
    ++m_version;
    m_changes.add(key);
    const bool ok = co_await persistChange();
    co_return ok;
}

QCoro::Task<bool> PreferencesStore::clear()
{
    m_values.clear();
    m_foreign.clear();
    ++m_version;
    m_changes.add(QString());
    const bool ok = co_await persistChange();
    co_return ok;
}

QCoro::Task<bool> PreferencesStore::flush()
{
    if (!m_last)
        co_return true;
    // The newest batch is enough to wait for, since each write holds the full state and so
    // includes earlier changes. The copy stays valid if another change replaces m_last during the
    // wait.
    const OneShot<bool> last = *m_last;
    const bool ok = co_await last;
    co_return ok;
}

QCoro::Task<bool> PreferencesStore::persistChange()
{
    // Changes made while a write is in flight share one batch: three set calls during a write lead
    // to one further write, and all three callers get its result.
    if (!m_next) {
        m_next.emplace();
        m_last = m_next;
    }
    // Copied before writeLoop starts, because the loop empties m_next right away.
    const OneShot<bool> batch = *m_next;
    // Started without being awaited. A loop already running picks up the new batch on its next
    // round.
    if (!m_writing)
        writeLoop();
    const bool ok = co_await batch;
    co_return ok;
}

QCoro::Task<> PreferencesStore::writeLoop()
{
    // The worker shares the file state, not the store: a store destroyed meanwhile only misses the outcome.
    const LifetimeToken alive = m_lifetime.token();
    const QString path = m_path;
    m_writing = true;
    while (m_next) {
        // Taking the batch out makes later changes open a new one, which keeps the loop going for
        // another round.
        const OneShot<bool> batch = *std::exchange(m_next, std::nullopt);
        // Version and bytes are taken together before the thread switch, so the number describes
        // exactly the state being written.
        const quint64 version = m_version;
        QByteArray bytes = serialize();
        const bool ok
            = co_await QtConcurrent::run(&PreferencesStore::writeFile, m_file, std::move(bytes), version);
        if (!alive) {
            if (!ok)
                preferencesLog().error(QStringLiteral("cannot write preferences [%1]").arg(path));
            batch.complete(ok);
            co_return;
        }
        if (!ok)
            preferencesLog().error(QStringLiteral("cannot write preferences [%1]").arg(m_path));
        // Skipped when a newer batch exists: flushNow may have written that one during the wait,
        // and its outcome must not be replaced by an older one.
        if (batch == m_last)
            m_lastWriteOk = ok;
        batch.complete(ok);
        // A waiter resumed just now may have dropped the store's last reference.
        if (!alive)
            co_return;
    }
    m_writing = false;
}

bool PreferencesStore::flushNow()
{
    // With nothing waiting, a batch still in flight counts as true; otherwise the outcome of the
    // last write is returned.
    if (!m_next)
        return !m_last || !m_last->isDone() || m_lastWriteOk;
    const OneShot<bool> batch = *std::exchange(m_next, std::nullopt);
    // Blocks the calling thread, also on the mutex while a worker is writing. Taking the batch
    // first keeps the loop from writing it a second time.
    const bool ok = writeFile(m_file, serialize(), m_version);
    m_lastWriteOk = ok;
    batch.complete(ok);
    return ok;
}

QByteArray PreferencesStore::serialize() const
{
    nlohmann::json doc = nlohmann::json::object();
    // Entries of unknown form go back unchanged, so saving from this version does not drop them.
    for (const auto& [key, value] : m_foreign)
        doc[key.toStdString()] = value;
    for (const auto& [key, value] : m_values)
        doc[key.toStdString()] = toJson(value);
    return QByteArray::fromStdString(doc.dump(1));
}

bool PreferencesStore::writeFile(const std::shared_ptr<FileState>& file, QByteArray bytes, quint64 version)
{
    std::scoped_lock lock(file->mutex);
    // If flushNow has saved version 5 before the worker gets the lock with version 4, the older
    // bytes are dropped. This counts as success because version 5 already includes those changes.
    if (version <= file->written)
        return true;
    QDir().mkpath(QFileInfo(file->path).absolutePath());
    // Writes to a temporary file that replaces the real one only on commit, so a failed write
    // leaves the previous preferences intact.
    QSaveFile out(file->path);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    // Set before the content is written, so that only the owner can read or write the file.
    out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (out.write(bytes) != bytes.size()) {
        out.cancelWriting();
        return false;
    }
    if (!out.commit())
        return false;
    // Recorded only after the commit; a failed version stays unrecorded and a later attempt is not
    // skipped.
    file->written = version;
    return true;
}

} // namespace zindle
