/*
 * Keeps the sorted group list for the proxies screen and carries out the actions started there.
 * The repository's stream enters through receive, is throttled, and reaches the state through
 * passOn after sorting. changeProxy selects an outbound in the running core, verifies the result
 * and reconnects when that did not work or when past results are too poor. The coroutines may
 * resume after the notifier is gone, so they take a lifetime token and the container pointer
 * before their first wait and test the token before touching members again.
 */
#include "features/proxy/overview/proxies_overview_notifier.h"

#include "core/analytics/analytics_service.h"
#include "core/async/one_shot.h"
#include "core/async/task_helpers.h"
#include "core/async/uncaught_error.h"
#include "core/haptic/haptic_service.h"
#include "core/utils/ref_life_cycle.h"
#include "features/connection/notifier/connection_notifier.h"
#include "features/connection/notifier/service_running.h"
#include "features/panel/data/http_service.h"
#include "features/panel/model/panel_exception.h"
#include "features/profile/notifier/active_profile_notifier.h"
#include "features/proxy/data/proxy_data_providers.h"
#include "features/proxy/overview/is_testing_notifier.h"
#include "features/proxy/overview/server_info_token.h"

#include <algorithm>

namespace zindle {

using namespace std::chrono_literals;

const NotifierProvider<ProxiesOverviewNotifier> proxiesOverviewNotifierProvider{
    "proxiesOverviewNotifierProvider", RefLifeCycle::disposeDelay(15s)};

namespace {

// A way to log without the notifier, for coroutines that may have outlived it.
Logger& proxiesOverviewLog()
{
    return Logger::get(QStringLiteral("ProxiesOverviewNotifier"));
}

// An exception_ptr reveals its type only when rethrown. Any other exception, and any other
// ProxyFailure, gives false.
bool isServiceNotRunning(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ProxyFailure& f) {
        return f.is<ServiceNotRunning>();
    } catch (...) {
        return false;
    }
}

// Works on its own copy, so the caller's list still holds the previous selection. Without a group
// of that tag the list comes back unchanged.
QList<ProxyGroupEntity> withSelected(QList<ProxyGroupEntity> groups, const QString& groupTag,
                                     const QString& outboundTag)
{
    for (ProxyGroupEntity& group : groups)
        if (group.tag == groupTag)
            group.selected = outboundTag;
    return groups;
}

// The active profile, or none (also when it cannot be read).
QCoro::Task<std::optional<ProfileEntity>> activeProfileOf(ProviderContainer* container)
{
    std::optional<ProfileEntity> profile;
    try {
        profile = co_await container->future(activeProfileProvider);
    } catch (...) {
        proxiesOverviewLog().warning(QStringLiteral("error reading the active profile"),
                                     ErrorInfo::current());
    }
    co_return profile;
}

// The panel's failure without the answer's body.
QString describeWithoutBody(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const PanelException& e) {
        if (e.kind() == PanelException::Kind::refused)
            return QStringLiteral("status [%1]").arg(e.status());
        if (e.kind() == PanelException::Kind::format)
            return QStringLiteral("unreadable answer");
        return e.text();
    } catch (...) {
        return errorText(std::current_exception());
    }
}

} // namespace

void ProxiesOverviewNotifier::resetHotSwitchCountsForTesting()
{
    hotSwitchSuccessCount = 0;
    hotSwitchFailureCount = 0;
}

