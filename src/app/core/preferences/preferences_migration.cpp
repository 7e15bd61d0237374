/*
 * Brings a preferences store from its stored version up to the current one by running a list of
 * steps in order. The step at index i takes the store from version i to i + 1, and the new number
 * is saved after the step ends, so an interrupted run resumes at the step that did not finish.
 * Steps share the one store and edit it key by key. A refused write becomes an exception through
 * require, which ends the run before the version moves on.
 */
#include "core/preferences/preferences_migration.h"

#include <QElapsedTimer>
#include <array>
#include <stdexcept>

namespace zindle {

void PreferencesMigrationStep::require(bool written)
{
    if (!written)
        throw std::runtime_error("preferences could not be written");
}

PreferencesMigration::PreferencesMigration(std::shared_ptr<PreferencesStore> sharedPreferences)
    : m_sharedPreferences(std::move(sharedPreferences))
{ }

QCoro::Task<> PreferencesMigration::migrate()
{
    auto prefs = m_sharedPreferences;
    // A store without the key counts as version 0 and goes through all the steps. A version stored
    // as something other than an integer makes getInt throw.
    const qint64 version = prefs->getInt(versionKey).value_or(0);
    if (version == currentVersion) {
        logger().debug(QStringLiteral("already using the latest version (v%1)").arg(version));
        co_return;
    }
    QElapsedTimer stopwatch;
    stopwatch.start();
    logger().debug(QStringLiteral("migrating from v[%1] to v[%2]").arg(version).arg(currentVersion));

    std::vector<std::unique_ptr<PreferencesMigrationStep>> steps;
    steps.push_back(std::make_unique<PreferencesVersion1Migration>(prefs));
    steps.push_back(std::make_unique<PreferencesVersion2Migration>(prefs));

    // The version doubles as the index of the first step to run: a store at 1 starts with steps[1]
    // and ends at 2. A negative version is treated as 0, and one above the number of steps runs
    // nothing and stays as stored. A new step therefore needs both a push_back above and a higher
    // currentVersion.
    for (qint64 i = std::max<qint64>(version, 0); i < qint64(steps.size()); ++i) {
        logger().debug(QStringLiteral("step [%1](v%2)").arg(i).arg(i + 1));
        co_await steps[std::size_t(i)]->migrate();
        // Written only after the step has finished. If this write fails the same step runs again
        // next time, so a step has to accept values it has already converted.
        if (!co_await prefs->setInt(versionKey, i + 1))
            throw std::runtime_error("preferences version could not be written");
    }
    logger().debug(QStringLiteral("migration took [%1]ms").arg(stopwatch.elapsed()));
}

QString PreferencesVersion1Migration::_ipv6Mapper(const QString& persisted)
{
    static const QStringList current{QStringLiteral("ipv4_only"), QStringLiteral("prefer_ipv4"),
                                     QStringLiteral("prefer_ipv6"), QStringLiteral("ipv6_only")};
    // Values already in the new form pass unchanged, which makes a repeated run harmless.
    if (current.contains(persisted))
        return persisted;
    if (persisted == u"disable")
        return QStringLiteral("ipv4_only");
    if (persisted == u"enable")
        return QStringLiteral("prefer_ipv4");
    if (persisted == u"prefer")
        return QStringLiteral("prefer_ipv6");
    if (persisted == u"only")
        return QStringLiteral("ipv6_only");
    // An unknown value falls back to the same result as "disable".
    return QStringLiteral("ipv4_only");
}

// Same scheme as _ipv6Mapper with other old names, but "auto" and unknown values give an empty
// string instead of "ipv4_only".
QString PreferencesVersion1Migration::_domainStrategyMapper(const QString& persisted)
{
    static const QStringList current{QStringLiteral("ipv4_only"), QStringLiteral("prefer_ipv4"),
                                     QStringLiteral("prefer_ipv6"), QStringLiteral("ipv6_only")};
    if (current.contains(persisted))
        return persisted;
    if (persisted == u"auto")
        return QString();
    if (persisted == u"preferIpv6")
        return QStringLiteral("prefer_ipv6");
    if (persisted == u"preferIpv4")
        return QStringLiteral("prefer_ipv4");
    if (persisted == u"ipv4Only")
        return QStringLiteral("ipv4_only");
    if (persisted == u"ipv6Only")
        return QStringLiteral("ipv6_only");
    return QString();
}

QCoro::Task<> PreferencesVersion1Migration::migrate()
{
    auto prefs = sharedPreferences;
    Logger& log = logger();

    // An absent key is skipped, so no default is written for it. A value of another type makes
    // getString throw and ends the step.
    if (const auto mode = prefs->getString(QStringLiteral("service-mode"))) {
        static const QStringList current{QStringLiteral("proxy"), QStringLiteral("system-proxy"),
                                         QStringLiteral("vpn"), QStringLiteral("vpn-service")};
        QString next;
        if (current.contains(*mode))
            next = *mode;
        else if (*mode == u"tun")
            next = QStringLiteral("vpn");
        else
            next = QStringLiteral("system-proxy"); // "systemProxy" and anything unknown
        log.debug(QStringLiteral("changing service-mode from [%1] to [%2]").arg(*mode, next));
        if (next != *mode)
            require(co_await prefs->setString(QStringLiteral("service-mode"), next));
    }

    if (const auto ipv6 = prefs->getString(QStringLiteral("ipv6-mode"))) {
        const QString next = _ipv6Mapper(*ipv6);
        log.debug(QStringLiteral("changing ipv6-mode from [%1] to [%2]").arg(*ipv6, next));
        require(co_await prefs->setString(QStringLiteral("ipv6-mode"), next));
    }

    const std::array<std::pair<QString, QString>, 2> renamed{
        std::pair{QStringLiteral("remote-domain-dns-strategy"), QStringLiteral("remote-dns-domain-strategy")},
        std::pair{QStringLiteral("direct-domain-dns-strategy"),
                  QStringLiteral("direct-dns-domain-strategy")}};
    // For example, "remote-domain-dns-strategy" = "preferIpv6" becomes
    // "remote-dns-domain-strategy" = "prefer_ipv6". A value already under the new key is
    // overwritten, and once the old key is gone a later run skips the pair.
    for (const auto& [oldKey, newKey] : renamed) {
        if (const auto strategy = prefs->getString(oldKey)) {
            const QString next = _domainStrategyMapper(*strategy);
            log.debug(
                QStringLiteral("changing [%1] = [%2] to [%3] = [%4]").arg(oldKey, *strategy, newKey, next));
            require(co_await prefs->remove(oldKey));
            require(co_await prefs->setString(newKey, next));
        }
    }

    // Only an integer is moved; anything else under the old key is left alone.
    if (const auto stored = prefs->get(QStringLiteral("localDns-port"))) {
        // Read through get and get_if because getInt would throw on a value of another type and
        // fail the whole step.
        if (const qint64* port = std::get_if<qint64>(&*stored)) {
            const qint64 value = *port;
            log.debug(QStringLiteral("changing [localDns-port] to [local-dns-port]"));
            require(co_await prefs->remove(QStringLiteral("localDns-port")));
            require(co_await prefs->setInt(QStringLiteral("local-dns-port"), value));
        }
    }

    const std::array<QString, 4> obsolete{QStringLiteral("execute-config-as-is"),
                                          QStringLiteral("enable-tun"), QStringLiteral("set-system-proxy"),
                                          QStringLiteral("cron_profiles_update")};
    // Removing a key that is not there changes nothing and reports the outcome of the latest
    // write, so absent keys do not fail the step by themselves.
    for (const QString& key : obsolete)
        require(co_await prefs->remove(key));
}

QCoro::Task<> PreferencesVersion2Migration::migrate()
{
    // There is no work, but the step must exist to fill index 1 so that the loop can record
    // version 2. The co_return is what makes this body a coroutine.
    co_return;
}

} // namespace zindle
