#pragma once

#include "core/logger/url_for_log.h"

#include <QDateTime>
#include <QHashFunctions>
#include <QString>
#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <variant>

namespace zindle {

// Traffic and expiry figures of a subscription, as its "subscription-userinfo" header gives them.
struct SubscriptionInfo
{
    // What a subscription without a total (or with a total of 0) gets.
    static constexpr qint64 unlimitedTotal = std::numeric_limits<qint64>::max();
    // Seconds since the epoch that a subscription without an expiry (or with 0) gets: 4892-10-07.
    static constexpr qint64 noExpirySeconds = 92233720368;

    qint64 upload = 0;
    qint64 download = 0;
    qint64 total = 0;
    QDateTime expire;
    std::optional<QString> webPageUrl;
    std::optional<QString> supportUrl;

    // Used share of the allowance, 0.0 to 1.0.
    [[nodiscard]] double ratio() const;
    // Time left until expiry; negative once it has passed.
    [[nodiscard]] std::chrono::milliseconds remaining(const QDateTime& now
                                                      = QDateTime::currentDateTime()) const;
    [[nodiscard]] bool isExpired(const QDateTime& now = QDateTime::currentDateTime()) const;

    [[nodiscard]] QString toString() const;
    friend bool operator==(const SubscriptionInfo& a, const SubscriptionInfo& b);
};

struct ProfileOptions
{
    std::chrono::seconds updateInterval{0};

    [[nodiscard]] QString toString() const;
    bool operator==(const ProfileOptions&) const = default;
};

// A profile downloaded from a subscription URL.
struct RemoteProfileEntity
{
    QString id;
    bool active = false;
    QString name;
    // Exactly as given; the download trims it.
    QString url;
    QDateTime lastUpdate;
    std::optional<QString> testUrl;
    std::optional<ProfileOptions> options;
    std::optional<SubscriptionInfo> subInfo;

    [[nodiscard]] QString toString() const;
    friend bool operator==(const RemoteProfileEntity& a, const RemoteProfileEntity& b);
};

// A profile made from pasted configuration text; the text lives only in its configuration file.
struct LocalProfileEntity
{
    QString id;
    bool active = false;
    QString name;
    QDateTime lastUpdate;
    std::optional<QString> testUrl;

    [[nodiscard]] QString toString() const;
    friend bool operator==(const LocalProfileEntity& a, const LocalProfileEntity& b);
};

// Either kind of profile. The fields both kinds carry can be read without knowing the kind.
class ProfileEntity
{
public:
    using Variant = std::variant<RemoteProfileEntity, LocalProfileEntity>;

    ProfileEntity(RemoteProfileEntity remote)
        : m_value(std::move(remote))
    { }
    ProfileEntity(LocalProfileEntity local)
        : m_value(std::move(local))
    { }

    [[nodiscard]] bool isRemote() const { return std::holds_alternative<RemoteProfileEntity>(m_value); }
    [[nodiscard]] bool isLocal() const { return std::holds_alternative<LocalProfileEntity>(m_value); }
    [[nodiscard]] const RemoteProfileEntity* remote() const
    {
        return std::get_if<RemoteProfileEntity>(&m_value);
    }
    [[nodiscard]] const LocalProfileEntity* local() const
    {
        return std::get_if<LocalProfileEntity>(&m_value);
    }
    [[nodiscard]] const Variant& value() const { return m_value; }

    [[nodiscard]] const QString& id() const;
    [[nodiscard]] bool active() const;
    [[nodiscard]] const QString& name() const;
    [[nodiscard]] const QDateTime& lastUpdate() const;
    [[nodiscard]] const std::optional<QString>& testUrl() const;

    // Copies with a common field replaced, whatever the kind.
    [[nodiscard]] ProfileEntity withActive(bool active) const;
    [[nodiscard]] ProfileEntity withId(QString id) const;

    [[nodiscard]] QString toString() const;
    bool operator==(const ProfileEntity&) const = default;

private:
    Variant m_value;
};

// Date-times are equal when they are the same instant and agree on being UTC.
bool sameDateTime(const QDateTime& a, const QDateTime& b);
size_t dateTimeHash(const QDateTime& dt, size_t seed = 0);
// The text forms used in log lines: "2024-05-01 10:00:00.000" (with "Z" for UTC) and "6:00:00.000000".
QString dateTimeText(const QDateTime& dt);
QString durationText(std::chrono::microseconds d);

size_t qHash(const SubscriptionInfo& v, size_t seed = 0);
size_t qHash(const ProfileOptions& v, size_t seed = 0);
size_t qHash(const RemoteProfileEntity& v, size_t seed = 0);
size_t qHash(const LocalProfileEntity& v, size_t seed = 0);
size_t qHash(const ProfileEntity& v, size_t seed = 0);

} // namespace zindle
