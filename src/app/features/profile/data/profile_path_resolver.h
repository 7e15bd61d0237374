#pragma once

#include <QDir>
#include <QString>

namespace zindle {

// Names the files of each profile in the folder "configs" of the working folder.
class ProfilePathResolver
{
public:
    explicit ProfilePathResolver(QString workingDir)
        : m_workingDir(std::move(workingDir))
    { }

    [[nodiscard]] QString directory() const { return QDir(m_workingDir).filePath(QStringLiteral("configs")); }
    // The configuration the core validated: "<id>.json".
    [[nodiscard]] QString file(const QString& id) const
    {
        return QDir(directory()).filePath(id + QStringLiteral(".json"));
    }
    // Where a download or pasted text waits for validation: "<id>.tmp.json".
    [[nodiscard]] QString tempFile(const QString& id) const { return file(id + QStringLiteral(".tmp")); }

    bool operator==(const ProfilePathResolver&) const = default;

private:
    QString m_workingDir;
};

} // namespace zindle
