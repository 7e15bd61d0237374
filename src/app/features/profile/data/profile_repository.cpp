/*
 * Adds, updates, edits, deletes and reads profiles, each held as a database row and a
 * configuration file named after its id. Operations that bring in a configuration take the lock of
 * the id, put the text in a temporary file, let the core validate it and write the row last. The
 * deferred operations run through guarded, which turns raised errors into failure values. The
 * repository can go away while an operation is suspended, so code that goes on to use its members
 * after a co_await checks a lifetime token first. Reads and watches map rows to entities and take
 * no lock.
 */
#include "features/profile/data/profile_repository.h"

#include "core/async/broadcast_transform.h"
#include "core/async/timer_source.h"
#include "core/model/exception_handler.h"
#include "features/profile/data/duplicate_node_names.h"
#include "features/profile/data/profile_data_mapper.h"
#include "features/profile/data/profile_parser.h"

#include <QDir>
#include <QFile>
#include <QUuid>

namespace zindle {

namespace {

Logger& repositoryLog()
{
    return profileRepositoryLogger();
}

// The id becomes part of the file name "<id>.json" as well as the key of the row.
QString newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

void removeIfExists(const QString& path)
{
    // A missing file is no error and a failed removal goes unreported, so destructors and catch
    // blocks can call this without raising a second error.
    if (QFile::exists(path))
        QFile::remove(path);
}

// Removes a file when the scope ends, also when it ends by an exception, so that the error leaves no file.
class RemovedAtEnd
{
public:
    explicit RemovedAtEnd(QString path)
        : m_path(std::move(path))
    { }
    ~RemovedAtEnd() { removeIfExists(m_path); }
    // A copy would remove the file as soon as the first of the two objects ended, while the other
    // still counts on it.
    RemovedAtEnd(const RemovedAtEnd&) = delete;
    RemovedAtEnd& operator=(const RemovedAtEnd&) = delete;

private:
    QString m_path;
};

// After a co_await: an operation whose repository is gone stops here, with an unexpected failure.
void ensureRepositoryAlive(const LifetimeToken& alive)
{
    // Throwing rather than returning a failure lets one check serve coroutines of different result
    // types, and it also runs the catch blocks that clean up files.
    if (!alive)
        throw std::runtime_error("the profile repository is gone");
}

HeaderMap toHeaderMap(const HttpHeaders& headers)
{
    HeaderMap map;
    for (const auto& [name, values] : headers.entries())
        map.insert(name, values);
    return map;
}

ProfileFailure unexpectedFailure(const ErrorInfo& error, const char* warning)
{
    // A null warning means the failure is returned without a log entry from here.
    if (warning)
        repositoryLog().warning(QString::fromUtf8(warning), error);
    return ProfileFailure::unexpected(error);
}

// What every operation does with a raised error: an unexpected failure, logged first when a warning is named.
template <typename Work> auto guarded(Work work, const char* warning = nullptr)
{
    // The handler keeps the bare pointer until the work has run, which may be long after this
    // call. Pass string literals, not text owned by a temporary.
    return ExceptionHandler::exceptionHandler(
        std::move(work), [warning](const ErrorInfo& e) { return unexpectedFailure(e, warning); });
}

QCoro::Task<ProfileResult> makeFolder(QString dir)
{
    // mkpath also succeeds when the folder is already there, so this can be repeated. The
    // exception is stored in the task and comes out where the task is awaited.
    if (!QDir().mkpath(dir))
        throw std::runtime_error("cannot create folder [" + dir.toStdString() + "]");
    co_return ProfileResult();
}

} // namespace

// Holds one operation's turn on a profile id until the scope ends, whichever way it ends. It keeps
// its own share of the lock, so the queue outlives the repository's map entry and even the
// repository while an operation still has its turn.
class ProfileRepositoryImpl::IdLockHold
{
public:
    IdLockHold(ProfileRepositoryImpl* repo, LifetimeToken alive, QString id, std::shared_ptr<IdLock> held,
               SerialQueue::Hold turn)
        : m_repo(repo)
        , m_alive(std::move(alive))
        , m_id(std::move(id))
        , m_held(std::move(held))
        , m_turn(std::move(turn))
    { }
    ~IdLockHold()
    {
        // The repository pointer may dangle by now, because a suspended operation can outlast it;
        // then there is no map left to tidy and releasing the members is enough.
        if (m_alive)
            m_repo->unlockId(m_id, m_held);
    }
    // A second hold for the same turn would lower the user count twice.
    IdLockHold(const IdLockHold&) = delete;
    IdLockHold& operator=(const IdLockHold&) = delete;

private:
    ProfileRepositoryImpl* m_repo;
    LifetimeToken m_alive;
    QString m_id;
    std::shared_ptr<IdLock> m_held;
    SerialQueue::Hold m_turn; // ends before m_held lets the queue go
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

// Gives the caller its turn among the operations on one id; operations on different ids do not
// wait for each other. The turns are not re-entrant: asking again for an id while holding it would
// wait for itself.
QCoro::Task<std::unique_ptr<ProfileRepositoryImpl::IdLockHold>> ProfileRepositoryImpl::lockId(QString id)
{
    std::shared_ptr<IdLock>& slot = m_idLocks[id];
    if (!slot)
        slot = std::make_shared<IdLock>();
    std::shared_ptr<IdLock> held = slot;
    // Counted before the wait, so that a queued operation keeps the entry in the map. Counting
    // afterwards would let the holder erase it, and a newcomer would then start a second queue for
    // the same id.
    ++held->users;
    const LifetimeToken alive = m_lifetime.token();
    // The operation may be suspended here while the map changes, so from now on the local share is
    // used and not the reference to the slot.
    SerialQueue::Hold turn = co_await held->turns.turn();
    // The hold only remembers the repository; its callers check alive before they touch it.
    auto hold = std::make_unique<IdLockHold>(this, alive, id, held, std::move(turn));
    co_return hold;
}

// Drops one user and forgets the lock with the last one, so the map holds entries just for ids in
// use. With one operation running and one waiting the count is 2; the first to finish makes it 1
// and the entry stays.
void ProfileRepositoryImpl::unlockId(const QString& id, const std::shared_ptr<IdLock>& held)
{
    const bool last = --held->users == 0;
    if (last) {
        auto it = m_idLocks.find(id);
        // The entry goes only if it is still this very lock, not another one made later under the
        // same id.
        if (it != m_idLocks.end() && it->second == held)
            m_idLocks.erase(it);
    }
}

// ---- init ----

DeferredProfileResult ProfileRepositoryImpl::init()
{
    // The token is taken when the operation is made and checked when it starts, since deferred
    // work may start after the repository is gone. The lambda is no coroutine itself: it hands its
    // captures on by value, so the coroutine owns its arguments and does not depend on the lambda.
    // The other deferred operations follow the same pattern.
    return guarded([this, alive = m_lifetime.token()] {
        ensureRepositoryAlive(alive);
        return makeFolder(m_paths.directory());
    });
}

// ---- validation and generation ----

QCoro::Task<> ProfileRepositoryImpl::pushOptions(SingboxConfigOption options)
{
    // Nothing raised here leaves the function: a failed push is logged at debug level and the
    // caller goes on to its own request to the core.
    try {
        // The outcome does not matter, only that the core has the options before it is asked.
        const CoreTask<void> push = m_singbox->changeOptions(options);
        QCoro::Task<CoreResult<void>> pushing = push();
        (void)co_await std::move(pushing);
    } catch (const std::exception& e) {
        repositoryLog().debug(QStringLiteral("pushing options failed"), QString::fromUtf8(e.what()));
    } catch (...) {
        repositoryLog().debug(QStringLiteral("pushing options failed"));
    }
}

DeferredProfileResult ProfileRepositoryImpl::validateConfig(QString path, QString tempPath)
{
    return guarded([this, alive = m_lifetime.token(), path, tempPath] {
        ensureRepositoryAlive(alive);
        return doValidateConfig(path, tempPath);
    });
}

QCoro::Task<ProfileResult> ProfileRepositoryImpl::doValidateConfig(QString path, QString tempPath)
{
    const LifetimeToken alive = m_lifetime.token();
    const SingboxConfigOption options = m_configOptions->optionsReader();
    co_await pushOptions(options);
    // Pushing suspends, and the next line uses the core service through a member.
    ensureRepositoryAlive(alive);
    const CoreTask<void> validate = m_singbox->validateConfigByPath(path, tempPath, false);
    QCoro::Task<CoreResult<void>> validating = validate();
    const CoreResult<void> reply = co_await std::move(validating);
    // A refusal by the core is an invalid configuration, a failure of its own kind that callers
    // can tell from the unexpected ones made of raised errors.
    if (!reply)
        co_return std::unexpected(ProfileFailure::invalidConfig(reply.error()));
    co_return ProfileResult();
}

DeferredResult<QString, ProfileFailure> ProfileRepositoryImpl::generateConfig(QString id)
{
    return guarded([this, alive = m_lifetime.token(), id] {
        ensureRepositoryAlive(alive);
        return doGenerateConfig(id);
    });
}

// Works on the stored file of the profile, so the configuration has to be in place already. It
// pushes the options first, as validation does, and changes no row.
QCoro::Task<Result<QString, ProfileFailure>> ProfileRepositoryImpl::doGenerateConfig(QString id)
{
    const LifetimeToken alive = m_lifetime.token();
    const QString path = m_paths.file(id);
    const SingboxConfigOption options = m_configOptions->optionsReader();
    co_await pushOptions(options);
    ensureRepositoryAlive(alive);
    const CoreTask<QString> generate = m_singbox->generateFullConfigByPath(path);
    QCoro::Task<CoreResult<QString>> generating = generate();
    CoreResult<QString> reply = co_await std::move(generating);
    if (!reply) {
        // The core reports plain text, while an unexpected failure carries an exception, so the
        // text is wrapped in one. It is returned and not thrown.
        const std::exception_ptr error
            = std::make_exception_ptr(std::runtime_error(reply.error().toStdString()));
        co_return std::unexpected(ProfileFailure::unexpected(ErrorInfo{error, std::nullopt}));
    }
    QString config = *reply;
    co_return config;
}

// ---- download ----

QCoro::Task<Result<RemoteProfileEntity, ProfileFailure>>
ProfileRepositoryImpl::fetch(QString url, QString id, std::optional<CancelToken> cancelToken)
{
    // Shared by the adding and updating operations, which hold the lock of the id while they call
    // it. The temporary name depends on the id alone, so two fetches for one id at the same time
    // would write to the same file.
    const LifetimeToken alive = m_lifetime.token();
    const QString file = m_paths.file(id);
    const QString temp = m_paths.tempFile(id);
    // Declared before the download starts, so a failed or cancelled download and a refused
    // configuration leave no temporary file behind either.
    const RemovedAtEnd removeTemp(temp);
    const SingboxConfigOption options = m_configOptions->optionsReader();
    std::optional<QString> userAgent;
    // Left empty otherwise, which leaves the choice of user agent to the HTTP client.
    if (options.useXrayCoreWhenPossible)
        userAgent = xrayUserAgent;
    const QString source = url.trimmed();
    QCoro::Task<HttpResponse> downloading = m_httpClient->download(source, temp, cancelToken, userAgent);
    const HttpResponse response = co_await std::move(downloading);
    ensureRepositoryAlive(alive);
    // Needs the downloaded file as well as the headers, so it has to come after the download and
    // before the temporary file is removed at the end of the scope.
    const HeaderMap headers
        = SubscriptionHeaders::populate(toHeaderMap(response.headers), temp, repositoryLog());
    // Has to come before validation, so that the core checks the text as it stands after this
    // step.
    DuplicateNodeNames(repositoryLog()).processFile(temp);
    const DeferredProfileResult validate = validateConfig(file, temp);
    QCoro::Task<ProfileResult> validating = validate.run();
    const ProfileResult validation = co_await std::move(validating);
    if (!validation)
        co_return std::unexpected(validation.error());
    // The URL is passed on as given and not in the trimmed form used for the download, so the
    // profile keeps the caller's text. This is reached only after validation, so a refused
    // configuration yields no profile.
    co_return ProfileParser::parse(url, headers, repositoryLog());
}

// ---- add and update ----

DeferredProfileResult ProfileRepositoryImpl::add(RemoteProfileEntity entity,
                                                 std::optional<CancelToken> cancelToken)
{
    return guarded(
        [this, alive = m_lifetime.token(), entity, cancelToken] {
            ensureRepositoryAlive(alive);
            return doAdd(entity, cancelToken);
        },
        "error adding profile");
}

// Adds a profile whose fields the caller has already chosen. The download supplies the
// configuration file and the subscription figures; the name, test URL and interval found in the
// headers are not used.
QCoro::Task<ProfileResult> ProfileRepositoryImpl::doAdd(RemoteProfileEntity entity,
                                                        std::optional<CancelToken> cancelToken)
{
    const LifetimeToken alive = m_lifetime.token();
    const QString id = entity.id;
    // Worked out before the first co_await, so the catch block can still remove the file when the
    // repository is gone.
    const QString file = m_paths.file(id);
    const auto hold = co_await lockId(id);
    ensureRepositoryAlive(alive);
    // Looked up once the lock is held, because an earlier operation on this id may have made or
    // deleted the file during the wait.
    const bool hadFile = QFile::exists(file);
    try {
        Result<RemoteProfileEntity, ProfileFailure> fetched = co_await fetch(entity.url, id, cancelToken);
        ensureRepositoryAlive(alive);
        if (!fetched)
            co_return std::unexpected(fetched.error());
        RemoteProfileEntity row = entity;
        row.lastUpdate = wallClockNow().toUTC();
        row.subInfo = fetched->subInfo;
        const ProfileEntriesCompanion entry = ProfileEntityMapper::toEntry(row);
        co_await m_dataSource->insert(entry);
    } catch (...) {
        // No file before, so nothing the user had is lost.
        if (!hadFile)
            removeIfExists(file);
        // Rethrown so that guarded logs the error and turns it into a failure; the catch block is
        // there for the file alone.
        throw;
    }
    co_return ProfileResult();
}

DeferredProfileResult ProfileRepositoryImpl::addByUrl(QString url, bool markAsActive,
                                                      std::optional<CancelToken> cancelToken)
{
    return guarded(
        [this, alive = m_lifetime.token(), url, markAsActive, cancelToken] {
            ensureRepositoryAlive(alive);
            return doAddByUrl(url, markAsActive, cancelToken);
        },
        "error adding profile by url");
}

// Updates the profile that already has this URL, or adds a new one under a fresh id. The update
// runs before any lock is taken here, because doUpdateSubscription takes the lock of the existing
// id itself.
QCoro::Task<ProfileResult> ProfileRepositoryImpl::doAddByUrl(QString url, bool markAsActive,
                                                             std::optional<CancelToken> cancelToken)
{
    const LifetimeToken alive = m_lifetime.token();
    const std::optional<ProfileEntry> found = co_await m_dataSource->getByUrl(url);
    ensureRepositoryAlive(alive);
    if (found) {
        const ProfileEntity existing = ProfileEntryMapper::toEntity(*found);
        // Null for a profile that is not remote; in that case the code goes on and adds a new
        // profile.
        if (const RemoteProfileEntity* remote = existing.remote()) {
            repositoryLog().info(QStringLiteral("profile with same url already exists, updating"));
            RemoteProfileEntity base = *remote;
            // Asking for activation can switch the profile on but not off: with markAsActive false
            // the stored state is kept.
            if (markAsActive)
                base.active = true;
            // False leaves the stored name, URL, test URL and interval alone, so adding a known
            // URL again does not undo the user's edits.
            ProfileResult updated = co_await doUpdateSubscription(base, false, cancelToken);
            co_return updated;
        }
    }

    const QString id = newId();
    const QString file = m_paths.file(id);
    const auto hold = co_await lockId(id);
    ensureRepositoryAlive(alive);
    try {
        Result<RemoteProfileEntity, ProfileFailure> fetched = co_await fetch(url, id, cancelToken);
        ensureRepositoryAlive(alive);
        if (!fetched)
            co_return std::unexpected(fetched.error());
        RemoteProfileEntity profile = *fetched;
        // The parser gave the profile a random id of its own, but the file was stored under this
        // one. Without this line the row would point to a file that does not exist.
        profile.id = id;
        profile.active = markAsActive;
        const ProfileEntriesCompanion entry = ProfileEntityMapper::toEntry(profile);
        // The row comes last, so there is no row for a configuration that failed to download or
        // validate. If the insert raises, the catch block removes the file.
        co_await m_dataSource->insert(entry);
    } catch (...) {
        // A new id: the file can only be this operation's.
        removeIfExists(file);
        throw;
    }
    co_return ProfileResult();
}

// Pasted text goes the same way as a download: into the temporary file, then through
// validateConfig. Callers hold the lock of the id, and learn of a refusal from the returned result
// and of a write error from an exception.
QCoro::Task<ProfileResult> ProfileRepositoryImpl::validateContent(QString id, QString content)
{
    const QString file = m_paths.file(id);
    const QString temp = m_paths.tempFile(id);
    // Declared before the file object, so at the end of the scope the file is closed first and
    // removed afterwards; Windows refuses to remove a file that is still open.
    const RemovedAtEnd removeTemp(temp);
    // The folder is made at init; it is made again if something removed it since.
    QDir().mkpath(m_paths.directory());
    QFile out(temp);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write [" + temp.toStdString()
                                 + "]: " + out.errorString().toStdString());
    const QByteArray bytes = content.toUtf8();
    // The count is compared in bytes of UTF-8, not characters: "é" is one character but two bytes.
    // Writes are buffered, so a full disk may show up only at the flush.
    if (out.write(bytes) != bytes.size() || !out.flush())
        throw std::runtime_error("cannot write [" + temp.toStdString()
                                 + "]: " + out.errorString().toStdString());
    // Closed before validation, so the core opens a complete file that nothing here still holds.
    out.close();
    const DeferredProfileResult validate = validateConfig(file, temp);
    QCoro::Task<ProfileResult> validating = validate.run();
    ProfileResult validation = co_await std::move(validating);
    co_return validation;
}

DeferredProfileResult ProfileRepositoryImpl::addByContent(QString content, bool markAsActive, QString name)
{
    return guarded(
        [this, alive = m_lifetime.token(), content, markAsActive, name] {
            ensureRepositoryAlive(alive);
            return doAddByContent(content, markAsActive, name);
        },
        "error adding profile by content");
}

// Adds a local profile from text, under a new id and with the name as the caller gave it. The row
// is written once the core has accepted the text.
QCoro::Task<ProfileResult> ProfileRepositoryImpl::doAddByContent(QString content, bool markAsActive,
                                                                 QString name)
{
    const LifetimeToken alive = m_lifetime.token();
    const QString id = newId();
    const QString file = m_paths.file(id);
    const auto hold = co_await lockId(id);
    ensureRepositoryAlive(alive);
    try {
        const ProfileResult validated = co_await validateContent(id, content);
        ensureRepositoryAlive(alive);
        // A refused text is a returned failure and not an exception, so it passes by the catch
        // block.
        if (!validated)
            co_return validated;
        const LocalProfileEntity profile{id, markAsActive, name, wallClockNow().toUTC(), std::nullopt};
        const ProfileEntriesCompanion entry = ProfileEntityMapper::toEntry(profile);
        co_await m_dataSource->insert(entry);
    } catch (...) {
        // A new id: the file can only be this operation's.
        removeIfExists(file);
        throw;
    }
    co_return ProfileResult();
}

DeferredProfileResult ProfileRepositoryImpl::updateContent(QString id, QString content)
{
    return guarded(
        [this, alive = m_lifetime.token(), id, content] {
            ensureRepositoryAlive(alive);
            return doUpdateContent(id, content);
        },
        "error adding profile by content");
}

// Replaces the configuration of an existing profile and keeps its name, active state and other
// columns. There is no file removal on an error, unlike when adding: the file may be the user's
// earlier configuration.
QCoro::Task<ProfileResult> ProfileRepositoryImpl::doUpdateContent(QString id, QString content)
{
    const LifetimeToken alive = m_lifetime.token();
    const auto hold = co_await lockId(id);
    ensureRepositoryAlive(alive);
    const ProfileResult validated = co_await validateContent(id, content);
    ensureRepositoryAlive(alive);
    if (!validated)
        co_return validated;
    // The configuration was replaced, so the profile counts as updated now.
    ProfileEntriesCompanion changes;
    changes.lastUpdate = wallClockNow().toUTC();
    co_await m_dataSource->edit(id, changes);
    co_return ProfileResult();
}

DeferredProfileResult ProfileRepositoryImpl::updateSubscription(RemoteProfileEntity baseProfile,
                                                                bool patchBaseProfile,
                                                                std::optional<CancelToken> cancelToken)
{
    return guarded(
        [this, alive = m_lifetime.token(), baseProfile, patchBaseProfile, cancelToken] {
            ensureRepositoryAlive(alive);
            return doUpdateSubscription(baseProfile, patchBaseProfile, cancelToken);
        },
        "error updating profile");
}

// Downloads the subscription of a profile again and writes what changed to its row. Changes of the
// base profile are written only along with a successful fetch; if it fails, the row stays as it
// was.
QCoro::Task<ProfileResult> ProfileRepositoryImpl::doUpdateSubscription(RemoteProfileEntity base,
                                                                       bool patchBase,
                                                                       std::optional<CancelToken> cancelToken)
{
    repositoryLog().debug(
        [&] { return QStringLiteral("updating profile [%1 (%2)]").arg(base.name, base.id); });
    const LifetimeToken alive = m_lifetime.token();
    // Held until after the edit, so an edit or deletion of the same profile cannot come between
    // replacing the file and changing the row.
    const auto hold = co_await lockId(base.id);
    ensureRepositoryAlive(alive);
    Result<RemoteProfileEntity, ProfileFailure> fetched = co_await fetch(base.url, base.id, cancelToken);
    ensureRepositoryAlive(alive);
    if (!fetched)
        co_return std::unexpected(fetched.error());
    // Starts from the subscription figures alone. The name, test URL and interval that the headers
    // suggest are not copied, so they do not replace what is stored.
    ProfileEntriesCompanion changes = RemoteProfileEntityMapper::subInfoPatch(*fetched);
    changes.lastUpdate = wallClockNow().toUTC();
    // Written even when patchBase is false, because doAddByUrl passes its request for activation
    // this way.
    changes.active = base.active;
    if (patchBase) {
        changes.name = base.name;
        changes.url = std::optional<QString>(base.url);
        changes.testUrl = base.testUrl;
        // A slot holding an empty optional is still present and clears the column, while an absent
        // slot would leave the old interval. So a base without options removes the interval, and
        // one of 24 hours is stored as 86,400,000,000 microseconds.
        changes.updateInterval = base.options
            ? std::optional<Duration>(Duration(base.options->updateInterval))
            : std::optional<Duration>();
    }
    co_await m_dataSource->edit(base.id, changes);
    co_return ProfileResult();
}

// ---- edits ----

DeferredProfileResult ProfileRepositoryImpl::patch(ProfileEntity entity)
{
    return guarded(
        [this, alive = m_lifetime.token(), entity] {
            ensureRepositoryAlive(alive);
            return doPatch(entity);
        },
        "error editing profile");
}

// Writes the fields of an edited profile to its row without touching the configuration file or the
// core. It still takes the lock, so it waits for a running update of the same profile.
QCoro::Task<ProfileResult> ProfileRepositoryImpl::doPatch(ProfileEntity entity)
{
    repositoryLog().debug(
        [&] { return QStringLiteral("editing profile [%1 (%2)]").arg(entity.name(), entity.id()); });
    const LifetimeToken alive = m_lifetime.token();
    const auto hold = co_await lockId(entity.id());
    ensureRepositoryAlive(alive);
    ProfileEntriesCompanion changes = ProfileEntityMapper::toEntry(entity);
    // Editing fields is no update of the configuration.
    changes.lastUpdate = Value<QDateTime>::absent();
    co_await m_dataSource->edit(entity.id(), changes);
    co_return ProfileResult();
}

DeferredProfileResult ProfileRepositoryImpl::setAsActive(QString id)
{
    return guarded([this, alive = m_lifetime.token(), id] {
        ensureRepositoryAlive(alive);
        return doSetAsActive(id);
    });
}

// A change with one present slot: the name, the figures and the time of the last update stay as
// they are.
QCoro::Task<ProfileResult> ProfileRepositoryImpl::doSetAsActive(QString id)
{
    const LifetimeToken alive = m_lifetime.token();
    const auto hold = co_await lockId(id);
    ensureRepositoryAlive(alive);
    ProfileEntriesCompanion changes;
    changes.active = true;
    co_await m_dataSource->edit(id, changes);
    co_return ProfileResult();
}

DeferredProfileResult ProfileRepositoryImpl::deleteById(QString id)
{
    return guarded([this, alive = m_lifetime.token(), id] {
        ensureRepositoryAlive(alive);
        return doDeleteById(id);
    });
}

// Deletes the row first and the file second, so an error from the database leaves the profile
// whole. The lock keeps a running update from writing the file again after it was removed.
QCoro::Task<ProfileResult> ProfileRepositoryImpl::doDeleteById(QString id)
{
    const LifetimeToken alive = m_lifetime.token();
    const QString file = m_paths.file(id);
    const auto hold = co_await lockId(id);
    ensureRepositoryAlive(alive);
    co_await m_dataSource->deleteById(id);
    // A file that is already gone is what deleting wants.
    if (QFile::exists(file) && !QFile::remove(file))
        throw std::runtime_error("cannot delete [" + file.toStdString() + "]");
    co_return ProfileResult();
}

// ---- reads ----

DeferredResult<std::optional<ProfileEntity>, ProfileFailure> ProfileRepositoryImpl::getById(QString id)
{
    return guarded([this, alive = m_lifetime.token(), id] {
        ensureRepositoryAlive(alive);
        return doGetById(id);
    });
}

// An unknown id is a success with an empty value, not a failure. No member is used after the
// co_await, so no check of the token is needed.
QCoro::Task<Result<std::optional<ProfileEntity>, ProfileFailure>> ProfileRepositoryImpl::doGetById(QString id)
{
    const std::optional<ProfileEntry> row = co_await m_dataSource->getById(id);
    std::optional<ProfileEntity> entity;
    if (row)
        entity.emplace(ProfileEntryMapper::toEntity(*row));
    co_return entity;
}

// Unlike getById this is not wrapped by guarded: a database error reaches the caller as an
// exception, and an unknown name gives an empty value.
QCoro::Task<std::optional<ProfileEntity>> ProfileRepositoryImpl::getByName(QString name)
{
    const std::optional<ProfileEntry> row = co_await m_dataSource->getByName(name);
    std::optional<ProfileEntity> entity;
    if (row)
        entity.emplace(ProfileEntryMapper::toEntity(*row));
    co_return entity;
}

// Each list of rows from the data source becomes a list of entities in the same order. An error in
// the stream arrives as a failure value, so listeners handle both through one result type.
Broadcast<Result<QList<ProfileEntity>, ProfileFailure>> ProfileRepositoryImpl::watchAll(ProfilesSort sort,
                                                                                        SortMode sortMode)
{
    auto mapped = mapBroadcast<QList<ProfileEntity>>(
        m_dataSource->watchAll(sort, sortMode), [](const QList<ProfileEntry>& rows) {
            QList<ProfileEntity> entities;
            entities.reserve(rows.size());
            for (const ProfileEntry& row : rows)
                entities.push_back(ProfileEntryMapper::toEntity(row));
            return entities;
        });
    return StreamExceptionHandler::handleExceptions(
        mapped, [](const ErrorInfo& e) { return ProfileFailure::unexpected(e); });
}

// Having no active profile is a normal value, an empty optional, and so stays apart from an error.
Broadcast<Result<std::optional<ProfileEntity>, ProfileFailure>> ProfileRepositoryImpl::watchActiveProfile()
{
    auto mapped = mapBroadcast<std::optional<ProfileEntity>>(
        m_dataSource->watchActiveProfile(), [](const std::optional<ProfileEntry>& row) {
            std::optional<ProfileEntity> entity;
            if (row)
                entity.emplace(ProfileEntryMapper::toEntity(*row));
            return entity;
        });
    return StreamExceptionHandler::handleExceptions(mapped, [](const ErrorInfo& e) {
        // Errors are logged here as well as passed on, whereas watchAll passes them on without a
        // log entry.
        repositoryLog().error(QStringLiteral("error watching active profile"), e);
        return ProfileFailure::unexpected(e);
    });
}

} // namespace zindle
