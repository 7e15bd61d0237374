#pragma once

#include "core/async/broadcast.h"
#include "core/logger/layer_loggers.h"
#include "core/model/deferred_result.h"
#include "core/model/failure.h"
#include "features/proxy/model/proxy_entity.h"
#include "features/proxy/model/proxy_failure.h"
#include "singbox/service/singbox_service.h"

#include <QCoroTask>
#include <chrono>
#include <memory>
#include <optional>

namespace zindle {

using ProxyGroupsResult = Result<QList<ProxyGroupEntity>, ProxyFailure>;

// The proxy core's outbound groups as the app's records, and the core's selection and delay test as
// deferred results that never throw. GUI thread only.
class ProxyRepository
{
public:
    virtual ~ProxyRepository() = default;

    // The shared group stream without hidden outbounds. A stream error becomes one failure value and the
    // stream goes on. Throws SingboxCoreError when the core refuses the group client.
    virtual Broadcast<ProxyGroupsResult> watchProxies() = 0;
    // The active-groups report, nothing removed; a new core client per call. Throws like watchProxies.
    virtual Broadcast<ProxyGroupsResult> watchActiveProxies() = 0;
    virtual DeferredResult<void, ProxyFailure> selectProxy(QString groupTag, QString outboundTag) = 0;
    // Starts a delay test of the url-test group with that tag, else of the first url-test group.
    virtual DeferredResult<void, ProxyFailure> urlTest(QString groupTag) = 0;
};

class ProxyRepositoryImpl final
    : public ProxyRepository
    , public InfraLogger
{
public:
    // How long a delay test waits for a group list when none has been seen.
    static constexpr std::chrono::milliseconds groupListWait{5000};

    explicit ProxyRepositoryImpl(std::shared_ptr<SingboxService> singbox);

    Broadcast<ProxyGroupsResult> watchProxies() override;
    Broadcast<ProxyGroupsResult> watchActiveProxies() override;
    DeferredResult<void, ProxyFailure> selectProxy(QString groupTag, QString outboundTag) override;
    DeferredResult<void, ProxyFailure> urlTest(QString groupTag) override;

    // The latest raw group list seen while watchProxies has listeners; forgotten when the last one leaves.
    struct SeenGroups
    {
        int watchers = 0;
        std::optional<QList<SingboxOutboundGroup>> latest;
    };

private:
    static QCoro::Task<Result<void, ProxyFailure>> runSelect(std::shared_ptr<SingboxService> singbox,
                                                             QString groupTag, QString outboundTag);
    static QCoro::Task<Result<void, ProxyFailure>>
    runUrlTest(std::shared_ptr<SingboxService> singbox, std::shared_ptr<SeenGroups> seen, QString groupTag);

    std::shared_ptr<SingboxService> m_singbox;
    std::shared_ptr<SeenGroups> m_seen = std::make_shared<SeenGroups>();
};

} // namespace zindle
