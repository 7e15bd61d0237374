#pragma once

#include "core/providers/provider_container.h"

#include <QCoroTask>
#include <QString>

namespace zindle {

// The app's folders. baseDir and workingDir are the app's data folder (on Linux the XDG one,
// "~/.local/share/Zindle"); tempDir is the platform's temporary folder. The working folder holds the log files
// and the profile files ("configs").
struct Directories
{
    QString baseDir;
    QString tempDir;
    QString workingDir;
    bool operator==(const Directories&) const = default;
};

// Resolves the folders on first read and creates the data folder with its parents; kept for the process.
class AppDirectories : public Notifier<Directories>
{
public:
    Directories build(Ref& ref) override;

    // Throws when the platform gives no folder or the data folder cannot be created.
    static Directories resolve();
    // The folder of the app's databases, created when missing: a folder of its own ("databases" in the app's
    // data folder on Linux, the user's Library folder on macOS). Throws when it cannot be made.
    static QCoro::Task<QString> getDatabaseDirectory();
};

extern const NotifierProvider<AppDirectories> appDirectoriesProvider;

} // namespace zindle
