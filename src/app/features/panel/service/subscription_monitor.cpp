/*
 * Runs two checks of the account against the panel, each once at a time per container through
 * joinOrRun. The monitor check, on request and hourly once started, reads the subscription under a
 * turn of the profile guard, then deletes the account's recorded profiles if the plan is gone or
 * expired, or else adds the current link. The recovery check, spaced by a stored time, looks for a
 * recent paid order on an account without a plan and reads the subscription again. Failures are
 * logged, not thrown; a 403 on the monitor's status read or the recovery read also wipes the
 * credentials.
 */
#include "features/panel/service/subscription_monitor.h"

#include "core/async/one_shot.h"
#include "core/async/stream_error.h"
#include "core/async/task_helpers.h"
#include "core/async/timer_source.h"
#include "core/logger/logger.h"
#include "core/logger/url_for_log.h"
#include "features/panel/data/detail/service_helpers.h"
#include "features/panel/data/order_service.h"
#include "features/panel/data/panel_credentials.h"
#include "features/panel/data/panel_settings.h"
#include "features/panel/data/subscription_service.h"
#include "features/panel/service/subscription.h"
#include "features/profile/data/profile_data_providers.h"

#include <memory>

namespace zindle {

using namespace panel_detail;
using Import = panel::Subscription;

namespace {

Logger& monitorLog()
{
    return Logger::get(QStringLiteral("SubscriptionMonitor"));
}

Logger& recoveryLog()
{
    return Logger::get(QStringLiteral("SubscriptionRecovery"));
}

// Per container: the running check of each service and the monitor's timer, all ending with the container.
struct CheckState
{
    // A slot is set while a run of its check is under way and empty otherwise. The two are
    // separate, so a recovery check and a monitor check can overlap.
    std::optional<OneShot<>> monitorRunning;
    std::optional<OneShot<>> recoveryRunning;
    TimerHandle monitorTimer;
};

const Provider<std::shared_ptr<CheckState>> checkStateProvider{
    "subscriptionCheckStateProvider", [](Ref&) { return std::make_shared<CheckState>(); }};

// The panel refused the stored authorization: only a 403 refusal counts, by its status, never by "403"
// somewhere in a failure's text (a body, a port, a trade number).
bool refusedAuthorization(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const PanelException& e) {
        // A timeout, a format failure or a refusal with status 401 gives false, so the credentials
        // stay and a later check can try again.
        return e.kind() == PanelException::Kind::refused && e.status() == 403;
    } catch (...) {
        return false;
    }
}

// Logs the failure of a request made with the stored authorization and wipes the credentials on a 403.
QCoro::Task<> handleRequestFailure(ProviderContainer& container, Logger* log, QString what,
                                   std::exception_ptr error)
{
    log->warning(what, errorText(error));
    if (!refusedAuthorization(error))
        co_return;
    log->warning(QStringLiteral("the panel refused the stored authorization; signing out"));
    try {
        co_await wipePanelCredentials(container);
    } catch (...) {
        log->warning(QStringLiteral("credential wipe failed"), ErrorInfo::current().text());
    }
}

// An integer of a panel record: none when missing or null, a format failure when of another kind.
std::optional<qint64> optionalInteger(const Json& object, const char* key)
{
    // The text "12" or the number 1.5 throws instead of being converted, so a record of another
    // format ends as a failed read.
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    if (!it->is_number_integer())
        throw PanelException::format(QStringLiteral("%1 is not an integer").arg(QLatin1String(key)));
    return it->get<qint64>();
}

// The "data" of a getSubscribe answer: null or an object; anything else is a format failure.
const Json& subscriptionData(const Json& answer)
{
    const Json* data = dataOf(answer);
    // A missing "data" throws while a null one passes: null is read as no subscription, on which
    // the monitor may delete profiles, whereas a malformed answer has to end as a failed read that
    // changes nothing. The returned reference points into answer, so callers keep answer in a
    // local while they use it.
    if (!data || !(data->is_null() || data->is_object()))
        throw PanelException::format(QStringLiteral("subscription \"data\" is neither an object nor null"));
    return *data;
}

std::optional<QString> planIdOf(const Json& data)
{
    // The number 7 and the text "7" both give "7"; true or 1.5 throws.
    const auto it = data.find("plan_id");
    if (it == data.end() || it->is_null())
        return std::nullopt;
    if (it->is_number_integer())
        return QString::number(it->get<qint64>());
    if (it->is_string())
        return QString::fromStdString(it->get<std::string>());
    throw PanelException::format(QStringLiteral("plan_id is neither a number nor a text"));
}

QCoro::Task<> storeCheckTime(QString key, Logger* log)
{
    // Swallowing the failure leaves the older time in place, so a recovery check that was due
    // stays due.
    try {
        co_await PanelSettings::preferences()->setInt(key, wallClockNowMs());
        log->debug(QStringLiteral("check time stored"));
    } catch (...) {
        log->warning(QStringLiteral("storing the check time failed"), ErrorInfo::current().text());
    }
}

using CheckBody = QCoro::Task<> (*)(ProviderContainer&);

// Runs body unless a run of the same check is under way, which is joined instead. The body is started only
// here: tasks run as soon as they are made.
QCoro::Task<> joinOrRun(ProviderContainer* container, std::optional<OneShot<>> CheckState::*running,
                        CheckBody body)
{
    // The local shared pointer keeps the state alive across the waits below, since slot refers
    // into it.
    const std::shared_ptr<CheckState> state = container->read(checkStateProvider);
    std::optional<OneShot<>>& slot = (*state).*running;
    if (slot) {
        const OneShot<> joined = *slot;
        co_await joined;
        co_return;
    }
    const OneShot<> done;
    slot = done;
    // body must not throw: the two lines below would be skipped, the slot would stay set and later
    // callers would wait for a run that does not complete. Both runCheck functions therefore catch
    // and log their failures.
    co_await body(*container);
    // Emptied before the waiters are told, so a check requested by one of them is a new run.
    slot.reset();
    done.complete();
}

void armMonitorTimer(ProviderContainer* container, const std::shared_ptr<CheckState>& state);

QCoro::Task<> runTick(ProviderContainer* container)
{
    try {
        co_await SubscriptionMonitorService::performMonitorCheck(*container);
    } catch (...) {
        monitorLog().warning(QStringLiteral("hourly subscription check failed"), ErrorInfo::current().text());
    }
}

void armMonitorTimer(ProviderContainer* container, const std::shared_ptr<CheckState>& state)
{
    // Weak, because the state owns the timer: a shared pointer in the callback would form a cycle
    // that keeps both alive after the container has let the state go.
    std::weak_ptr<CheckState> weak = state;
    state->monitorTimer
        = TimerSource::instance().singleShot(SubscriptionMonitorService::period, [container, weak] {
              const std::shared_ptr<CheckState> alive = weak.lock();
              if (!alive)
                  return;
              alive->monitorTimer.release(); // this one has fired
              // Armed before the check starts, so the hours count from tick to tick and a slow or
              // failing check does not break the chain. A tick that comes while a check still runs
              // joins it in joinOrRun.
              armMonitorTimer(container, alive);
              monitorLog().info(QStringLiteral("hourly subscription check"));
              detached(runTick(container));
          });
}

} // namespace