ProxiesOverviewNotifier::State ProxiesOverviewNotifier::build(Ref& ref)
{
    m_container = &ref.container();
    // Stream, window and waiting list are dropped together, so a window opened by an earlier build
    // cannot publish its list into the new one.
    m_stream.cancel();
    m_window.cancel();
    m_newest.reset();
    ref.onDispose([this] {
        m_stream.cancel();
        m_window.cancel();
        m_newest.reset();
    });
    const State* before = peekState();
    const State loading = before ? State::reloading(*before) : State::loading();
    try {
        const AsyncValue<bool> running = ref.watch(serviceRunningProvider);
        if (running.isLoading())
            return loading;
        if (!running.requireValue()) {
            logger().debug(QStringLiteral("服务未运行，ProxiesOverview 不加载代理信息"));
            throw ProxyFailure::serviceNotRunning();
        }
        logger().debug(QStringLiteral("服务正在运行，开始监听代理信息"));
        // Watched as well, so choosing another order runs build again and the next list is sorted
        // by it.
        m_sort = ref.watch(proxiesSortNotifierProvider);
        const std::shared_ptr<ProxyRepository> repository = ref.watch(proxyRepositoryProvider);
        const Broadcast<ProxyGroupsResult> proxies = repository->watchProxies();
        m_stream = proxies.listen([this](const ProxyGroupsResult& r) { receive(r); },
                                  [this](const ErrorInfo& e) { receiveError(e); });
        // Stays loading until the first throttle window closes, not merely until the first list
        // arrives.
        return loading;
    } catch (...) {
        const ErrorInfo error = ErrorInfo::current(currentStackText());
        logger().error(QStringLiteral("ProxiesOverviewNotifier.build() 异常"), error);
        // Only a stopped service is shown as an error; anything else that fails here leaves an
        // empty list.
        if (isServiceNotRunning(error.error))
            return State::error(error);
        return State::data({});
    }
}

// A trailing throttle: the first list opens a window, the newest list of the window passes when it closes.
void ProxiesOverviewNotifier::receive(const ProxyGroupsResult& result)
{
    // With lists A, B and C inside one window, A starts the timer, B and C only replace what is
    // waiting, and C alone is passed on. A later list opens a new window.
    m_newest = result;
    if (m_window.active())
        return;
    m_window = TimerSource::instance().singleShot(throttleWindow, [this] {
        m_window.release();
        if (std::optional<ProxyGroupsResult> newest = std::exchange(m_newest, std::nullopt))
            passOn(*newest);
    });
}

void ProxiesOverviewNotifier::passOn(const ProxyGroupsResult& result)
{
    try {
        if (!result) {
            logger().warning(QStringLiteral("error receiving proxies"), result.error().toString());
            // Caught just below, so a failure value and an error while sorting take the same way
            // into the log.
            throw result.error();
        }
        setState(State::data(_sortOutbounds(*result, m_sort)));
    } catch (...) {
        receiveError(ErrorInfo::current(currentStackText()));
    }
}

void ProxiesOverviewNotifier::receiveError(const ErrorInfo& error)
{
    // Only logs. The state is left alone, so the last good list stays visible through a passing
    // error.
    logger().error(QStringLiteral("watchProxies 发生错误"), error);
}

QList<ProxyGroupEntity> ProxiesOverviewNotifier::_sortOutbounds(QList<ProxyGroupEntity> groups,
                                                                ProxiesSort sort)
{
    // Gives an answer when exactly one of the two is a group; no value means that the next sort
    // key decides.
    const auto groupsFirst = [](const ProxyItemEntity& a, const ProxyItemEntity& b) -> std::optional<bool> {
        const bool ga = proxy_type::isGroup(a.type), gb = proxy_type::isGroup(b.type);
        if (ga != gb)
            return ga;
        return std::nullopt;
    };
    for (ProxyGroupEntity& group : groups) {
        if (sort == ProxiesSort::name) {
            // The stable sort keeps the order received for items that compare equal. With neither
            // sort order chosen here, the items are not moved at all.
            std::stable_sort(group.items.begin(), group.items.end(), [&](const auto& a, const auto& b) {
                if (const auto first = groupsFirst(a, b))
                    return *first;
                return a.tag < b.tag; // UTF-16 code units
            });
        } else if (sort == ProxiesSort::delay) {
            std::stable_sort(group.items.begin(), group.items.end(), [&](const auto& a, const auto& b) {
                if (const auto first = groupsFirst(a, b))
                    return *first;
                // Testing a first makes two untested items compare as equal, which the sort needs
                // for a consistent order. Delays of 0, 120, 65001 and 80 end up as 80, 120, 65001,
                // 0.
                if (a.urlTestDelay == 0)
                    return false; // untested after everything tested
                if (b.urlTestDelay == 0)
                    return true;
                return a.urlTestDelay < b.urlTestDelay;
            });
        }
    }
    deriveSelectedTags(groups);
    return groups;
}

