#pragma once

#include <QString>

namespace zindle {

// Where the two log files live: in the app's working folder.
class LogPathResolver
{
public:
    explicit LogPathResolver(QString workingDir)
        : m_workingDir(std::move(workingDir))
    { }

    [[nodiscard]] const QString& workingDir() const { return m_workingDir; }
    // "app.log": the app's own records.
    [[nodiscard]] QString appFile() const;
    // "box.log": written by the proxy core.
    [[nodiscard]] QString coreFile() const;

private:
    QString m_workingDir;
};

} // namespace zindle