// ---- monitor ----

QCoro::Task<> SubscriptionMonitorService::performMonitorCheck(ProviderContainer& container)
{
    co_await joinOrRun(&container, &CheckState::monitorRunning, &SubscriptionMonitorService::runCheck);
}

QCoro::Task<> SubscriptionMonitorService::runCheck(ProviderContainer& container)
{
    Logger& log = monitorLog();
    try {
        std::optional<QString> token = co_await getToken();
        if (!token) {
            log.info(QStringLiteral("not signed in; subscription check skipped"));
            co_return;
        }
        SerialQueue& guard = Import::profileGuard(container);
        // The turn is taken before the status read and held until the last profile change, so an
        // import cannot store a new subscription between a read that says expired and the deletion
        // that follows.
        SerialQueue::Hold turn = co_await guard.turn();
        if (!turn.holds())
            co_return;
        std::optional<SubscriptionStatus> status = co_await _checkSubscriptionStatus(container, *token);
        // No status means the read failed: no profile is touched and the check time is not stored.
        if (!status)
            co_return;
        if (status->noData) {
            // One empty answer is not trusted to delete the account's profiles: ask again a little later,
            // letting an import run meanwhile.
            turn.release();
            log.info(QStringLiteral("the panel sent no subscription; asking again in 30 s"));
            co_await sleep(noDataRecheckDelay);
            // Read again, since the user may have signed out or signed in anew during the pause.
            token = co_await getToken();
            if (!token) {
                log.info(QStringLiteral("signed out meanwhile; subscription check ended"));
                co_return;
            }
            turn = co_await guard.turn();
            if (!turn.holds())
                co_return;
            // This second answer decides: if it is empty too, isExpired is set along with noData
            // and the clean-up below runs.
            status = co_await _checkSubscriptionStatus(container, *token);
            if (!status)
                co_return;
        }
        // An account with a plan that has not expired takes the else branch. Both branches log
        // their own failures instead of throwing, so the check time is stored after either.
        if (status->isExpired || !status->hasValidSubscription)
            co_await _cleanupExpiredSubscriptionProfiles(container);
        else
            co_await _tryUpdateToLatestSubscription(container, *token);
        turn.release();
        co_await _updateLastCheckTime();
        log.info(QStringLiteral("subscription check done"));
    } catch (...) {
        log.warning(QStringLiteral("subscription check failed"), ErrorInfo::current().text());
    }
}