bool ProxiesOverviewNotifier::_shouldUseHotSwitch()
{
    // Below five results the hot switch is always tried. With 3 successes and 2 failures, 30 <= 35
    // gives it up; with 4 and 1, 40 <= 35 is false and it stays in use. changeProxy records
    // results only on the hot path, so once this turns false it remains so until the counts are
    // reset.
    const int s = hotSwitchSuccessCount, f = hotSwitchFailureCount;
    // Exactly 70 % gives up too; compared in integers, free of rounding.
    return !(s + f >= 5 && s * 10 <= 7 * (s + f));
}

void ProxiesOverviewNotifier::_recordHotSwitchResult(bool verified)
{
    if (verified)
        ++hotSwitchSuccessCount;
    else
        ++hotSwitchFailureCount;
}

QString ProxiesOverviewNotifier::switchGroupFor(const QList<ProxyGroupEntity>& groups,
                                                const QString& groupTag)
{
    // The requested group is looked for in a pass of its own, otherwise an earlier selector would
    // win over it. Next comes the first selector of the list, and without any selector the tag is
    // used as given.
    for (const ProxyGroupEntity& group : groups)
        if (group.tag == groupTag && group.type == ProxyType::selector)
            return groupTag;
    for (const ProxyGroupEntity& group : groups)
        if (group.type == ProxyType::selector)
            return group.tag;
    return groupTag;
}

bool ProxiesOverviewNotifier::connected()
{
    // Reads the value of this moment without subscribing; a state without a value counts as not
    // connected.
    const AsyncValue<bool> running = m_container->read(serviceRunningProvider);
    return running.valueOrNull() && *running.valueOrNull();
}

// Throws the ProxyFailure when the selection is refused. The arguments are taken by value because
// references could dangle while the coroutine is suspended.
QCoro::Task<> ProxiesOverviewNotifier::changeProxy(QString groupTag, QString outboundTag)
{
    logger().debug(QStringLiteral("changing proxy, group: [") + groupTag + QStringLiteral("] - outbound: [")
                   + outboundTag + u']');
    const State now = state();
    if (!now.hasValue())
        co_return;
    // A snapshot, since the stream may replace the state during the waits below.
    const QList<ProxyGroupEntity> list = *now.valueOrNull();
    const LifetimeToken alive = lifetime();
    ProviderContainer* container = m_container;

    co_await container->notifier(hapticServiceProvider).lightImpact();
    if (!alive)
        co_return;

    const QString switchGroup = switchGroupFor(list, groupTag);
    if (switchGroup != groupTag)
        logger().debug(QStringLiteral("using selector group for switching: [") + switchGroup + u']');
    // Decided once, before the switch, so the choice between verifying and reconnecting cannot
    // change midway.
    const bool hot = _shouldUseHotSwitch();
    if (!hot)
        logger().info(QStringLiteral("热切换成功率太低，直接使用重启"));

    const std::shared_ptr<ProxyRepository> repository = container->read(proxyRepositoryProvider);
    const DeferredResult<void, ProxyFailure> select = repository->selectProxy(switchGroup, outboundTag);
    const Result<void, ProxyFailure> selected = co_await select.run();
    if (!selected) {
        // Uses the free logger, because whether the notifier still lives is tested only after
        // this.
        proxiesOverviewLog().warning(QStringLiteral("error selecting outbound"), selected.error().toString());
        throw selected.error();
    }
    if (!alive)
        co_return;
    // Shows the choice at once, ahead of the core's next list. It is marked in the group the user
    // acted on, which may differ from the selector that was switched.
    setState(State::data(withSelected(list, groupTag, outboundTag)));

    // The reconnect replaces verification here, so this path adds nothing to the counts.
    if (!hot) {
        if (connected()) {
            const std::optional<ProfileEntity> profile = co_await activeProfileOf(container);
            if (profile && alive)
                co_await container->notifier(connectionNotifierProvider).reconnect(*profile);
        }
        co_return;
    }

    // The snapshot was not touched by withSelected, so previous->selected is still the outbound
    // used before.
    const auto previous = std::find_if(list.begin(), list.end(),
                                       [&](const ProxyGroupEntity& g) { return g.tag == groupTag; });
    if (previous != list.end()) {
        // A failure to report the change must not stop the verification that follows.
        try {
            co_await AnalyticsService::instance().logServerChanged(outboundTag, previous->selected);
        } catch (...) {
            proxiesOverviewLog().debug(QStringLiteral("server change not sent to analytics"),
                                       ErrorInfo::current());
        }
    }

    // Checks the group that was really switched, not the one that was asked for.
    const bool verified = co_await _verifyHotSwitchWithRetry(switchGroup, outboundTag);
    if (!alive)
        co_return;
    _recordHotSwitchResult(verified);
    logger().debug(QStringLiteral("热切换统计 - 成功: %1, 失败: %2")
                       .arg(hotSwitchSuccessCount)
                       .arg(hotSwitchFailureCount));
    if (verified) {
        logger().info(QStringLiteral("热切换成功，用户体验流畅"));
        co_return;
    }
    // The user may have disconnected during the verification, and a reconnect would then start the
    // service again.
    if (!connected())
        co_return;
    logger().info(QStringLiteral("热切换失败，静默重启服务"));
    const std::optional<ProfileEntity> profile = co_await activeProfileOf(container);
    if (!profile || !alive)
        co_return;
    // Runs on its own: the switch is done without waiting for the restart.
    TimerHandle later = TimerSource::instance().singleShot(reconnectDelay, [alive, container, profile] {
        if (alive)
            detached(container->notifier(connectionNotifierProvider).reconnect(profile));
    });
    // Letting go of the handle allows the timer to outlive this coroutine. Its callback tests the
    // token again, as the notifier may go away during the delay.
    later.release();
}

