#pragma once

#include "core/async/broadcast.h"
#include "core/async/lifetime.h"
#include "core/async/serial_queue.h"
#include "core/http_client/cancel_token.h"
#include "core/http_client/proxy_aware_http_client.h"
#include "core/model/deferred_result.h"
#include "core/model/failure.h"
#include "features/config_option/data/config_option_repository.h"
#include "features/profile/data/profile_data_source.h"
#include "features/profile/data/profile_path_resolver.h"
#include "features/profile/data/subscription_headers.h"
#include "features/profile/model/profile_entity.h"
#include "features/profile/model/profile_failure.h"
#include "features/profile/model/profile_sort_enum.h"
#include "singbox/service/singbox_service.h"

#include <QCoroTask>
#include <map>
#include <memory>
#include <optional>

namespace zindle {

using ProfileResult = Result<void, ProfileFailure>;
using DeferredProfileResult = DeferredResult<void, ProfileFailure>;

// The one entry to profiles: downloads, validation through the core, the configuration files and the rows.
// Operations never throw, except fetch and getByName.
class ProfileRepository
{
public:
    virtual ~ProfileRepository() = default;

    // Creates the folder of the configuration files.
    virtual DeferredProfileResult init() = 0;
    // A remote profile with its own id, name and options; the download gives only the figures.
    virtual DeferredProfileResult add(RemoteProfileEntity entity, std::optional<CancelToken> cancelToken = {})
        = 0;
    // Updates the profile with that URL when there is one, otherwise adds a new one.
    virtual DeferredProfileResult addByUrl(QString url, bool markAsActive,
                                           std::optional<CancelToken> cancelToken = {})
        = 0;
    virtual DeferredProfileResult addByContent(QString content, bool markAsActive, QString name) = 0;
    // Replaces the configuration of the profile with validated content.
    virtual DeferredProfileResult updateContent(QString id, QString content) = 0;
    // Downloads again; the stored name, URL and interval stay unless patchBaseProfile is set.
    virtual DeferredProfileResult updateSubscription(RemoteProfileEntity baseProfile,
                                                     bool patchBaseProfile = false,
                                                     std::optional<CancelToken> cancelToken = {})
        = 0;
    // Stores the entity's fields; leaves last_update alone.
    virtual DeferredProfileResult patch(ProfileEntity entity) = 0;
    virtual DeferredProfileResult setAsActive(QString id) = 0;
    // Removes the row and the configuration file (a file already gone is fine).
    virtual DeferredProfileResult deleteById(QString id) = 0;
    virtual DeferredResult<std::optional<ProfileEntity>, ProfileFailure> getById(QString id) = 0;
    // Raises the store's error.
    virtual QCoro::Task<std::optional<ProfileEntity>> getByName(QString name) = 0;
    virtual Broadcast<Result<QList<ProfileEntity>, ProfileFailure>>
    watchAll(ProfilesSort sort = ProfilesSort::lastUpdate, SortMode sortMode = SortMode::ascending) = 0;
    virtual Broadcast<Result<std::optional<ProfileEntity>, ProfileFailure>> watchActiveProfile() = 0;
    // The core's full configuration of the profile, as JSON text.
    virtual DeferredResult<QString, ProfileFailure> generateConfig(QString id) = 0;
    // Lets the core check the configuration at tempPath; on success it writes it to path.
    virtual DeferredProfileResult validateConfig(QString path, QString tempPath) = 0;
    // Downloads, completes headers, renames duplicate nodes and validates into the profile file of id.
    // A refused configuration is the result; anything else is raised. The temporary file never stays.
    virtual QCoro::Task<Result<RemoteProfileEntity, ProfileFailure>>
    fetch(QString url, QString id, std::optional<CancelToken> cancelToken = {}) = 0;

    static HeaderMap parseHeadersFromContent(const QString& text)
    {
        return SubscriptionHeaders::parseFromContent(text);
    }
};

// Operations may outlive the repository: after each co_await they check its lifetime, and one that finds the
// repository gone ends with an unexpected failure.
class ProfileRepositoryImpl : public ProfileRepository
{
public:
    static inline const QString xrayUserAgent = QStringLiteral("v2rayNG/1.8.23");