void SubscriptionMonitorService::startPeriodicMonitoring(ProviderContainer& container)
{
    const std::shared_ptr<CheckState> state = container.read(checkStateProvider);
    // Calling this again restarts the hour instead of running two timers. The first check comes
    // one period from now, not at once.
    state->monitorTimer.cancel();
    armMonitorTimer(&container, state);
    monitorLog().info(QStringLiteral("hourly subscription check started"));
}

QCoro::Task<std::optional<SubscriptionStatus>>
SubscriptionMonitorService::_checkSubscriptionStatus(ProviderContainer& container, QString token)
{
    Logger& log = monitorLog();
    // The exception is kept until after the handler because co_await is not allowed inside one,
    // and handleRequestFailure may have to wait for the credential wipe.
    std::exception_ptr failure;
    try {
        HttpService http;
        const Json answer
            = co_await http.getRequest(SubscriptionService::getSubscribePath, authorization(token));
        const Json& data = subscriptionData(answer);
        SubscriptionStatus status;
        if (data.is_null()) {
            status.noData = true;
            status.isExpired = true;
            log.info(QStringLiteral("subscription status: no subscription data"));
            co_return status;
        }
        status.planId = planIdOf(data);
        status.hasValidSubscription = status.planId.has_value();
        status.expiredAt = optionalInteger(data, "expired_at");
        if (status.expiredAt) {
            const qint64 now = wallClockNowMs();
            // expired_at is in seconds, the clock in milliseconds. An expired_at of 1000 becomes
            // 1,000,000 ms: at that very moment the subscription does not count as expired, one
            // millisecond later it does.
            status.isExpired = *status.expiredAt * 1000 < now;
            // Whole days, truncated toward zero and used for the log only: 36 h ahead gives 1, 36
            // h past gives -1 and is logged as 1, 5 h past gives 0.
            const qint64 days = (*status.expiredAt * 1000 - now) / (24 * 3600 * 1000);
            log.info(status.isExpired ? QStringLiteral("subscription expired %1 days ago").arg(-days)
                                      : QStringLiteral("subscription expires in %1 days").arg(days));
        }
        log.info(QStringLiteral("subscription status: plan %1, expired %2")
                     .arg(status.hasValidSubscription ? QStringLiteral("yes") : QStringLiteral("none"),
                          status.isExpired ? QStringLiteral("yes") : QStringLiteral("no")));
        co_return status;
    } catch (...) {
        failure = std::current_exception();
    }
    co_await handleRequestFailure(container, &log, QStringLiteral("subscription status read failed"),
                                  failure);
    co_return std::nullopt;
}

