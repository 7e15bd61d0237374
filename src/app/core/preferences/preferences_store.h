#pragma once

#include "core/async/broadcast.h"
#include "core/async/lifetime.h"
#include "core/async/one_shot.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <variant>
#include <vector>

namespace zindle {

// One stored value: text, boolean, 64-bit integer, double or list of texts.
using PreferenceValue = std::variant<QString, bool, qint64, double, QStringList>;

// The name of a stored value's kind: "String", "bool", "int", "double" or "List<String>".
QString preferenceKindName(const PreferenceValue& value);
// The value as log lines show it: texts as they are, lists as "[a, b]".
QString preferenceValueText(const PreferenceValue& value);

// A typed read found a value of another kind under the key.
class PreferenceTypeError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The app's key-value preferences: one JSON file (mode 0600) under the app's config folder.
//
// Everything is loaded when the store opens; reads are synchronous and come from memory. A write or removal
// changes memory at once (a read right after it sees the new value) and is persisted in the background; the
// returned task yields true once a file holding the change is on disk. Every file write replaces the whole
// file atomically (QSaveFile), and files are written in the order of the changes, so a crash at any moment
// leaves one complete earlier or later state. GUI thread only.
class PreferencesStore
{
public:
    // Opens the store kept at path, loading the whole file (a missing file is an empty store). Throws when
    // the file exists but cannot be read. A file that does not parse is kept aside as "<path>.corrupt"
    // (".corrupt.2" and on when that is taken) and the store starts empty, so a damaged file never stops the
    // app from starting. Values of forms the store does not know stay in the file until their key is written.
    static std::shared_ptr<PreferencesStore> open(const QString& path);
    // The process-wide store at defaultPath(), opened by its first caller; throws when it cannot be opened
    // (the next call tries again). Pending writes are persisted when the application quits.
    static std::shared_ptr<PreferencesStore> instance();
    // "<the app's config folder>/preferences.json".
    static QString defaultPath();

    ~PreferencesStore();
    PreferencesStore(const PreferencesStore&) = delete;
    PreferencesStore& operator=(const PreferencesStore&) = delete;

    [[nodiscard]] const QString& path() const { return m_path; }
    [[nodiscard]] bool containsKey(const QString& key) const;
    [[nodiscard]] QStringList keys() const;
    [[nodiscard]] std::optional<PreferenceValue> get(const QString& key) const;

    // Typed reads: nothing when the key is missing; PreferenceTypeError when it holds another kind.
    [[nodiscard]] std::optional<QString> getString(const QString& key) const;
    [[nodiscard]] std::optional<bool> getBool(const QString& key) const;
    [[nodiscard]] std::optional<qint64> getInt(const QString& key) const;
    [[nodiscard]] std::optional<double> getDouble(const QString& key) const;
    [[nodiscard]] std::optional<QStringList> getStringList(const QString& key) const;

    // Writes. A double that is not finite is refused (std::invalid_argument), as JSON cannot hold it.
    QCoro::Task<bool> set(QString key, PreferenceValue value);
    QCoro::Task<bool> setString(QString key, QString value) { return set(std::move(key), std::move(value)); }
    QCoro::Task<bool> setBool(QString key, bool value) { return set(std::move(key), value); }
    QCoro::Task<bool> setInt(QString key, qint64 value) { return set(std::move(key), value); }
    QCoro::Task<bool> setDouble(QString key, double value) { return set(std::move(key), value); }
    QCoro::Task<bool> setStringList(QString key, QStringList value)
    {
        return set(std::move(key), std::move(value));
    }
    QCoro::Task<bool> remove(QString key);
    // Removes every key.
    QCoro::Task<bool> clear();
    // True once every change made so far is on disk; false when the last file write failed.
    QCoro::Task<bool> flush();
    // Writes pending changes now, on the calling thread (used when the application quits).
    bool flushNow();

    // The key of each change, after it was applied in memory; an empty key after clear().
    [[nodiscard]] const Broadcast<QString>& changes() const { return m_changes; }

private:
    struct FileState;

    PreferencesStore(QString path, std::map<QString, PreferenceValue> values);
    QCoro::Task<bool> persistChange();
    QCoro::Task<> writeLoop();
    [[nodiscard]] QByteArray serialize() const;
    static bool writeFile(const std::shared_ptr<FileState>& file, QByteArray bytes, quint64 version);

    QString m_path;
    std::map<QString, PreferenceValue> m_values;
    std::map<QString, nlohmann::json> m_foreign; // read but of no known form; written back unchanged
    quint64 m_version = 0; // of the in-memory state
    // A batch is one file write; it yields whether the write succeeded.
    std::optional<OneShot<bool>> m_next; // the write that will carry the next changes
    std::optional<OneShot<bool>> m_last; // the most recent batch, written or in flight
    bool m_lastWriteOk = true; // the outcome of m_last, once done
    bool m_writing = false;
    std::shared_ptr<FileState> m_file;
    Broadcast<QString> m_changes;
    Lifetime m_lifetime; // last: ends before the members it guards
};

} // namespace zindle
