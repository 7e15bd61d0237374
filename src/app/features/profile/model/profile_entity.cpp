/*
 * Gives profile values their equality, hash and log text, and lets a profile be read or copied
 * without knowing its kind. Dates and optional fields go through shared helpers, and ProfileEntity
 * forwards to the kind it holds by visiting its variant. Equal values must hash equally under the
 * same seed, so a field added to one of these types belongs in its comparison, its qHash and its
 * toString alike.
 */
#include "features/profile/model/profile_entity.h"

#include "core/logger/url_for_log.h"

#include <cmath>

namespace zindle {

namespace {

QString optionalText(const std::optional<QString>& v)
{
    return v ? *v : QStringLiteral("null");
}

template <typename T> QString optionalRecord(const std::optional<T>& v)
{
    return v ? v->toString() : QStringLiteral("null");
}

QString boolText(bool b)
{
    return b ? QStringLiteral("true") : QStringLiteral("false");
}

size_t optionalTextHash(const std::optional<QString>& v, size_t seed)
{
    return v ? ::qHash(*v, seed) : seed ^ 0x5bd1e995u;
}

template <typename T> size_t optionalHash(const std::optional<T>& v, size_t seed)
{
    return v ? qHash(*v, seed) : seed ^ 0x27d4eb2du;
}

} // namespace

// The same instant in UTC and in local time is unequal here, while local time and a fixed offset
// count as the same.
bool sameDateTime(const QDateTime& a, const QDateTime& b)
{
    // Two invalid dates are equal, and an invalid one never equals a valid one.
    if (!a.isValid() || !b.isValid())
        return a.isValid() == b.isValid();
    return a.toMSecsSinceEpoch() == b.toMSecsSinceEpoch()
        && (a.timeSpec() == Qt::UTC) == (b.timeSpec() == Qt::UTC);
}

// Hashes just what sameDateTime compares; taking in the exact time spec would give equal dates
// different hashes.
size_t dateTimeHash(const QDateTime& dt, size_t seed)
{
    if (!dt.isValid())
        return seed;
    return qHashMulti(seed, dt.toMSecsSinceEpoch(), dt.timeSpec() == Qt::UTC);
}

QString dateTimeText(const QDateTime& dt)
{
    if (!dt.isValid())
        return QStringLiteral("null");
    const bool utc = dt.timeSpec() == Qt::UTC;
    return dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) + (utc ? QStringLiteral("Z") : QString());
}

// Hours are neither padded nor folded into days, so one day gives "24:00:00.000000". A count of
// -90500000 splits into 500000 micros and 90 whole seconds, then 30 seconds, 1 minute and 0 hours:
// "-0:01:30.500000".
QString durationText(std::chrono::microseconds d)
{
    const bool negative = d.count() < 0;
    // Work on the unsigned magnitude so the smallest value does not overflow.
    const auto magnitude = negative ? 0 - static_cast<unsigned long long>(d.count())
                                    : static_cast<unsigned long long>(d.count());
    const unsigned long long micros = magnitude % 1000000ULL;
    const unsigned long long totalSeconds = magnitude / 1000000ULL;
    const unsigned long long seconds = totalSeconds % 60;
    const unsigned long long minutes = (totalSeconds / 60) % 60;
    const unsigned long long hours = totalSeconds / 3600;
    // The sign is an argument of its own because a duration under an hour has 0 hours, which
    // cannot carry it.
    return QStringLiteral("%1%2:%3:%4.%5")
        .arg(negative ? QStringLiteral("-") : QString())
        .arg(hours)
        .arg(minutes, 2, 10, QLatin1Char('0'))
        .arg(seconds, 2, 10, QLatin1Char('0'))
        .arg(micros, 6, 10, QLatin1Char('0'));
}

double SubscriptionInfo::ratio() const
{
    // Both counters become double before the addition, so the sum cannot overflow qint64. 300 up
    // and 200 down of 1000 give 0.5; 500 of 0 gives infinity, which the clamp turns into 1.0.
    const double used = double(upload) + double(download);
    const double r = used / double(total);
    // 0 of 0 used is nothing used, not an undefined share.
    if (std::isnan(r))
        return 0.0;
    // NaN has to be gone by now, since clamp would pass it through.
    return std::clamp(r, 0.0, 1.0);
}

std::chrono::milliseconds SubscriptionInfo::remaining(const QDateTime& now) const
{
    return std::chrono::milliseconds(now.msecsTo(expire));
}

bool SubscriptionInfo::isExpired(const QDateTime& now) const
{
    // The moment of expiry itself already counts as expired.
    return expire.toMSecsSinceEpoch() <= now.toMSecsSinceEpoch();
}

QString SubscriptionInfo::toString() const
{
    // The texts go in through a single arg call, so a "%6" inside a URL is not taken for a
    // placeholder.
    return QStringLiteral("SubscriptionInfo(upload: %1, download: %2, total: %3, expire: %4, webPageUrl: %5, "
                          "supportUrl: %6)")
        .arg(upload)
        .arg(download)
        .arg(total)
        .arg(dateTimeText(expire), optionalText(webPageUrl), optionalText(supportUrl));
}