QCoro::Task<> SubscriptionMonitorService::_tryUpdateToLatestSubscription(ProviderContainer& container,
                                                                         QString token)
{
    Logger& log = monitorLog();
    try {
        HttpService http;
        // A fresh query, so no cache between here and the panel answers with an older link.
        const QString path = SubscriptionService::getSubscribePath + QStringLiteral("?t=")
            + QString::number(wallClockNowMs());
        const Json answer = co_await http.getRequest(path, authorization(token));
        const Json& data = subscriptionData(answer);
        if (data.is_null()) {
            log.info(QStringLiteral("no subscription data; nothing to update"));
            co_return;
        }
        const auto url = data.find("subscribe_url");
        // Missing parts end quietly with the stored profiles unchanged, while a link of the wrong
        // kind throws and is logged as a failure below.
        if (!planIdOf(data) || url == data.end() || url->is_null()) {
            log.info(QStringLiteral("no plan or no subscription link; nothing to update"));
            co_return;
        }
        if (!url->is_string())
            throw PanelException::format(QStringLiteral("subscribe_url is not a text"));
        const QString link = QString::fromStdString(url->get<std::string>());
        const std::shared_ptr<ProfileRepository> repository
            = co_await container.future(profileRepositoryProvider);
        const QList<ProfileEntity> profiles = co_await Import::storedProfiles(repository);
        log.debug(QStringLiteral("%1 profiles stored").arg(profiles.size()));
        const bool added = co_await _addSubscriptionSilently(container, link);
        log.info(added ? QStringLiteral("subscription up to date: ") + urlForLog(link)
                       : QStringLiteral("subscription could not be updated: ") + urlForLog(link));
    } catch (...) {
        log.warning(QStringLiteral("subscription update failed"), ErrorInfo::current().text());
    }
}

// Differs from replaceRemoteProfile in that it deletes nothing and leaves the state of
// activeProfileProvider alone; it adds the link and extends the recorded ids. The caller holds the
// turn of the profile guard.
QCoro::Task<bool> SubscriptionMonitorService::_addSubscriptionSilently(ProviderContainer& container,
                                                                       QString url)
{
    Logger& log = monitorLog();
    try {
        const std::shared_ptr<ProfileRepository> repository
            = co_await container.future(profileRepositoryProvider);
        const std::shared_ptr<PreferencesStore> prefs = PanelSettings::preferences();
        const QString stored = Import::withMetaFlag(url);
        QStringList recorded = prefs->getStringList(Import::profileIdsKey).value_or(QStringList());
        const QList<ProfileEntity> before = co_await Import::storedProfiles(repository);
        std::optional<ProfileEntity> active;
        for (const ProfileEntity& p : before)
            if (p.active())
                active = p;
        // A profile the user chose keeps its place; only the account's own is replaced as the active one.
        const bool markAsActive = !active || recorded.contains(active->id());

        // If a is recorded and active, the new profile becomes the active one; if the active
        // profile h is not recorded, h stays active, even when it is remote.
        const DeferredProfileResult adding = repository->addByUrl(stored, markAsActive);
        const ProfileResult added = co_await adding.run();
        if (!added) {
            log.warning(QStringLiteral("adding the subscription failed"), added.error().toString());
            co_return false;
        }
        const QList<ProfileEntity> after = co_await Import::storedProfiles(repository);
        for (const ProfileEntity& p : after) {
            // The id has to be recorded, otherwise a later clean-up or import would take the
            // profile for one the user added and leave it. An id already in the list is not added
            // twice.
            if (p.remote() && p.remote()->url == stored && !recorded.contains(p.id())) {
                recorded.append(p.id());
                co_await prefs->setStringList(Import::profileIdsKey, recorded);
            }
        }
        log.info(markAsActive ? QStringLiteral("subscription stored as the active profile")
                              : QStringLiteral("subscription stored; the active profile stays"));
        co_return true;
    } catch (...) {
        log.warning(QStringLiteral("adding the subscription failed"), ErrorInfo::current().text());
        co_return false;
    }
}

