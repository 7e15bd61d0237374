#pragma once

#include "core/app_info/environment.h"

#include <QDateTime>
#include <QString>
#include <optional>

namespace zindle {

// A release the panel offers.
struct RemoteVersionEntity
{
    QString version;
    QString buildNumber;
    QString releaseTag;
    bool preRelease = false;
    QString url;
    QDateTime publishedAt;
    Environment flavor = Environment::prod;
    bool isForceUpdate = false;
    std::optional<QString> forceUpdateMessage;
    std::optional<QString> forceUpdateMessageZhCN;
    std::optional<QString> forceUpdateMessageZhTW;
    std::optional<QString> forceUpdateMessageEn;
    std::optional<QString> androidGooglePlayUrl;
    std::optional<QString> androidApkUrl;

    bool operator==(const RemoteVersionEntity&) const = default;

    // The version, then a blank and the flavor's name outside production.
    [[nodiscard]] QString presentVersion() const;
    // "RemoteVersionEntity(version: …, …)"
    [[nodiscard]] QString toString() const;
};

} // namespace zindle
