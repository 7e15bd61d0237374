/*
 * Finds an identifier by trying three sources in turn: a hash of the machine id, a random id kept
 * in the preferences, and a time-based text held in memory. An empty machine id moves on quietly,
 * while an exception in either of the first two is logged and leads to the next. The sources and
 * the time-based id are process-wide state behind two accessor functions, and setSources changes
 * both together.
 */
#include "utils/device_id_manager.h"

#include "core/app_info/app_info_entity.h"
#include "core/logger/logger.h"
#include "core/preferences/preferences_store.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QSysInfo>
#include <QUuid>
#include <optional>
#include <stdexcept>

namespace zindle {

namespace {

// SHA-256 gives 32 bytes, hence 64 hex digits.
QString sha256Hex(const QString& text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

DeviceIdManager::Sources& currentSources()
{
    static DeviceIdManager::Sources sources = DeviceIdManager::platformSources();
    return sources;
}

// Holding a value also records that this process has already fallen back, which makes later calls
// skip the preferences.
std::optional<QString>& timeBasedId()
{
    static std::optional<QString> id;
    return id;
}

// Turns a failed write into an exception. Without it an id that was never saved would be handed
// out, and the next run would report another.
void requireWritten(bool written)
{
    if (!written)
        throw std::runtime_error("the device identity could not be stored");
}

// Takes the sources by value, because setSources may replace the shared ones while this coroutine
// is suspended.
QCoro::Task<QString> fallbackId(DeviceIdManager::Sources sources)
{
    auto prefs = sources.preferences();
    if (const auto stored = prefs->getString(DeviceIdManager::fallbackKey); stored && !stored->isEmpty())
        co_return *stored;
    const QString fingerprint = sha256Hex(sources.operatingSystem + u'_' + sources.operatingSystemVersion());
    const auto backup = prefs->getString(DeviceIdManager::backupKey);
    // The backup counts only under the same fingerprint. If it was made for "linux_6.1" and the
    // system now gives "linux_6.2", a new id is created and replaces the backup.
    if (prefs->getString(DeviceIdManager::fingerprintKey) == fingerprint && backup && !backup->isEmpty()) {
        requireWritten(co_await prefs->setString(DeviceIdManager::fallbackKey, *backup));
        co_return *backup;
    }
    const QString id = sha256Hex(QUuid::createUuid().toString(QUuid::WithoutBraces));
    // The main key is written first. If a later write fails, this run uses a time-based id, but
    // the next one finds this id stored.
    requireWritten(co_await prefs->setString(DeviceIdManager::fallbackKey, id));
    requireWritten(co_await prefs->setString(DeviceIdManager::backupKey, id));
    requireWritten(co_await prefs->setString(DeviceIdManager::fingerprintKey, fingerprint));
    co_return id;
}

} // namespace

DeviceIdManager::Sources DeviceIdManager::platformSources()
{
    // The lambdas put off reading until an id is needed, so what they throw is caught in
    // getConsistentDeviceId.
    return Sources{
        .machineId = [] { return QString::fromUtf8(QSysInfo::machineUniqueId()); },
        .preferences = [] { return PreferencesStore::instance(); },
        .operatingSystemVersion = [] { return currentOperatingSystemVersion(); },
        .operatingSystem = currentOperatingSystem(),
    };
}

void DeviceIdManager::setSources(Sources sources)
{
    currentSources() = std::move(sources);
    timeBasedId().reset();
}

QString DeviceIdManager::_generateSystemFingerprint()
{
    const Sources& sources = currentSources();
    // Must stay the same formula as in fallbackId, or the two fingerprints would no longer agree.
    return sha256Hex(sources.operatingSystem + u'_' + sources.operatingSystemVersion());
}

QCoro::Task<QString> DeviceIdManager::getConsistentDeviceId()
{
    const Sources sources = currentSources();
    try {
        const QString machineId = sources.machineId();
        if (!machineId.isEmpty())
            co_return sha256Hex(machineId);
    } catch (...) {
        Logger::get(QStringLiteral("DeviceIdManager"))
            .warning(QStringLiteral("cannot read the machine id"), ErrorInfo::current());
    }
    // Once this run fell back to the time-based identifier, it keeps it. (Copied first: co_return of a
    // non-const lvalue moves from it.)
    if (timeBasedId()) {
        const QString kept = *timeBasedId();
        co_return kept;
    }
    try {
        QString id = co_await fallbackId(sources);
        co_return id;
    } catch (...) {
        Logger::get(QStringLiteral("DeviceIdManager"))
            .warning(QStringLiteral("cannot read or store the device id, a time-based one is used"),
                     ErrorInfo::current());
    }
    // Checked again because another call may have set it while this one was suspended; both then
    // return the same id.
    if (!timeBasedId())
        timeBasedId() = QStringLiteral("fallback_") + QString::number(QDateTime::currentMSecsSinceEpoch());
    const QString made = *timeBasedId();
    co_return made;
}

QCoro::Task<QMap<QString, QString>> DeviceIdManager::getDeviceAuthInfo()
{
    const QString id = co_await getConsistentDeviceId();
    co_return QMap<QString, QString>{{QStringLiteral("device_id"), id},
                                     {QStringLiteral("platform"), currentSources().operatingSystem}};
}

} // namespace zindle
