/*
 * Joins the fixed log file names to the working folder, without checking that anything exists
 * there.
 */
#include "features/log/data/log_path_resolver.h"

#include <QDir>

namespace zindle {

QString LogPathResolver::appFile() const
{
    return QDir(m_workingDir).filePath(QStringLiteral("app.log"));
}

QString LogPathResolver::coreFile() const
{
    return QDir(m_workingDir).filePath(QStringLiteral("box.log"));
}

} // namespace zindle