QCoro::Task<> SubscriptionMonitorService::_cleanupExpiredSubscriptionProfiles(ProviderContainer& container)
{
    try {
        co_await _cleanupRemoteProfiles(container);
    } catch (...) {
        monitorLog().warning(QStringLiteral("clean-up of the account's profiles failed"),
                             ErrorInfo::current().text());
    }
}

QCoro::Task<> SubscriptionMonitorService::_cleanupRemoteProfiles(ProviderContainer& container)
{
    Logger& log = monitorLog();
    const std::shared_ptr<ProfileRepository> repository
        = co_await container.future(profileRepositoryProvider);
    const std::shared_ptr<PreferencesStore> prefs = PanelSettings::preferences();
    const QStringList recorded = prefs->getStringList(Import::profileIdsKey).value_or(QStringList());
    const QList<ProfileEntity> profiles = co_await Import::storedProfiles(repository);
    int deleted = 0;
    // Only the account's own: subscriptions the user added by hand stay.
    for (const ProfileEntity& p : profiles) {
        if (!p.isRemote() || !recorded.contains(p.id()))
            continue;
        const DeferredProfileResult deleting = repository->deleteById(p.id());
        const ProfileResult result = co_await deleting.run();
        // A failed deletion throws before the recorded list is cleared. With a and b recorded, a
        // deleted and b failing, the list keeps both; the next clean-up finds only b stored and
        // tries it again.
        if (!result)
            throw std::runtime_error(result.error().toString().toStdString());
        log.info(QStringLiteral("deleted the account's profile ") + p.name());
        ++deleted;
    }
    co_await prefs->setStringList(Import::profileIdsKey, QStringList());
    log.info(deleted ? QStringLiteral("%1 account profiles deleted").arg(deleted)
                     : QStringLiteral("no account profile to delete"));
}

QCoro::Task<> SubscriptionMonitorService::_updateLastCheckTime()
{
    co_await storeCheckTime(lastCheckTimeKey, &monitorLog());
}

// ---- recovery ----

QCoro::Task<> SubscriptionRecoveryService::performRecoveryCheck(ProviderContainer& container)
{
    co_await joinOrRun(&container, &CheckState::recoveryRunning, &SubscriptionRecoveryService::runCheck);
}

QCoro::Task<> SubscriptionRecoveryService::runCheck(ProviderContainer& container)
{
    Logger& log = recoveryLog();
    try {
        if (!_shouldPerformCheck()) {
            log.info(QStringLiteral("recovery checked within the last 24 hours; skipped"));
            co_return;
        }
        const std::optional<QString> token = co_await getToken();
        // No time is stored on this path, so the check is still due once the user has signed in.
        if (!token) {
            log.info(QStringLiteral("not signed in; recovery check skipped"));
            co_return;
        }
        // False also when the read failed, so the orders then decide whether a recovery read
        // follows.
        const bool hasPlan = co_await _checkSubscriptionStatus(*token);
        if (hasPlan) {
            log.info(QStringLiteral("the account has a plan; no recovery needed"));
            co_await _updateLastCheckTime();
            co_return;
        }
        const bool paid = co_await _checkForPaidOrders(*token);
        if (paid)
            co_await _performSubscriptionRecovery(container);
        else
            log.info(QStringLiteral("no recent paid order; no recovery needed"));
        // Reached even when the order read or the recovery read failed, since both handle their
        // own failures; the next attempt then waits for the interval.
        co_await _updateLastCheckTime();
    } catch (...) {
        log.warning(QStringLiteral("recovery check failed"), ErrorInfo::current().text());
    }
}

bool SubscriptionRecoveryService::_shouldPerformCheck()
{
    try {
        // With no time stored, last is 0 and the difference is the whole clock value, so the check
        // is due. Preferences that cannot be read count as due as well.
        const qint64 last = PanelSettings::preferences()->getInt(lastCheckTimeKey).value_or(0);
        return wallClockNowMs() - last > checkInterval.count();
    } catch (...) {
        return true;
    }
}

