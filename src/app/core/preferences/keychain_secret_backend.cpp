/*
 * Reads, writes and deletes secrets in the system's credential store as coroutines. Each operation
 * first checks for a session bus, then prepares a QtKeychain job for its key and hands it to
 * run(), which waits for the job's end. Job errors come back as a status with the library's
 * message.
 */
#include "core/preferences/keychain_secret_backend.h"

#include "core/async/one_shot.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <qt6keychain/keychain.h>

namespace zindle {

namespace {

// Maps a finished job's error to a status. A missing entry is kept apart from a failure, and
// errors not listed, such as denied access, become failed. The value stays empty even on success,
// for run() to fill in.
SecretBackend::Result resultOf(QKeychain::Job* job)
{
    using Status = SecretBackend::Status;
    switch (job->error()) {
    case QKeychain::NoError:
        return {Status::ok, {}, {}};
    case QKeychain::EntryNotFound:
        return {Status::notFound, {}, job->errorString()};
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
        return {Status::unavailable, {}, job->errorString()};
    default:
        return {Status::failed, {}, job->errorString()};
    }
}

SecretBackend::Result noBus()
{
    return {SecretBackend::Status::unavailable, {}, QStringLiteral("no D-Bus session bus")};
}

// Runs a prepared job to its end and deletes it. The coroutine resumes from the event loop: the credential
// library is still inside its own callback when the job reports, and must not be entered again from there.
QCoro::Task<SecretBackend::Result> run(QKeychain::Job* job)
{
    // Auto-deletion could free the job before the resumed coroutine has read its error and text.
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    const OneShot<> finished;
    QObject::connect(
        job, &QKeychain::Job::finished, job, [finished] { finished.complete(); }, Qt::QueuedConnection);
    // Started only once the signal is connected, so that the finish cannot be missed.
    job->start();
    co_await finished;
    SecretBackend::Result result = resultOf(job);
    // Only a read job brings text back; for write and delete jobs the cast gives null and the
    // value stays empty.
    if (auto* reader = qobject_cast<QKeychain::ReadPasswordJob*>(job);
        reader && result.status == SecretBackend::Status::ok)
        result.value = reader->textData();
    job->deleteLater();
    co_return result;
}

} // namespace

KeychainSecretBackend::KeychainSecretBackend(QString service)
    : m_service(std::move(service))
{ }

bool KeychainSecretBackend::sessionBusReachable()
{
#if defined(Q_OS_LINUX)
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    // The per-user bus that D-Bus clients look for when no address is given.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // With XDG_RUNTIME_DIR set to /run/user/1000 this looks for /run/user/1000/bus.
    return !runtime.isEmpty() && QFileInfo::exists(QDir(runtime).filePath(QStringLiteral("bus")));
#else
    return true;
#endif
}

QCoro::Task<SecretBackend::Result> KeychainSecretBackend::read(QString key)
{
    if (!sessionBusReachable())
        co_return noBus();
    // Needs no parent, because run() deletes the job when it is done.
    auto* job = new QKeychain::ReadPasswordJob(m_service);
    job->setKey(key);
    SecretBackend::Result result = co_await run(job);
    co_return result;
}

// The parameters are taken by value so that they live in the coroutine's frame; references could
// dangle while the job is awaited.
QCoro::Task<SecretBackend::Result> KeychainSecretBackend::write(QString key, QString value)
{
    if (!sessionBusReachable())
        co_return noBus();
    auto* job = new QKeychain::WritePasswordJob(m_service);
    job->setKey(key);
    job->setTextData(value);
    SecretBackend::Result result = co_await run(job);
    co_return result;
}

QCoro::Task<SecretBackend::Result> KeychainSecretBackend::remove(QString key)
{
    if (!sessionBusReachable())
        co_return noBus();
    auto* job = new QKeychain::DeletePasswordJob(m_service);
    job->setKey(key);
    SecretBackend::Result result = co_await run(job);
    co_return result;
}

} // namespace zindle
