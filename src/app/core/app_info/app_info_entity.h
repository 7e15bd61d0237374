#pragma once

#include "core/app_info/environment.h"

#include <QHashFunctions>
#include <QString>
#include <QStringView>

namespace zindle {

// The release channel the app was built for.
class Release
{
public:
    enum Value { general, googlePlay };

    constexpr Release(Value value = general)
        : m_value(value)
    { }
    constexpr operator Value() const { return m_value; }

    // The first channel whose key equals the key the app was built with; general when none does.
    static Release read();
    static Release read(QStringView builtKey);

    [[nodiscard]] QString key() const;
    [[nodiscard]] QString name() const;

private:
    Value m_value;
};

// The name of the operating system the app runs on: "linux", "macos" or "windows".
QString currentOperatingSystem();
// The operating system's version text as the platform reports it.
QString currentOperatingSystemVersion();

// What the running app is.
struct AppInfoEntity
{
    QString name;
    QString version;
    QString buildNumber;
    Release release;
    QString operatingSystem;
    QString operatingSystemVersion;
    Environment environment = Environment::prod;

    bool operator==(const AppInfoEntity&) const = default;

    // "Zindle/<version> (<operating system>) like ClashMeta v2ray sing-box"
    [[nodiscard]] QString userAgent() const;
    // The version alone in production; otherwise the version, a blank and the environment's name.
    [[nodiscard]] QString presentVersion() const;
    // Three lines for the start-up log: name, version, build and environment; release; system and its
    // version.
    [[nodiscard]] QString format() const;
    // "AppInfoEntity(name: …, version: …, …)"
    [[nodiscard]] QString toString() const;
};

size_t qHash(const AppInfoEntity& info, size_t seed = 0);

} // namespace zindle