// Reads the groups afresh up to verifyAttempts times and succeeds as soon as one list shows the
// wanted selection. Otherwise the result is false if some list showed something else, and true if
// no list could be compared. It is also false when the notifier goes away during the wait.
QCoro::Task<bool> ProxiesOverviewNotifier::_verifyHotSwitchWithRetry(QString groupTag, QString outboundTag)
{
    const LifetimeToken alive = lifetime();
    ProviderContainer* container = m_container;
    bool mismatch = false;
    for (int attempt = 1; attempt <= verifyAttempts; ++attempt) {
        // Comes before each read, the first included, to give the core time to apply the
        // selection.
        co_await sleep(verifyDelay);
        if (!alive)
            co_return false;
        std::optional<QList<ProxyGroupEntity>> groups;
        std::optional<ErrorInfo> failed;
        bool timedOut = false;
        try {
            const std::shared_ptr<ProxyRepository> repository = container->read(proxyRepositoryProvider);
            const OneShot<ProxyGroupsResult> next;
            // Each attempt has its own subscription and time limit, and both end with the try
            // block.
            const Subscription sub
                = repository->watchProxies().listen([next](const ProxyGroupsResult& v) { next.complete(v); },
                                                    [next](const ErrorInfo& e) { next.fail(e.error); });
            const TimerHandle limit = TimerSource::instance().singleShot(
                verifyWait, [next] { next.fail(std::make_exception_ptr(TimeoutError(verifyWait))); });
            const ProxyGroupsResult value = co_await next;
            // A failure value is treated as an empty list, so the attempt is skipped below and
            // does not count as a mismatch.
            groups = value ? *value : QList<ProxyGroupEntity>();
        } catch (const TimeoutError&) {
            timedOut = true;
        } catch (...) {
            failed = ErrorInfo::current();
        }
        if (!alive)
            co_return false;
        if (timedOut) {
            proxiesOverviewLog().debug(QStringLiteral("热切换验证第 %1 次未收到更新").arg(attempt));
            continue;
        }
        if (failed) {
            proxiesOverviewLog().warning(QStringLiteral("热切换验证异常"), *failed);
            continue;
        }
        if (groups->isEmpty())
            continue;
        const auto group = std::find_if(groups->begin(), groups->end(),
                                        [&](const ProxyGroupEntity& g) { return g.tag == groupTag; });
        if (group != groups->end() && group->selected == outboundTag) {
            proxiesOverviewLog().debug(QStringLiteral("热切换验证成功: ") + outboundTag);
            co_return true;
        }
        // Stays set for the remaining attempts: one wrong list followed by timeouts gives false,
        // while timeouts alone give true. A group missing from a list that is not empty counts as
        // wrong too.
        mismatch = true;
    }
    if (mismatch) {
        proxiesOverviewLog().warning(QStringLiteral("热切换验证失败，预期节点: ") + outboundTag);
        co_return false;
    }
    proxiesOverviewLog().debug(QStringLiteral("热切换无法观测，按成功处理: ") + outboundTag);
    co_return true;
}