// QDateTime's own == compares only the instant and would disagree with dateTimeHash, hence
// sameDateTime for expire.
bool operator==(const SubscriptionInfo& a, const SubscriptionInfo& b)
{
    return a.upload == b.upload && a.download == b.download && a.total == b.total
        && sameDateTime(a.expire, b.expire) && a.webPageUrl == b.webPageUrl && a.supportUrl == b.supportUrl;
}

QString ProfileOptions::toString() const
{
    return QStringLiteral("ProfileOptions(updateInterval: %1)")
        .arg(durationText(std::chrono::duration_cast<std::chrono::microseconds>(updateInterval)));
}

QString RemoteProfileEntity::toString() const
{
    // One arg call fills all placeholders in a single pass, so a name containing "%4" stays
    // intact. The url appears in the form urlForLog gives it, not as stored.
    return QStringLiteral(
               "ProfileEntity.remote(id: %1, active: %2, name: %3, url: %4, lastUpdate: %5, testUrl: %6, "
               "options: %7, subInfo: %8)")
        .arg(id, boolText(active), name, urlForLog(url), dateTimeText(lastUpdate), optionalText(testUrl),
             optionalRecord(options), optionalRecord(subInfo));
}

bool operator==(const RemoteProfileEntity& a, const RemoteProfileEntity& b)
{
    return a.id == b.id && a.active == b.active && a.name == b.name && a.url == b.url
        && sameDateTime(a.lastUpdate, b.lastUpdate) && a.testUrl == b.testUrl && a.options == b.options
        && a.subInfo == b.subInfo;
}

QString LocalProfileEntity::toString() const
{
    return QStringLiteral("ProfileEntity.local(id: %1, active: %2, name: %3, lastUpdate: %4, testUrl: %5)")
        .arg(id, boolText(active), name, dateTimeText(lastUpdate), optionalText(testUrl));
}

bool operator==(const LocalProfileEntity& a, const LocalProfileEntity& b)
{
    return a.id == b.id && a.active == b.active && a.name == b.name
        && sameDateTime(a.lastUpdate, b.lastUpdate) && a.testUrl == b.testUrl;
}

const QString& ProfileEntity::id() const
{
    // The reference return type must be spelled out: a deduced one would copy the field and leave
    // the caller a dangling reference. What is returned lives only as long as this entity keeps
    // its value.
    return std::visit([](const auto& p) -> const QString& { return p.id; }, m_value);
}

bool ProfileEntity::active() const
{
    return std::visit([](const auto& p) { return p.active; }, m_value);
}

const QString& ProfileEntity::name() const
{
    return std::visit([](const auto& p) -> const QString& { return p.name; }, m_value);
}

const QDateTime& ProfileEntity::lastUpdate() const
{
    return std::visit([](const auto& p) -> const QDateTime& { return p.lastUpdate; }, m_value);
}

const std::optional<QString>& ProfileEntity::testUrl() const
{
    return std::visit([](const auto& p) -> const std::optional<QString>& { return p.testUrl; }, m_value);
}

ProfileEntity ProfileEntity::withActive(bool active) const
{
    // The lambda takes p by value, so this entity stays unchanged and fields that only one kind
    // has are carried along.
    return std::visit(
        [active](auto p) {
            p.active = active;
            return ProfileEntity(std::move(p));
        },
        m_value);
}

ProfileEntity ProfileEntity::withId(QString id) const
{
    return std::visit(
        [&id](auto p) {
            // The captured id can be moved out because visit calls the lambda exactly once.
            p.id = std::move(id);
            return ProfileEntity(std::move(p));
        },
        m_value);
}

QString ProfileEntity::toString() const
{
    return std::visit([](const auto& p) { return p.toString(); }, m_value);
}

size_t qHash(const SubscriptionInfo& v, size_t seed)
{
    seed = qHashMulti(seed, v.upload, v.download, v.total);
    seed = dateTimeHash(v.expire, seed);
    return optionalTextHash(v.supportUrl, optionalTextHash(v.webPageUrl, seed));
}

size_t qHash(const ProfileOptions& v, size_t seed)
{
    // Qualified because the qHash overloads of this namespace hide the global one, and a plain
    // integer brings no namespace of its own into the lookup.
    return ::qHash(qint64(v.updateInterval.count()), seed);
}

size_t qHash(const RemoteProfileEntity& v, size_t seed)
{
    // The kind is hashed as text, so a remote and a local profile with the same common fields
    // start from different input.
    seed = qHashMulti(seed, QStringLiteral("remote"), v.id, v.active, v.name, v.url);
    seed = dateTimeHash(v.lastUpdate, seed);
    seed = optionalTextHash(v.testUrl, seed);
    seed = optionalHash(v.options, seed);
    return optionalHash(v.subInfo, seed);
}

size_t qHash(const LocalProfileEntity& v, size_t seed)
{
    seed = qHashMulti(seed, QStringLiteral("local"), v.id, v.active, v.name);
    seed = dateTimeHash(v.lastUpdate, seed);
    return optionalTextHash(v.testUrl, seed);
}

size_t qHash(const ProfileEntity& v, size_t seed)
{
    return std::visit([seed](const auto& p) { return qHash(p, seed); }, v.value());
}

} // namespace zindle