    ProfileRepositoryImpl(std::shared_ptr<ProfileDataSource> profileDataSource,
                          ProfilePathResolver profilePathResolver, std::shared_ptr<SingboxService> singbox,
                          std::shared_ptr<ConfigOptionRepository> configOptionRepository,
                          std::shared_ptr<ProxyAwareHttpClient> httpClient);

    DeferredProfileResult init() override;
    DeferredProfileResult add(RemoteProfileEntity entity,
                              std::optional<CancelToken> cancelToken = {}) override;
    DeferredProfileResult addByUrl(QString url, bool markAsActive,
                                   std::optional<CancelToken> cancelToken = {}) override;
    DeferredProfileResult addByContent(QString content, bool markAsActive, QString name) override;
    DeferredProfileResult updateContent(QString id, QString content) override;
    DeferredProfileResult updateSubscription(RemoteProfileEntity baseProfile, bool patchBaseProfile = false,
                                             std::optional<CancelToken> cancelToken = {}) override;
    DeferredProfileResult patch(ProfileEntity entity) override;
    DeferredProfileResult setAsActive(QString id) override;
    DeferredProfileResult deleteById(QString id) override;
    DeferredResult<std::optional<ProfileEntity>, ProfileFailure> getById(QString id) override;
    QCoro::Task<std::optional<ProfileEntity>> getByName(QString name) override;
    Broadcast<Result<QList<ProfileEntity>, ProfileFailure>>
    watchAll(ProfilesSort sort = ProfilesSort::lastUpdate, SortMode sortMode = SortMode::ascending) override;
    Broadcast<Result<std::optional<ProfileEntity>, ProfileFailure>> watchActiveProfile() override;
    DeferredResult<QString, ProfileFailure> generateConfig(QString id) override;
    DeferredProfileResult validateConfig(QString path, QString tempPath) override;
    QCoro::Task<Result<RemoteProfileEntity, ProfileFailure>>
    fetch(QString url, QString id, std::optional<CancelToken> cancelToken = {}) override;

    [[nodiscard]] const ProfilePathResolver& pathResolver() const { return m_paths; }

private:
    // One operation at a time per profile id, so two updates never share the temporary file.
    struct IdLock
    {
        SerialQueue turns;
        int users = 0; // holders and waiters
    };
    class IdLockHold;
    // Waits for the id's turn; the turn passes on when the returned hold is destroyed.
    QCoro::Task<std::unique_ptr<IdLockHold>> lockId(QString id);
    void unlockId(const QString& id, const std::shared_ptr<IdLock>& held);

    QCoro::Task<ProfileResult> doAdd(RemoteProfileEntity entity, std::optional<CancelToken> cancelToken);
    QCoro::Task<ProfileResult> doAddByUrl(QString url, bool markAsActive,
                                          std::optional<CancelToken> cancelToken);
    QCoro::Task<ProfileResult> doAddByContent(QString content, bool markAsActive, QString name);
    QCoro::Task<ProfileResult> doUpdateContent(QString id, QString content);
    QCoro::Task<ProfileResult> doUpdateSubscription(RemoteProfileEntity base, bool patchBase,
                                                    std::optional<CancelToken> cancelToken);
    QCoro::Task<ProfileResult> doPatch(ProfileEntity entity);
    QCoro::Task<ProfileResult> doSetAsActive(QString id);
    QCoro::Task<ProfileResult> doDeleteById(QString id);
    QCoro::Task<Result<std::optional<ProfileEntity>, ProfileFailure>> doGetById(QString id);
    QCoro::Task<Result<QString, ProfileFailure>> doGenerateConfig(QString id);
    QCoro::Task<ProfileResult> doValidateConfig(QString path, QString tempPath);
    // Writes content to the temporary file and validates it; the temporary file never stays.
    QCoro::Task<ProfileResult> validateContent(QString id, QString content);
    // Awaits the options push and drops its outcome: a failed push must not stop the caller.
    QCoro::Task<> pushOptions(SingboxConfigOption options);

    std::shared_ptr<ProfileDataSource> m_dataSource;
    ProfilePathResolver m_paths;
    std::shared_ptr<SingboxService> m_singbox;
    std::shared_ptr<ConfigOptionRepository> m_configOptions;
    std::shared_ptr<ProxyAwareHttpClient> m_httpClient;
    std::map<QString, std::shared_ptr<IdLock>> m_idLocks;
    Lifetime m_lifetime; // last: ends before the members it guards
};

} // namespace zindle
