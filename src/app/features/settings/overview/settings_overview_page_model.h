#pragma once

#include "core/localization/app_locale.h"
#include "core/preferences/actions_at_closing.h"
#include "core/theme/app_theme_mode.h"
#include "core/viewmodel/view_model.h"

#include <QtQml/qqmlregistration.h>

namespace zindle {

// The settings page: language, theme mode, action at closing, start at login, start minimized and the
// memory limit. Every change is stored at once; a row shows a new value only after its write succeeded.
class SettingsOverviewPageModel : public zindle::ViewModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString localeText READ localeText NOTIFY valuesChanged)
    Q_PROPERTY(QString themeModeText READ themeModeText NOTIFY valuesChanged)
    Q_PROPERTY(QString actionAtCloseText READ actionAtCloseText NOTIFY valuesChanged)
    // Disabled while the launch-at-login state loads; off after it failed.
    Q_PROPERTY(bool autoStart READ autoStart NOTIFY valuesChanged)
    Q_PROPERTY(bool autoStartReady READ autoStartReady NOTIFY valuesChanged)
    Q_PROPERTY(bool silentStart READ silentStart NOTIFY valuesChanged)
    Q_PROPERTY(bool memoryLimit READ memoryLimit NOTIFY valuesChanged)
    // Rows for this platform only; none on Linux and macOS.
    Q_PROPERTY(int platformRowCount READ platformRowCount CONSTANT)

public:
    explicit SettingsOverviewPageModel(QObject* parent = nullptr);
    explicit SettingsOverviewPageModel(ProviderContainer& container, QObject* parent = nullptr);

    static constexpr std::array localeOptions{AppLocale::en, AppLocale::zhCn, AppLocale::zhTw};
    static constexpr std::array themeOptions{AppThemeMode::system, AppThemeMode::light, AppThemeMode::dark};
    // The selectable mode a stored one shows as: black reads as dark.
    static AppThemeMode shownThemeMode(AppThemeMode mode);

    [[nodiscard]] AppLocale locale() const { return m_locale; }
    [[nodiscard]] AppThemeMode themeMode() const { return m_themeMode; }
    [[nodiscard]] ActionsAtClosing actionAtClose() const { return m_actionAtClose; }
    [[nodiscard]] QString localeText() const;
    [[nodiscard]] QString themeModeText() const;
    [[nodiscard]] QString actionAtCloseText() const;
    [[nodiscard]] bool autoStart() const { return m_autoStart.valueOrNull() && *m_autoStart.valueOrNull(); }
    [[nodiscard]] bool autoStartReady() const { return !m_autoStart.isLoading(); }
    [[nodiscard]] bool silentStart() const { return m_silentStart; }
    [[nodiscard]] bool memoryLimit() const { return !m_disableMemoryLimit; }
    [[nodiscard]] int platformRowCount() const { return 0; }

    // Store a choice (also the current one).
    QCoro::Task<> changeLocale(AppLocale locale);
    QCoro::Task<> changeThemeMode(AppThemeMode mode);
    QCoro::Task<> changeActionAtClose(ActionsAtClosing action);
    QCoro::Task<> changeAutoStart(bool on);
    QCoro::Task<> changeSilentStart(bool on);
    QCoro::Task<> changeMemoryLimit(bool on);

    // The taps: each opens its selection dialog over the app's current context.
    Q_INVOKABLE void chooseLocale();
    Q_INVOKABLE void chooseThemeMode();
    Q_INVOKABLE void chooseActionAtClose();
    Q_INVOKABLE void setAutoStart(bool on) { run(changeAutoStart(on)); }
    Q_INVOKABLE void setSilentStart(bool on) { run(changeSilentStart(on)); }
    Q_INVOKABLE void setMemoryLimit(bool on) { run(changeMemoryLimit(on)); }

Q_SIGNALS:
    void valuesChanged();

private:
    void bindAll();
    QCoro::Task<> pickLocale();
    QCoro::Task<> pickThemeMode();
    QCoro::Task<> pickActionAtClose();

    AppLocale m_locale = AppLocale::en;
    AppThemeMode m_themeMode = AppThemeMode::light;
    ActionsAtClosing m_actionAtClose = ActionsAtClosing::ask;
    AsyncValue<bool> m_autoStart;
    bool m_silentStart = false;
    bool m_disableMemoryLimit = true;
};

} // namespace zindle
