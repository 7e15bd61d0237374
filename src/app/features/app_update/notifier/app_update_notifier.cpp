/*
 * Runs the update check and keeps the record of a postponed version. check() applies the interval,
 * publishes the checking state and hands over to runCheck(), which reads the stored token, asks
 * the panel, compares versions and returns the final state for check() to publish. The postponed
 * record lives in the preferences store: postponeUpdate() writes it and _isVersionPostponed()
 * reads and clears it. Each wait in a check is followed by a test of the lifetime token before the
 * notifier is used again, and texts built from the answer or an error pass through redactToken
 * first.
 */
#include "features/app_update/notifier/app_update_notifier.h"

#include "core/app_info/app_info.h"
#include "core/preferences/preferences_provider.h"
#include "features/app_update/model/app_version.h"
#include "features/panel/data/http_service.h"
#include "features/panel/data/panel_credentials.h"

#include <QUrl>
#include <nlohmann/json.hpp>

namespace zindle {

const NotifierProvider<AppUpdateNotifier> appUpdateNotifierProvider{"appUpdateNotifierProvider"};

namespace {

using Json = nlohmann::ordered_json;

QString dump(const Json& value)
{
    // The output stays on one line, and invalid UTF-8 is replaced rather than thrown on, so
    // logging an odd answer cannot fail the check.
    return QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// The key's text; none when absent or null. Another type fails the check.
std::optional<QString> optionalText(const Json& data, const QString& key)
{
    const auto found = data.find(key.toStdString());
    if (found == data.end() || found->is_null())
        return std::nullopt;
    if (!found->is_string())
        throw AppUpdateCheckError(("type error: \"" + key + "\" is not a string").toStdString());
    return QString::fromStdString(found->get<std::string>());
}

// Absent and null both give no value, which the check later reads as not forced. Another type,
// such as the text "true", throws and so fails the check.
std::optional<bool> optionalBool(const Json& data, const QString& key)
{
    const auto found = data.find(key.toStdString());
    if (found == data.end() || found->is_null())
        return std::nullopt;
    if (!found->is_boolean())
        throw AppUpdateCheckError(("type error: \"" + key + "\" is not a bool").toStdString());
    return found->get<bool>();
}

// Lets an empty text count as absent. The check uses it for the general force-update message only;
// an empty localized message stays a set, empty value.
std::optional<QString> nonEmpty(std::optional<QString> text)
{
    if (text && text->isEmpty())
        return std::nullopt;
    return text;
}

// The error is wrapped without being thrown, because ErrorInfo holds an exception pointer. The
// text is kept as given, so callers redact it beforehand.
AppUpdateFailure failureOf(const QString& text, const std::optional<QString>& stack)
{
    return AppUpdateFailure::unexpected(
        ErrorInfo{std::make_exception_ptr(AppUpdateCheckError(text.toStdString())), stack});
}

} // namespace

QString redactToken(QString text, const QString& token)
{
    // Replacing an empty needle would insert the marker between all characters, so the text is
    // returned as it is. This is also the case for errors raised before the token was read.
    if (token.isEmpty())
        return text;
    // The token appears encoded in the request path, so an error that quotes the path would not
    // contain the stored form: "a/b" is sent as "a%2Fb".
    const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(token));
    text.replace(token, QStringLiteral("<redacted>"));
    if (encoded != token)
        text.replace(encoded, QStringLiteral("<redacted>"));
    return text;
}

AppUpdateState AppUpdateNotifier::build(Ref&)
{
    return AppUpdateState::initial();
}

QCoro::Task<AppUpdateState> AppUpdateNotifier::check(bool forceCheck)
{
    if (!forceCheck && m_lastCheck) {
        // The cast drops the seconds: after 4 min 59 s the value is 4 and the check is skipped,
        // after 5 min it is 5 and the check runs. A skipped call returns the present state, which
        // may be the checking state of a check still under way.
        const auto minutes
            = std::chrono::duration_cast<std::chrono::minutes>(TimerSource::instance().now() - *m_lastCheck);
        if (minutes < checkInterval) {
            logger().debug(QStringLiteral("跳过检查，距离上次检查仅 ") + QString::number(minutes.count())
                           + QStringLiteral(" 分钟"));
            co_return state();
        }
    }
    logger().debug(QStringLiteral("checking for update (forceCheck: ")
                   + (forceCheck ? QStringLiteral("true") : QStringLiteral("false")) + u')');
    setState(AppUpdateState::checking());
    // Stamped before the wait, so a second automatic check is skipped while this one runs, and a
    // failed check uses up the interval too. Forced checks also move the stamp.
    m_lastCheck = TimerSource::instance().now();

    const LifetimeToken alive = lifetime();
    AppUpdateState result = co_await runCheck(forceCheck, alive);
    // The notifier may have ended during the wait; its state must not be set then, and only the
    // caller gets the result.
    if (!alive)
        co_return result;
    setState(result);
    co_return result;
}

QCoro::Task<AppUpdateState> AppUpdateNotifier::runCheck(bool forceCheck, LifetimeToken alive)
{
    // Declared outside the try block so that the handler at the end can still redact it.
    QString token;
    try {
        // Taken before the first wait, while the notifier is surely alive.
        const AppInfoEntity info = ref().read(appInfoProvider);
        const std::optional<QString> stored = co_await getSubscriptionToken();
        // The initial state is only a filler here: check() tests the same token and does not
        // publish it.
        if (!alive)
            co_return AppUpdateState::initial();
        if (!stored || stored->isEmpty()) {
            logger().warning(QStringLiteral("no token found in the preferences store"));
            co_return AppUpdateState::failed(
                failureOf(QStringLiteral("请先登录后再检查更新"), currentStackText()));
        }
        token = *stored;

        // Encoding keeps characters such as "&" or "+" in the token from splitting or changing the
        // query.
        const QString path = QStringLiteral("/api/v1/client/app/getVersion?token=")
            + QString::fromLatin1(QUrl::toPercentEncoding(token));
        const Json answer = co_await HttpService{}.getRequest(path);
        if (!alive)
            co_return AppUpdateState::initial();
        logger().debug(redactToken(QStringLiteral("Version check response: ") + dump(answer), token));

        const auto found = answer.find("data");
        if (found == answer.end()) {
            logger().warning(QStringLiteral("No data field in response"));
            co_return AppUpdateState::failed(
                failureOf(QStringLiteral("检查更新失败：无效的响应格式"), currentStackText()));
        }
        // A null "data" lands here as well and fails through the handler below, unlike a missing
        // one, which has its own message.
        if (!found->is_object())
            throw AppUpdateCheckError("type error: \"data\" is not an object");
        const Json& data = *found;
        logger().debug(redactToken(QStringLiteral("Version data: ") + dump(data), token));

        // All fields are read before any is used, so a wrong type in one of them fails the check
        // even when no version is offered.
        const QString key = platformKey();
        const std::optional<QString> version = optionalText(data, key + QStringLiteral("_version"));
        const std::optional<QString> url = optionalText(data, key + QStringLiteral("_download_url"));
        const std::optional<bool> force = optionalBool(data, key + QStringLiteral("_force_update"));
        const std::optional<QString> message
            = nonEmpty(optionalText(data, key + QStringLiteral("_force_update_message")));
        const std::optional<QString> messageZhCN
            = optionalText(data, key + QStringLiteral("_force_update_message_zh_cn"));
        const std::optional<QString> messageZhTW
            = optionalText(data, key + QStringLiteral("_force_update_message_zh_tw"));
        const std::optional<QString> messageEn
            = optionalText(data, key + QStringLiteral("_force_update_message_en"));

        // A platform without a version is a normal outcome, not a failure. An empty version text
        // is different: it goes on to the parser, which rejects it.
        if (!version) {
            logger().warning(QStringLiteral("No version information for current platform"));
            co_return AppUpdateState::notAvailable();
        }
        logger().debug(QStringLiteral("Remote version: ") + *version);

        AppVersion current;
        AppVersion latest;
        // Either text may be the unreadable one, the panel's or the app's own; both end in a
        // failure that carries the parser's reason.
        try {
            latest = AppVersion::parse(*version);
            current = AppVersion::parse(info.version);
        } catch (const VersionFormatError& e) {
            const QString text = redactToken(QString::fromUtf8(e.what()), token);
            const QString stack = currentStackText();
            logger().warning(QStringLiteral("error parsing versions"), text, stack);
            co_return AppUpdateState::failed(failureOf(text, stack));
        }
        logger().debug(QStringLiteral("Comparing versions - current: ") + info.version
                       + QStringLiteral(", latest: ") + *version);

        // Equal and older releases both stop here. A remote "1.2" equals a running "1.2.0", and a
        // difference in the build part alone offers nothing.
        if (AppVersion::compare(latest, current) <= 0) {
            logger().info(QStringLiteral("already using latest version[") + info.version
                          + QStringLiteral("], remote: [") + *version + u']');
            co_return AppUpdateState::notAvailable();
        }

        const bool forced = force.value_or(false);
        // A check the caller forces, or a release the panel forces, ignores the postponed record
        // and leaves it in the store.
        if (!forceCheck && !forced) {
            const bool postponed = co_await _isVersionPostponed(*version);
            if (!alive)
                co_return AppUpdateState::initial();
            if (postponed) {
                logger().debug(QStringLiteral("version ") + *version
                               + QStringLiteral(" is postponed, not showing update dialog"));
                co_return AppUpdateState::notAvailable();
            }
        }

        // The build number is fixed and the publishing time is the moment of this check, as
        // neither is read from the answer. Two checks that find the same release can therefore
        // give entities that compare unequal.
        RemoteVersionEntity entity{
            .version = *version,
            .buildNumber = QStringLiteral("0"),
            .releaseTag = u'v' + *version,
            .preRelease = false,
            .url = url.value_or(QString()),
            .publishedAt = wallClockNow(),
            .flavor = info.environment,
            .isForceUpdate = forced,
            .forceUpdateMessage = message,
            .forceUpdateMessageZhCN = messageZhCN,
            .forceUpdateMessageZhTW = messageZhTW,
            .forceUpdateMessageEn = messageEn,
            .androidGooglePlayUrl = std::nullopt,
            .androidApkUrl = std::nullopt,
        };
        logger().debug(redactToken(QStringLiteral("new version available: ") + entity.toString(), token));
        co_return AppUpdateState::available(std::move(entity));
    } catch (...) {
        // Exceptions from the steps above become a failed state, so check() receives a result and
        // can replace the checking state. The text is redacted before it is logged or stored.
        const QString text = redactToken(errorText(std::current_exception()), token);
        const QString stack = currentStackText();
        logger().warning(QStringLiteral("failed to get latest version"), text, stack);
        co_return AppUpdateState::failed(failureOf(text, stack));
    }
}

// The entity is taken by value because it is used again after the wait. The notifier's state is
// left alone, so an offered release stays in it.
QCoro::Task<> AppUpdateNotifier::postponeUpdate(RemoteVersionEntity entity)
{
    const std::shared_ptr<PreferencesStore> store = ref().read(sharedPreferencesProvider);
    const QDateTime until = wallClockNow().addSecs(std::chrono::seconds(postponePeriod).count());
    Json record = Json::object();
    record["version"] = entity.version.toStdString();
    // Stored as milliseconds since the epoch, so a change of time zone does not move the end.
    record["postponeUntil"] = until.toMSecsSinceEpoch();
    const bool written = co_await store->setString(_postponedReleasePref, dump(record));
    if (!written)
        logger().warning(QStringLiteral("error updating preference[") + _postponedReleasePref
                         + QStringLiteral("]: the store refused the write"));
    logger().debug(QStringLiteral("postponing release [") + entity.version + QStringLiteral("] until ")
                   + until.toString(Qt::ISODateWithMs));
}

QCoro::Task<bool> AppUpdateNotifier::_isVersionPostponed(QString version)
{
    const std::shared_ptr<PreferencesStore> store = ref().read(sharedPreferencesProvider);
    const std::optional<QString> stored = store->getString(_postponedReleasePref);
    if (!stored)
        co_return false;

    std::optional<QString> recordVersion;
    std::optional<qint64> until;
    bool readable = false;
    // Parsing without exceptions gives a discarded value for broken text, which leaves the record
    // marked unreadable.
    const Json record = Json::parse(stored->toStdString(), nullptr, false);
    if (!record.is_discarded() && record.is_object()) {
        readable = true;
        // A missing field leaves the record readable and is handled further down; only a field of
        // the wrong type makes the record unreadable.
        if (const auto v = record.find("version"); v != record.end()) {
            if (v->is_string())
                recordVersion = QString::fromStdString(v->get<std::string>());
            else
                readable = false;
        }
        if (const auto u = record.find("postponeUntil"); u != record.end()) {
            if (u->is_number_integer())
                until = u->get<qint64>();
            else
                readable = false;
        }
    }
    if (!readable) {
        logger().warning(QStringLiteral("error parsing postponed release data"));
        co_await store->remove(_postponedReleasePref);
        co_return false;
    }
    // The version texts must match exactly. With 1.2.0 put off, 1.3.0 is offered at once, and the
    // old record stays until postponeUpdate() overwrites it.
    if (recordVersion != version || !until)
        co_return false;

    const QDateTime moment = QDateTime::fromMSecsSinceEpoch(*until);
    // The end itself no longer counts as postponed. The wall clock is used because the stored time
    // is an absolute date, unlike the check interval, which runs on the timer source.
    if (wallClockNowMs() < *until) {
        logger().debug(QStringLiteral("version ") + version + QStringLiteral(" is postponed until ")
                       + moment.toString(Qt::ISODateWithMs));
        co_return true;
    }
    // Once expired, the record is removed, so the version is offered again.
    co_await store->remove(_postponedReleasePref);
    logger().debug(QStringLiteral("postpone period for version ") + version + QStringLiteral(" has expired"));
    co_return false;
}

} // namespace zindle
