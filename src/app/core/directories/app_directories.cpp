/*
 * Looks up the platform's standard folders and turns a missing answer or a failed creation into a
 * std::runtime_error, so callers get a usable path or an exception. Both public lookups take the
 * same two steps: location() for the path, then ensureFolder() for the folder itself.
 */
#include "core/directories/app_directories.h"

#include <QDir>
#include <QStandardPaths>

#include <stdexcept>

namespace zindle {

namespace {

QString location(QStandardPaths::StandardLocation which, const char* what)
{
    const QString dir = QStandardPaths::writableLocation(which);
    if (dir.isEmpty())
        throw std::runtime_error(std::string("the platform gives no ") + what + " folder");
    return dir;
}

// mkpath also creates missing parents. The error text carries the path that could not be made.
void ensureFolder(const QString& dir)
{
    if (!QDir(dir).exists() && !QDir().mkpath(dir))
        throw std::runtime_error(("cannot create folder [" + dir + "]").toStdString());
}

} // namespace

Directories AppDirectories::resolve()
{
    const QString support = location(QStandardPaths::AppDataLocation, "application data");
    const QString temporary = location(QStandardPaths::TempLocation, "temporary");
    // baseDir and workingDir hold the same path, so the second ensureFolder finds the folder in
    // place. The temporary folder is looked up but not created.
    Directories dirs{.baseDir = support, .tempDir = temporary, .workingDir = support};
    ensureFolder(dirs.baseDir);
    ensureFolder(dirs.workingDir);
    return dirs;
}

Directories AppDirectories::build(Ref&)
{
    return resolve();
}

QCoro::Task<QString> AppDirectories::getDatabaseDirectory()
{
#if defined(Q_OS_MACOS)
    const QString dir = QDir(location(QStandardPaths::HomeLocation, "home")).filePath(QStringLiteral("Library"));
#else
    const QString dir
        = QDir(location(QStandardPaths::AppDataLocation, "application data")).filePath(QStringLiteral("databases"));
#endif
    ensureFolder(dir);
    co_return dir;
}

const NotifierProvider<AppDirectories> appDirectoriesProvider{"appDirectoriesProvider"};

} // namespace zindle
