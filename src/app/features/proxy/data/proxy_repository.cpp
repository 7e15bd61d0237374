/*
 * Turns the core service's group streams and calls into values and deferred results that carry a
 * ProxyFailure instead of an exception. Raw group lists pass through noteLatest, for watchProxies
 * only, and then through mapGroups, which converts them and wraps errors. What noteLatest records
 * in the shared SeenGroups lets a later delay test start at once instead of waiting for a list.
 * The static coroutines receive what they need by value, so they do not depend on the repository
 * staying alive.
 */
#include "features/proxy/data/proxy_repository.h"

#include "core/async/broadcast_transform.h"
#include "core/async/one_shot.h"
#include "core/async/task_helpers.h"
#include "core/async/timer_source.h"
#include "core/model/exception_handler.h"

#include <stdexcept>

namespace zindle {

namespace {

using Groups = QList<SingboxOutboundGroup>;
using SeenGroups = ProxyRepositoryImpl::SeenGroups;

Logger& proxyRepositoryLog()
{
    return Logger::get(QStringLiteral("ProxyRepositoryImpl"));
}

// The source as is, noting each list in seen while the result has listeners. When the last listener
// leaves (or the source ends) and no other watch is listening, the noted list is forgotten, so a later
// reader never takes a list of a stream that is gone for current.
Broadcast<Groups> noteLatest(Broadcast<Groups> source, std::shared_ptr<SeenGroups> seen)
{
    // State shared by the callbacks of one result stream. The stream's listen and cancel hooks own
    // it.
    struct Bridge
    {
        Broadcast<Groups> source;
        std::shared_ptr<SeenGroups> seen;
        Subscription sub;
        bool listening = false;

        void stop()
        {
            // Both the end of the source and a cancel come here, so the exchange lets only the
            // first one count. With two watches open, one that ends and is then cancelled lowers
            // watchers from 2 to 1, not to 0.
            if (!std::exchange(listening, false))
                return;
            if (--seen->watchers == 0)
                seen->latest.reset();
        }
    };
    auto bridge = std::make_shared<Bridge>(Bridge{std::move(source), std::move(seen), {}, false});
    Broadcast<Groups> out;
    // The hook is stored in the stream itself, so it holds only a weak reference; a strong one
    // would keep the stream alive for good.
    out.setOnListen([bridge, weakOut = out.weakRef()] {
        const std::optional<Broadcast<Groups>> result = weakOut.lock();
        if (!result)
            return;
        // Counted before listening, so that a source ending within listen() finds a count for
        // stop() to take back.
        ++bridge->seen->watchers;
        bridge->listening = true;
        // The bridge owns the subscription, so the source's callbacks refer back to it weakly to
        // avoid an ownership cycle.
        std::weak_ptr<Bridge> w = bridge;
        bridge->sub = bridge->source.listen(
            [w, out = *result](const Groups& groups) {
                // Noted before it is passed on, so a listener that starts a delay test on
                // receiving this list already finds it in seen.
                if (auto b = w.lock())
                    b->seen->latest = groups;
                out.add(groups);
            },
            [out = *result](const ErrorInfo& e) { out.addError(e); },
            [w, out = *result] {
                if (auto b = w.lock())
                    b->stop();
                out.close();
            });
    });
    out.setOnCancel([bridge] {
        // The source is cut off first; a list arriving after stop() would fill latest again with
        // nobody watching.
        bridge->sub.cancel();
        bridge->stop();
    });
    return out;
}

// Conversion comes before the error handling, so the handler sees the converted stream. Each error
// is logged under errorLine and becomes a failure value.
Broadcast<ProxyGroupsResult> mapGroups(Broadcast<Groups> raw, bool visibleOnly, QString errorLine)
{
    auto mapped = mapBroadcast<QList<ProxyGroupEntity>>(std::move(raw), [visibleOnly](const Groups& groups) {
        return proxyGroupsFromMessage(groups, visibleOnly);
    });
    return StreamExceptionHandler::handleExceptions(mapped, [errorLine](const ErrorInfo& e) {
        proxyRepositoryLog().error(errorLine, e);
        return ProxyFailure::unexpected(e);
    });
}

ProxyFailure unexpectedProxyFailure(const ErrorInfo& e)
{
    return ProxyFailure::unexpected(e);
}

} // namespace

ProxyRepositoryImpl::ProxyRepositoryImpl(std::shared_ptr<SingboxService> singbox)
    : m_singbox(std::move(singbox))
{ }

Broadcast<ProxyGroupsResult> ProxyRepositoryImpl::watchProxies()
{
    return mapGroups(noteLatest(m_singbox->watchGroups(), m_seen), true,
                     QStringLiteral("error watching proxies"));
}

Broadcast<ProxyGroupsResult> ProxyRepositoryImpl::watchActiveProxies()
{
    return mapGroups(m_singbox->watchActiveGroups(), false, QStringLiteral("error watching active proxies"));
}

DeferredResult<void, ProxyFailure> ProxyRepositoryImpl::selectProxy(QString groupTag, QString outboundTag)
{
    // The lambda captures the service and not this, so the deferred call can run after the
    // repository is gone.
    auto singbox = m_singbox;
    return ExceptionHandler::exceptionHandler(
        [singbox, groupTag, outboundTag] { return runSelect(singbox, groupTag, outboundTag); },
        unexpectedProxyFailure);
}

DeferredResult<void, ProxyFailure> ProxyRepositoryImpl::urlTest(QString groupTag)
{
    auto singbox = m_singbox;
    auto seen = m_seen;
    return ExceptionHandler::exceptionHandler(
        [singbox, seen, groupTag] { return runUrlTest(singbox, seen, groupTag); }, unexpectedProxyFailure);
}

QCoro::Task<Result<void, ProxyFailure>>
ProxyRepositoryImpl::runSelect(std::shared_ptr<SingboxService> singbox, QString groupTag, QString outboundTag)
{
    const CoreTask<void> select = singbox->selectOutbound(groupTag, outboundTag);
    const CoreResult<void> reply = co_await select();
    if (!reply)
        co_return std::unexpected(ProxyFailure::unexpected(reply.error()));
    co_return Result<void, ProxyFailure>();
}

QCoro::Task<Result<void, ProxyFailure>>
ProxyRepositoryImpl::runUrlTest(std::shared_ptr<SingboxService> singbox, std::shared_ptr<SeenGroups> seen,
                                QString groupTag)
{
    proxyRepositoryLog().debug(QStringLiteral("testing group: [") + groupTag + u']');
    Groups groups;
    // Both tests matter: a watch may be open without having received a list yet.
    if (seen->watchers > 0 && seen->latest) {
        groups = *seen->latest;
    } else {
        // With the group stream already open, the core posts only on changes: never wait for good.
        const OneShot<Groups> next;
        // The subscription and the timer live only in this block, so both end once the wait is
        // over, whichever way it ends.
        const Subscription sub
            = singbox->watchGroups().listen([next](const Groups& g) { next.complete(g); },
                                            [next](const ErrorInfo& e) { next.fail(e.error); });
        const TimerHandle limit = TimerSource::instance().singleShot(
            groupListWait, [next] { next.fail(std::make_exception_ptr(TimeoutError(groupListWait))); });
        std::optional<ErrorInfo> timedOut;
        try {
            // Only the timeout is handled here. A stream error leaves the coroutine and is turned
            // into an unexpected failure by the handler around it.
            groups = co_await next;
        } catch (const TimeoutError&) {
            timedOut = ErrorInfo::current();
        }
        if (timedOut) {
            proxyRepositoryLog().warning(QStringLiteral("no group list to test within 5 s"), *timedOut);
            co_return std::unexpected(ProxyFailure::unexpected(*timedOut));
        }
    }
    const SingboxOutboundGroup* chosen = nullptr;
    // The first url-test group is the fallback and an exact tag match replaces it. With groups A
    // (selector), B and C (both url-test), asking for C gives C, while asking for A gives B. The
    // pointer refers into groups, which must stay unchanged until the tag is copied out.
    for (const SingboxOutboundGroup& group : groups) {
        if (group.type() != ProxyType::urltest)
            continue;
        if (!chosen)
            chosen = &group;
        if (group.tag() == groupTag) {
            chosen = &group;
            break;
        }
    }
    if (!chosen) {
        proxyRepositoryLog().warning(QStringLiteral("no url-test groups found for testing"));
        // Reaches the caller as a failure value, through the handler that urlTest wraps around
        // this coroutine.
        throw std::runtime_error("No url-test groups available for testing");
    }
    const QString tag = chosen->tag();
    proxyRepositoryLog().debug(QStringLiteral("using url-test group for testing: [") + tag + u']');
    const CoreTask<void> test = singbox->urlTest(tag);
    const CoreResult<void> reply = co_await test();
    if (!reply)
        co_return std::unexpected(ProxyFailure::unexpected(reply.error()));
    co_return Result<void, ProxyFailure>();
}

} // namespace zindle
