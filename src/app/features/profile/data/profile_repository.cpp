#include "features/profile/data/profile_repository.h"

#include "features/profile/data/duplicate_node_names.h"
#include "features/profile/data/profile_data_mapper.h"
#include "features/profile/data/profile_parser.h"

#include <QDir>
#include <QFile>
#include <QUuid>

namespace zindle {

namespace {

Logger& log()
{
    return profileRepositoryLogger();
}

QString newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

void removeIfExists(const QString& path)
{
    if (QFile::exists(path))
        QFile::remove(path);
}

HeaderMap toHeaderMap(const HttpHeaders& headers)
{
    HeaderMap map;
    for (const auto& [name, values] : headers.entries())
        map.insert(name, values);
    return map;
}

// A stream of from(value) for every value of source; a throwing from() becomes an error event.
template<typename A, typename B>
Broadcast<B> mapStream(Broadcast<A> source, std::function<B(const A&)> from)
{
    struct Bridge
    {
        Broadcast<A> source;
        std::function<B(const A&)> from;
        std::optional<Broadcast<B>> out;
        Subscription sub;
    };
    auto bridge = std::make_shared<Bridge>(Bridge{std::move(source), std::move(from), std::nullopt, {}});
    Broadcast<B> out;
    bridge->out = out;
    std::weak_ptr<Bridge> weak = bridge;
    out.setOnListen([bridge] {
        std::weak_ptr<Bridge> w = bridge;
        bridge->sub = bridge->source.listen(
            [w](const A& v) {
                auto b = w.lock();
                if (!b || !b->out)
                    return;
                std::optional<B> mapped;
                try {
                    mapped.emplace(b->from(v));
                } catch (...) {
                    b->out->addError(ErrorInfo::current(currentStackText()));
                    return;
                }
                b->out->add(std::move(*mapped));
            },
            [w](const ErrorInfo& e) {
                if (auto b = w.lock(); b && b->out)
                    b->out->addError(e);
            },
            [w] {
                auto b = w.lock();
                if (!b || !b->out)
                    return;
                auto result = std::exchange(b->out, std::nullopt);
                result->close();
                result->setOnListen({});
                result->setOnCancel({});
            });
    });
    out.setOnCancel([weak] {
        if (auto b = weak.lock())
            b->sub.cancel();
    });
    return out;
}

QCoro::Task<ProfileResult> makeFolder(QString dir)
{
    if (!QDir().mkpath(dir))
        throw std::runtime_error("cannot create folder [" + dir.toStdString() + "]");
    co_return ProfileResult();
}

} // namespace

class ProfileRepositoryImpl::IdLockHold
{
public:
    IdLockHold(ProfileRepositoryImpl* repo, QString id, std::shared_ptr<IdLock> held)
        : m_repo(repo), m_id(std::move(id)), m_held(std::move(held))
    { }
    ~IdLockHold() { m_repo->unlockId(m_id, m_held); }
    IdLockHold(const IdLockHold&) = delete;
    IdLockHold& operator=(const IdLockHold&) = delete;

private:
    ProfileRepositoryImpl* m_repo;
    QString m_id;
    std::shared_ptr<IdLock> m_held;
};

ProfileRepositoryImpl::ProfileRepositoryImpl(std::shared_ptr<ProfileDataSource> profileDataSource,
                                             ProfilePathResolver profilePathResolver,
                                             std::shared_ptr<SingboxService> singbox,
                                             std::shared_ptr<ConfigOptionRepository> configOptionRepository,
                                             std::shared_ptr<ProxyAwareHttpClient> httpClient)
    : m_dataSource(std::move(profileDataSource))
    , m_paths(std::move(profilePathResolver))
    , m_singbox(std::move(singbox))
    , m_configOptions(std::move(configOptionRepository))
    , m_httpClient(std::move(httpClient))
{ }

QCoro::Task<std::shared_ptr<ProfileRepositoryImpl::IdLock>> ProfileRepositoryImpl::lockId(QString id)
{
    std::shared_ptr<IdLock>& slot = m_idLocks[id];
    if (!slot)
        slot = std::make_shared<IdLock>();
    std::shared_ptr<IdLock> held = slot;
    ++held->users;
    co_await held->lock.lock();
    co_return held;
}

void ProfileRepositoryImpl::unlockId(const QString& id, const std::shared_ptr<IdLock>& held)
{
    const bool last = --held->users == 0;
    if (last) {
        auto it = m_idLocks.find(id);
        if (it != m_idLocks.end() && it->second == held)
            m_idLocks.erase(it);
    }
    held->lock.unlock();
}

ProfileFailure ProfileRepositoryImpl::unexpected(const ErrorInfo& error, const char* warning) const
{
    if (warning)
        log().warning(QString::fromUtf8(warning), error);
    return ProfileFailure::unexpected(error);
}

// ---- init ----

DeferredProfileResult ProfileRepositoryImpl::init()
{
    auto self = shared_from_this();
    return ExceptionHandler::exceptionHandler(
        [self] { return makeFolder(self->m_paths.directory()); },
        [self](const ErrorInfo& e) { return self->unexpected(e); });
}

// ---- validation and generation ----

QCoro::Task<> ProfileRepositoryImpl::pushOptions(SingboxConfigOption options)
{
    try {
        // The outcome does not matter, only that the core has the options before it is asked.
        (void)co_await m_singbox->changeOptions(options)();
    } catch (const std::exception& e) {
        log().debug(QStringLiteral("pushing options failed"), QString::fromUtf8(e.what()));
    }
}

DeferredProfileResult ProfileRepositoryImpl::validateConfig(QString path, QString tempPath)
{
    auto self = shared_from_this();
    return ExceptionHandler::exceptionHandler(
        [self, path, tempPath] { return self->doValidateConfig(path, tempPath); },
        [self](const ErrorInfo& e) { return self->unexpected(e); });
}

QCoro::Task<ProfileResult> ProfileRepositoryImpl::doValidateConfig(QString path, QString tempPath)
{
    const SingboxConfigOption options = m_configOptions->optionsReader();
    co_await pushOptions(options);
    const CoreResult<void> reply = co_await m_singbox->validateConfigByPath(path, tempPath, false)();
    if (!reply)
        co_return std::unexpected(ProfileFailure::invalidConfig(reply.error()));
    co_return ProfileResult();
}

DeferredResult<QString, ProfileFailure> ProfileRepositoryImpl::generateConfig(QString id)
{
    auto self = shared_from_this();
    return ExceptionHandler::exceptionHandler([self, id] { return self->doGenerateConfig(id); },
                                              [self](const ErrorInfo& e) { return self->unexpected(e); });
}

QCoro::Task<Result<QString, ProfileFailure>> ProfileRepositoryImpl::doGenerateConfig(QString id)
{
    const QString path = m_paths.file(id);
    const SingboxConfigOption options = m_configOptions->optionsReader();
    co_await pushOptions(options);
    CoreResult<QString> reply = co_await m_singbox->generateFullConfigByPath(path)();
    if (!reply) {
        const std::exception_ptr error = std::make_exception_ptr(std::runtime_error(reply.error().toStdString()));
        co_return std::unexpected(ProfileFailure::unexpected(ErrorInfo{error, std::nullopt}));
    }
    QString config = *reply;
    co_return config;
}

// ---- download ----

QCoro::Task<Result<RemoteProfileEntity, ProfileFailure>>
ProfileRepositoryImpl::fetch(QString url, QString id, std::optional<CancelToken> cancelToken)
{
    const QString file = m_paths.file(id);
    const QString temp = m_paths.tempFile(id);
    std::optional<Result<RemoteProfileEntity, ProfileFailure>> result;
    std::exception_ptr raised;
    try {
        const SingboxConfigOption options = m_configOptions->optionsReader();
        std::optional<QString> userAgent;
        if (options.useXrayCoreWhenPossible)
            userAgent = xrayUserAgent;
        const HttpResponse response = co_await m_httpClient->download(url.trimmed(), temp, cancelToken, userAgent);
        const HeaderMap headers = SubscriptionHeaders::populate(toHeaderMap(response.headers), temp, log());
        DuplicateNodeNames(log()).processFile(temp);
        const ProfileResult validation = co_await validateConfig(file, temp).run();
        if (validation)
            result.emplace(ProfileParser::parse(url, headers, log()));
        else
            result.emplace(std::unexpected(validation.error()));
    } catch (...) {
        raised = std::current_exception();
    }
    removeIfExists(temp);
    if (raised)
        std::rethrow_exception(raised);
    co_return std::move(*result);
}

// ---- add and update ----

void ProfileRepositoryImpl::removeOrphanFile(const QString& id)
{
    // Only called for ids that had no file before, so nothing the user had is lost.
    removeIfExists(m_paths.file(id));
}

DeferredProfileResult ProfileRepositoryImpl::add(RemoteProfileEntity entity, std::optional<CancelToken> cancelToken)
{
    auto self = shared_from_this();
    return ExceptionHandler::exceptionHandler(
        [self, entity, cancelToken] { return self->doAdd(entity, cancelToken); },
        [self](const ErrorInfo& e) { return self->unexpected(e, "error adding profile"); });
}

QCoro::Task<ProfileResult> ProfileRepositoryImpl::doAdd(RemoteProfileEntity entity,
                                                        std::optional<CancelToken> cancelToken)
{
    const QString id = entity.id;
    const IdLockHold hold(this, id, co_await lockId(id));
    const bool hadFile = QFile::exists(m_paths.file(id));
    try {
        Result<RemoteProfileEntity, ProfileFailure> fetched = co_await fetch(entity.url, id, cancelToken);
        if (!fetched)
            co_return std::unexpected(fetched.error());
        RemoteProfileEntity row = entity;
        row.lastUpdate = QDateTime::currentDateTimeUtc();
        row.subInfo = fetched->subInfo;
        co_await m_dataSource->insert(ProfileEntityMapper::toEntry(row));
    } catch (...) {
        if (!hadFile)
            removeOrphanFile(id);
        throw;
    }
    co_return ProfileResult();
}

DeferredProfileResult ProfileRepositoryImpl::addByUrl(QString url, bool markAsActive,
                                                      std::optional<CancelToken> cancelToken)
{
    auto self = shared_from_this();
    return ExceptionHandler::exceptionHandler(
        [self, url, markAsActive, cancelToken] { return self->doAddByUrl(url, markAsActive, cancelToken); },
        [self](const ErrorInfo& e) { return self->unexpected(e, "error adding profile by url"); });
}

QCoro::Task<ProfileResult> ProfileRepositoryImpl::doAddByUrl(QString url, bool markAsActive,
                                                             std::optional<CancelToken> cancelToken)
{
    const std::optional<ProfileEntry> found = co_await m_dataSource->getByUrl(url);
    if (found) {
        const ProfileEntity existing = ProfileEntryMapper::toEntity(*found);
        if (const RemoteProfileEntity* remote = existing.remote()) {
            log().info(QStringLiteral("profile with same url already exists, updating"));
            RemoteProfileEntity base = *remote;
            if (markAsActive)
                base.active = true;
            co_return co_await doUpdateSubscription(base, false, cancelToken);
        }
    }

    const QString id = newId();
    const IdLockHold hold(this, id, co_await lockId(id));
    try {
        Result<RemoteProfileEntity, ProfileFailure> fetched = co_await fetch(url, id, cancelToken);
        if (!fetched)
            co_return std::unexpected(fetched.error());
        RemoteProfileEntity profile = *fetched;
        profile.id = id;
        profile.active = markAsActive;
        co_await m_dataSource->insert(ProfileEntityMapper::toEntry(profile));
    } catch (...) {
        removeOrphanFile(id);
        throw;
    }
    co_return ProfileResult();
}

QCoro::Task<ProfileResult> ProfileRepositoryImpl::validateContent(QString id, QString content)
{
    const QString file = m_paths.file(id);
    const QString temp = m_paths.tempFile(id);
    std::optional<ProfileResult> result;
    std::exception_ptr raised;
    try {
        QFile out(temp);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw std::runtime_error("cannot write [" + temp.toStdString() + "]: " + out.errorString().toStdString());
        const QByteArray bytes = content.toUtf8();
        if (out.write(bytes) != bytes.size() || !out.flush())
            throw std::runtime_error("cannot write [" + temp.toStdString() + "]: " + out.errorString().toStdString());
        out.close();
        result.emplace(co_await validateConfig(file, temp).run());
    } catch (...) {
        raised = std::current_exception();
    }
    removeIfExists(temp);
    if (raised)
        std::rethrow_exception(raised);
    co_return std::move(*result);
}

DeferredProfileResult ProfileRepositoryImpl::addByContent(QString content, bool markAsActive, QString name)
{
    auto self = shared_from_this();
    return ExceptionHandler::exceptionHandler(
        [self, content, markAsActive, name] { return self->doAddByContent(content, markAsActive, name); },
        [self](const ErrorInfo& e) { return self->unexpected(e, "error adding profile by content"); });
}

QCoro::Task<ProfileResult> ProfileRepositoryImpl::doAddByContent(QString content, bool markAsActive, QString name)
{
    const QString id = newId();
    const IdLockHold hold(this, id, co_await lockId(id));
    try {
        const ProfileResult validated = co_await validateContent(id, content);
        if (!validated)
            co_return validated;
        const LocalProfileEntity profile{id, markAsActive, name, QDateTime::currentDateTimeUtc(), std::nullopt};
        co_await m_dataSource->insert(ProfileEntityMapper::toEntry(profile));
    } catch (...) {
        removeOrphanFile(id);
        throw;
    }
    co_return ProfileResult();
}

DeferredProfileResult ProfileRepositoryImpl::updateContent(QString id, QString content)
{
    auto self = shared_from_this();
    return ExceptionHandler::exceptionHandler(
        [self, id, content] { return self->doUpdateContent(id, content); },
        [self](const ErrorInfo& e) { return self->unexpected(e, "error adding profile by content"); });
}

QCoro::Task<ProfileResult> ProfileRepositoryImpl::doUpdateContent(QString id, QString content)
{
    const IdLockHold hold(this, id, co_await lockId(id));
    const ProfileResult validated = co_await validateContent(id, content);
    if (!validated)
        co_return validated;
    // The configuration was replaced, so the profile counts as updated now.
    ProfileEntriesCompanion changes;
    changes.lastUpdate = QDateTime::currentDateTimeUtc();
    co_await m_dataSource->edit(id, changes);
    co_return ProfileResult();
}

DeferredProfileResult ProfileRepositoryImpl::updateSubscription(RemoteProfileEntity baseProfile,
                                                                bool patchBaseProfile,
                                                                std::optional<CancelToken> cancelToken)
{
    auto self = shared_from_this();
    return ExceptionHandler::exceptionHandler(
        [self, baseProfile, patchBaseProfile, cancelToken] {
            return self->doUpdateSubscription(baseProfile, patchBaseProfile, cancelToken);
        },
        [self](const ErrorInfo& e) { return self->unexpected(e, "error updating profile"); });
}

QCoro::Task<ProfileResult> ProfileRepositoryImpl::doUpdateSubscription(RemoteProfileEntity base, bool patchBase,
                                                                       std::optional<CancelToken> cancelToken)
{
    log().debug([&] { return QStringLiteral("updating profile [%1 (%2)]").arg(base.name, base.id); });
    const IdLockHold hold(this, base.id, co_await lockId(base.id));
    Result<RemoteProfileEntity, ProfileFailure> fetched = co_await fetch(base.url, base.id, cancelToken);
    if (!fetched)
        co_return std::unexpected(fetched.error());
    ProfileEntriesCompanion changes = RemoteProfileEntityMapper::subInfoPatch(*fetched);
    changes.lastUpdate = QDateTime::currentDateTimeUtc();
    changes.active = base.active;
    if (patchBase) {
        changes.name = base.name;
        changes.url = std::optional<QString>(base.url);
        changes.testUrl = base.testUrl;
        changes.updateInterval = base.options ? std::optional<Duration>(Duration(base.options->updateInterval))
                                              : std::optional<Duration>();
    }
    co_await m_dataSource->edit(base.id, changes);
    co_return ProfileResult();
}

// ---- edits ----

DeferredProfileResult ProfileRepositoryImpl::patch(ProfileEntity entity)
{
    auto self = shared_from_this();
    return ExceptionHandler::exceptionHandler(
        [self, entity] { return self->doPatch(entity); },
        [self](const ErrorInfo& e) { return self->unexpected(e, "error editing profile"); });
}

QCoro::Task<ProfileResult> ProfileRepositoryImpl::doPatch(ProfileEntity entity)
{
    log().debug([&] { return QStringLiteral("editing profile [%1 (%2)]").arg(entity.name(), entity.id()); });
    const IdLockHold hold(this, entity.id(), co_await lockId(entity.id()));
    ProfileEntriesCompanion changes = ProfileEntityMapper::toEntry(entity);
    // Editing fields is no update of the configuration.
    changes.lastUpdate = Value<QDateTime>::absent();
    co_await m_dataSource->edit(entity.id(), changes);
    co_return ProfileResult();
}

DeferredProfileResult ProfileRepositoryImpl::setAsActive(QString id)
{
    auto self = shared_from_this();
    return ExceptionHandler::exceptionHandler([self, id] { return self->doSetAsActive(id); },
                                              [self](const ErrorInfo& e) { return self->unexpected(e); });
}

QCoro::Task<ProfileResult> ProfileRepositoryImpl::doSetAsActive(QString id)
{
    const IdLockHold hold(this, id, co_await lockId(id));
    ProfileEntriesCompanion changes;
    changes.active = true;
    co_await m_dataSource->edit(id, changes);
    co_return ProfileResult();
}

DeferredProfileResult ProfileRepositoryImpl::deleteById(QString id)
{
    auto self = shared_from_this();
    return ExceptionHandler::exceptionHandler([self, id] { return self->doDeleteById(id); },
                                              [self](const ErrorInfo& e) { return self->unexpected(e); });
}

QCoro::Task<ProfileResult> ProfileRepositoryImpl::doDeleteById(QString id)
{
    const IdLockHold hold(this, id, co_await lockId(id));
    co_await m_dataSource->deleteById(id);
    // A file that is already gone is what deleting wants.
    const QString file = m_paths.file(id);
    if (QFile::exists(file) && !QFile::remove(file))
        throw std::runtime_error("cannot delete [" + file.toStdString() + "]");
    co_return ProfileResult();
}

// ---- reads ----

DeferredResult<std::optional<ProfileEntity>, ProfileFailure> ProfileRepositoryImpl::getById(QString id)
{
    auto self = shared_from_this();
    return ExceptionHandler::exceptionHandler([self, id] { return self->doGetById(id); },
                                              [self](const ErrorInfo& e) { return self->unexpected(e); });
}

QCoro::Task<Result<std::optional<ProfileEntity>, ProfileFailure>> ProfileRepositoryImpl::doGetById(QString id)
{
    const std::optional<ProfileEntry> row = co_await m_dataSource->getById(id);
    std::optional<ProfileEntity> entity;
    if (row)
        entity.emplace(ProfileEntryMapper::toEntity(*row));
    co_return entity;
}

QCoro::Task<std::optional<ProfileEntity>> ProfileRepositoryImpl::getByName(QString name)
{
    const std::optional<ProfileEntry> row = co_await m_dataSource->getByName(name);
    std::optional<ProfileEntity> entity;
    if (row)
        entity.emplace(ProfileEntryMapper::toEntity(*row));
    co_return entity;
}

Broadcast<Result<QList<ProfileEntity>, ProfileFailure>> ProfileRepositoryImpl::watchAll(ProfilesSort sort,
                                                                                         SortMode sortMode)
{
    auto mapped = mapStream<QList<ProfileEntry>, QList<ProfileEntity>>(
        m_dataSource->watchAll(sort, sortMode), [](const QList<ProfileEntry>& rows) {
            QList<ProfileEntity> entities;
            entities.reserve(rows.size());
            for (const ProfileEntry& row : rows)
                entities.push_back(ProfileEntryMapper::toEntity(row));
            return entities;
        });
    return StreamExceptionHandler::handleExceptions(mapped,
                                                    [](const ErrorInfo& e) { return ProfileFailure::unexpected(e); });
}

Broadcast<Result<std::optional<ProfileEntity>, ProfileFailure>> ProfileRepositoryImpl::watchActiveProfile()
{
    auto mapped = mapStream<std::optional<ProfileEntry>, std::optional<ProfileEntity>>(
        m_dataSource->watchActiveProfile(), [](const std::optional<ProfileEntry>& row) {
            std::optional<ProfileEntity> entity;
            if (row)
                entity.emplace(ProfileEntryMapper::toEntity(*row));
            return entity;
        });
    return StreamExceptionHandler::handleExceptions(mapped, [](const ErrorInfo& e) {
        log().error(QStringLiteral("error watching active profile"), e);
        return ProfileFailure::unexpected(e);
    });
}

} // namespace zindle