// Failures end in the log and are not thrown to the caller. The testing flag is lowered on success
// and failure alike.
QCoro::Task<> ProxiesOverviewNotifier::urlTest(QString groupTag)
{
    proxiesOverviewLog().debug(QStringLiteral("testing group: [") + groupTag + u']');
    const State now = state();
    if (!now.hasValue())
        co_return;
    ProviderContainer* container = m_container;
    IsTestingNotifier& testing = container->notifier(isTestingNotifierProvider);
    // The token of the flag's own notifier, not of this one: the flag has to be lowered even when
    // the overview is gone by then.
    const LifetimeToken testingAlive = testing.lifetime();
    testing.setTesting(true);
    std::optional<ErrorInfo> caught;
    try {
        co_await container->notifier(hapticServiceProvider).lightImpact();
        const std::shared_ptr<ProxyRepository> repository = container->read(proxyRepositoryProvider);
        const DeferredResult<void, ProxyFailure> test = repository->urlTest(groupTag);
        const Result<void, ProxyFailure> result = co_await test.run();
        if (!result) {
            proxiesOverviewLog().error(QStringLiteral("error testing group"), result.error().toString());
            // Leaves the try block, so a refused test and an unexpected exception are both kept in
            // caught.
            throw result.error();
        }
    } catch (...) {
        caught = ErrorInfo::current(currentStackText());
    }
    if (caught) {
        // The failure again, as the caught error.
        proxiesOverviewLog().error(QStringLiteral("error testing group"), *caught);
    }
    if (testingAlive)
        testing.setTesting(false);
}

// Gives the panel's answer, or nothing when there is no token or the request fails. The two cases
// differ only in what is logged.
QCoro::Task<std::optional<nlohmann::ordered_json>> ProxiesOverviewNotifier::fetchServerInfo()
{
    static const QString path = QStringLiteral("/api/v1/user/server/fetch");
    proxiesOverviewLog().debug(QStringLiteral("=== 开始获取服务器信息 ==="));
    const PanelTokenReader readToken = m_container->read(serverInfoTokenProvider);
    std::optional<QString> token;
    try {
        token = co_await readToken();
    } catch (...) {
        // A token that cannot be read is handled as a missing one by the test below.
        proxiesOverviewLog().warning(QStringLiteral("error reading the panel token"), ErrorInfo::current());
    }
    if (!token) {
        proxiesOverviewLog().warning(QStringLiteral("No token available for server info request"));
        co_return std::nullopt;
    }
    proxiesOverviewLog().debug(QStringLiteral("Token available, making request to ") + path);
    std::optional<QString> failure;
    try {
        HttpService http;
        // The token is sent as the whole header value, without a scheme prefix.
        const PanelHeaders headers{{QStringLiteral("Authorization"), *token}};
        nlohmann::ordered_json answer = co_await http.getRequest(path, headers);
        proxiesOverviewLog().debug(QStringLiteral("=== 服务器信息请求成功 ==="));
        // The answer itself never reaches the log: it describes the account's servers.
        proxiesOverviewLog().debug(
            QStringLiteral("server info response: %1 bytes").arg(answer.dump().size()));
        co_return answer;
    } catch (...) {
        // Reduced to text that leaves out the answer's body, in keeping with the rule above for
        // successful answers.
        failure = describeWithoutBody(std::current_exception());
    }
    proxiesOverviewLog().error(QStringLiteral("=== 服务器信息请求失败 ==="));
    proxiesOverviewLog().error(QStringLiteral("error fetching server info"), failure);
    co_return std::nullopt;
}

// True means only that changeProxy did not throw; it also returns normally when there is no list
// yet or the notifier has gone. Exceptions other than ProxyFailure pass through to the caller.
QCoro::Task<bool> changeProxySucceeded(ProxiesOverviewNotifier& overview, QString groupTag,
                                       QString outboundTag)
{
    try {
        co_await overview.changeProxy(std::move(groupTag), std::move(outboundTag));
        co_return true;
    } catch (const ProxyFailure&) {
        co_return false;
    }
}

} // namespace zindle
