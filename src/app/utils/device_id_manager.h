#pragma once

#include <QCoroTask>
#include <QMap>
#include <QString>

#include <functional>
#include <memory>

namespace zindle {

class PreferencesStore;

// The stable identifier of this device (64 lower-case hex digits), sent to the panel and to analytics.
//
// It is the SHA-256 of the machine's identifier. Without one, a random fallback identifier is kept in the
// preferences ("fallback_device_id", with a backup and the system fingerprint it was made under, so that it
// comes back after the first key alone was lost, as long as the system version is the same). When even that
// fails, the answer is "fallback_<epoch ms>", made once per process so that one run reports one identity.
class DeviceIdManager
{
public:
    // Where the identity comes from; tests replace these.
    struct Sources
    {
        std::function<QString()> machineId;                              // empty or throwing: none
        std::function<std::shared_ptr<PreferencesStore>()> preferences; // may throw
        std::function<QString()> operatingSystemVersion;
        QString operatingSystem; // "linux", "macos"
    };

    static inline const QString fallbackKey = QStringLiteral("fallback_device_id");
    static inline const QString backupKey = QStringLiteral("fallback_device_id_backup");
    static inline const QString fingerprintKey = QStringLiteral("device_fingerprint");

    // The device identifier. Never fails.
    static QCoro::Task<QString> getConsistentDeviceId();
    // {"device_id": the identifier, "platform": the operating system ("linux", "macos")}.
    static QCoro::Task<QMap<QString, QString>> getDeviceAuthInfo();
    // SHA-256 hex of "<operating system>_<system version>".
    static QString _generateSystemFingerprint();

    static Sources platformSources();
    // Replaces the sources and forgets this process's time-based identifier (tests).
    static void setSources(Sources sources);
};

} // namespace zindle
