#pragma once

#include <QString>
#include <memory>

namespace zindle::platform {

// Starts the app when the user logs in, through a per-user file the desktop reads at login. Operations work
// on the file synchronously and throw std::runtime_error when it cannot be written or removed.
class AutoStartBackend
{
public:
    virtual ~AutoStartBackend() = default;

    // The app's name and the full path of the executable to start (no arguments).
    virtual void setup(const QString& appName, const QString& executablePath) = 0;
    [[nodiscard]] virtual bool isEnabled() const = 0;
    virtual void enable() = 0;
    virtual void disable() = 0;
};

// The macOS launch agent: $HOME/Library/LaunchAgents/<app name>.plist.
class LaunchAgentAutoStart final : public AutoStartBackend
{
public:
    void setup(const QString& appName, const QString& executablePath) override;
    [[nodiscard]] bool isEnabled() const override;
    void enable() override;
    void disable() override;

    [[nodiscard]] QString filePath() const;

private:
    QString m_appName;
    QString m_executable;
};

// The XDG autostart entry: $XDG_CONFIG_HOME/autostart/zindle.desktop (default ~/.config).
class XdgAutoStart final : public AutoStartBackend
{
public:
    void setup(const QString& appName, const QString& executablePath) override;
    // On when the file exists and neither "Hidden=true" nor "X-GNOME-Autostart-enabled=false" switches it
    // off.
    [[nodiscard]] bool isEnabled() const override;
    void enable() override;
    void disable() override;

    [[nodiscard]] static QString filePath();

private:
    QString m_appName;
    QString m_executable;
};

// The backend of this platform.
std::unique_ptr<AutoStartBackend> makePlatformAutoStart();

// The launch agent's property list for the app's name and executable.
QString launchAgentPlist(const QString& appName, const QString& executablePath);
// The autostart entry's text for the app's name and executable.
QString autoStartDesktopEntry(const QString& appName, const QString& executablePath);

} // namespace zindle::platform
