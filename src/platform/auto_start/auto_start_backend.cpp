/*
 * Turns start at login on and off by writing or removing one file in the user's folders: a launch
 * agent property list on macOS, a desktop entry elsewhere. Whether it is on is read from that file
 * each time, so no state is cached that could go stale. setup() stores the name and path and must
 * run before enable(), which puts both into the file. Failures to write or remove are thrown as
 * std::runtime_error, for the caller to handle.
 */
#include "platform/auto_start/auto_start_backend.h"

#include "platform/auto_start/desktop_entry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <stdexcept>

namespace zindle::platform {

namespace {

QString xmlEscape(const QString& text)
{
    // HTML escaping replaces &, <, > and the double quote, and the entities it uses for them are
    // all predefined in XML.
    return text.toHtmlEscaped();
}

void writeWhole(const QString& path, const QString& text)
{
    const QString folder = QFileInfo(path).absolutePath();
    // mkpath() also succeeds when the folder is already there; on a new account the autostart
    // folder may not be.
    if (!QDir().mkpath(folder))
        throw std::runtime_error("cannot create " + folder.toStdString());
    // QSaveFile writes to a temporary file and puts it in place on commit(), so a failure midway
    // leaves the earlier file whole.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write " + path.toStdString() + ": "
                                 + file.errorString().toStdString());
    file.write(text.toUtf8());
    // A failed write() is remembered and makes commit() return false, so this one check covers
    // both steps.
    if (!file.commit())
        throw std::runtime_error("cannot write " + path.toStdString() + ": "
                                 + file.errorString().toStdString());
}

void removeIfPresent(const QString& path)
{
    QFile file(path);
    // A file that is already gone counts as success, so disabling twice does no harm.
    if (file.exists() && !file.remove())
        throw std::runtime_error("cannot remove " + path.toStdString() + ": "
                                 + file.errorString().toStdString());
}

} // namespace

QString launchAgentPlist(const QString& appName, const QString& executablePath)
{
    QString text;
    text += QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    text += QStringLiteral("<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n");
    text += QStringLiteral("<plist version=\"1.0\">\n");
    text += QStringLiteral("  <dict>\n");
    const auto stringKey = [&text](const QString& key, const QString& value) {
        // The two-argument arg() fills both places in one pass, so a "%2" inside the key or value
        // is not replaced in turn. A name "A&B" comes out as "A&amp;B".
        text += QStringLiteral("    <key>%1</key>\n    <string>%2</string>\n").arg(key, xmlEscape(value));
    };
    stringKey(QStringLiteral("Label"), appName);
    text += QStringLiteral("    <key>ProgramArguments</key>\n    <array>\n");
    // The path is a single array element, so spaces in it need no quoting.
    text += QStringLiteral("      <string>%1</string>\n").arg(xmlEscape(executablePath));
    text += QStringLiteral("    </array>\n");
    text += QStringLiteral("    <key>RunAtLoad</key>\n    <true/>\n");
    stringKey(QStringLiteral("ProcessType"), QStringLiteral("Interactive"));
    stringKey(QStringLiteral("StandardErrorPath"), QStringLiteral("/dev/null"));
    stringKey(QStringLiteral("StandardOutPath"), QStringLiteral("/dev/null"));
    text += QStringLiteral("  </dict>\n");
    text += QStringLiteral("</plist>\n");
    return text;
}

QString autoStartDesktopEntry(const QString& appName, const QString& executablePath)
{
    // Exec is parsed as a command line, so the path is quoted for it, while the name needs only
    // the escapes of a desktop string. Both are filled in one pass, as in the property list.
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=%1\n"
                          "Exec=%2\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(escapeDesktopString(appName), quoteExecArgument(executablePath));
}

void LaunchAgentAutoStart::setup(const QString& appName, const QString& executablePath)
{
    m_appName = appName;
    m_executable = executablePath;
}

QString LaunchAgentAutoStart::filePath() const
{
    // The file is named after the app, so this path is right only after setup(); a changed name
    // would leave the old file behind.
    return qEnvironmentVariable("HOME") + QStringLiteral("/Library/LaunchAgents/") + m_appName
        + QStringLiteral(".plist");
}

bool LaunchAgentAutoStart::isEnabled() const
{
    // Presence alone decides here; the content is not read.
    return QFileInfo::exists(filePath());
}

void LaunchAgentAutoStart::enable()
{
    writeWhole(filePath(), launchAgentPlist(m_appName, m_executable));
}

void LaunchAgentAutoStart::disable()
{
    removeIfPresent(filePath());
}

void XdgAutoStart::setup(const QString& appName, const QString& executablePath)
{
    m_appName = appName;
    m_executable = executablePath;
}

QString XdgAutoStart::filePath()
{
    // A fixed name, independent of setup(), so reading and removing the entry work without it.
    return xdgConfigHome() + QStringLiteral("/autostart/zindle.desktop");
}

bool XdgAutoStart::isEnabled() const
{
    QFile file(filePath());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QString text = QString::fromUtf8(file.readAll());
    // Desktop settings can switch an entry off by editing it and leaving the file in place, so
    // presence is not enough. A file with "Hidden=true" counts as off, and so does one with
    // "X-GNOME-Autostart-enabled=false".
    return desktopEntryValue(text, QStringLiteral("Hidden")) != QStringLiteral("true")
        && desktopEntryValue(text, QStringLiteral("X-GNOME-Autostart-enabled")) != QStringLiteral("false");
}

void XdgAutoStart::enable()
{
    // Replaces the whole file, which also clears a Hidden line or a disabled flag set from
    // outside.
    writeWhole(filePath(), autoStartDesktopEntry(m_appName, m_executable));
}

void XdgAutoStart::disable()
{
    removeIfPresent(filePath());
}

// The choice is made at compile time; every platform other than macOS gets the desktop entry
// version. The caller owns the result and must still call setup() on it.
std::unique_ptr<AutoStartBackend> makePlatformAutoStart()
{
#ifdef Q_OS_MACOS
    return std::make_unique<LaunchAgentAutoStart>();
#else
    return std::make_unique<XdgAutoStart>();
#endif
}

} // namespace zindle::platform