QCoro::Task<bool> SubscriptionRecoveryService::_checkSubscriptionStatus(QString token)
{
    try {
        HttpService http;
        const Json answer
            = co_await http.getRequest(SubscriptionService::getSubscribePath, authorization(token));
        // A missing, null or non-object "data" simply means no plan here, unlike in
        // subscriptionData, because no profile is deleted on this result.
        const Json* data = dataOf(answer);
        const bool hasPlan = data && data->is_object() && planIdOf(*data).has_value();
        co_return hasPlan;
    } catch (...) {
        recoveryLog().warning(QStringLiteral("subscription status read failed"), ErrorInfo::current().text());
        co_return false;
    }
}

QCoro::Task<bool> SubscriptionRecoveryService::_checkForPaidOrders(QString token)
{
    Logger& log = recoveryLog();
    try {
        HttpService http;
        const Json answer = co_await http.getRequest(OrderService::fetchPath, authorization(token));
        const Json* data = dataOf(answer);
        if (!data || !data->is_array())
            throw PanelException::format(QStringLiteral("orders: \"data\" is not a list"));
        const qint64 nowSeconds = wallClockNowMs() / 1000;
        int paid = 0;
        int recent = 0;
        for (const Json& order : *data) {
            // Entries that are not objects, or whose status is not the integer 3 (paid), are
            // passed over, so one odd entry does not fail the whole read.
            if (!order.is_object())
                continue;
            const auto status = order.find("status");
            if (status == order.end() || !status->is_number_integer() || status->get<qint64>() != 3)
                continue;
            ++paid;
            // A paid order without an integer created_at counts as paid but not as recent. A time
            // ahead of the local clock gives a negative age or 0 and counts as recent.
            const auto created = order.find("created_at");
            if (created == order.end() || !created->is_number_integer())
                continue;
            // Whole hours, truncated: 24 h 59 min is recent, 25 h is not.
            if ((nowSeconds - created->get<qint64>()) / 3600 < recentPaymentAge.count())
                ++recent;
        }
        log.info(QStringLiteral("%1 paid orders, %2 of them in the last 25 hours").arg(paid).arg(recent));
        co_return recent > 0;
    } catch (...) {
        log.warning(QStringLiteral("order read failed"), ErrorInfo::current().text());
        co_return false;
    }
}

namespace {

QCoro::Task<Json> readSubscription(QString token)
{
    // The service and the token live in this coroutine's own frame, so the read does not depend on
    // the caller's locals if withTimeout gives up on it first.
    HttpService http;
    Json answer = co_await http.getRequest(SubscriptionService::getSubscribePath, authorization(token));
    co_return answer;
}

} // namespace

QCoro::Task<> SubscriptionRecoveryService::_performSubscriptionRecovery(ProviderContainer& container)
{
    Logger& log = recoveryLog();
    const std::optional<QString> token = co_await getToken();
    if (!token)
        co_return;
    log.info(QStringLiteral("paid order without a plan; reading the subscription again"));
    std::exception_ptr failure;
    try {
        // The whole read, discovery of the panel address included.
        Json answer;
        try {
            answer = co_await withTimeout(readSubscription(*token), recoveryLimit);
        } catch (const TimeoutError&) {
            // Turned into a panel failure so that the log shows timeoutMessage; its kind is not
            // refused, so a timeout does not wipe the credentials.
            throw PanelException(PanelException::Kind::timeout, timeoutMessage);
        }
        const Json* data = dataOf(answer);
        log.info(data && !data->is_null() ? QStringLiteral("recovery read: subscription data present")
                                          : QStringLiteral("recovery read: no subscription data"));
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    co_await handleRequestFailure(container, &log, QStringLiteral("recovery read failed"), failure);
}

QCoro::Task<> SubscriptionRecoveryService::_updateLastCheckTime()
{
    co_await storeCheckTime(lastCheckTimeKey, &recoveryLog());
}

} // namespace zindle
