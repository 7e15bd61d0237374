#pragma once

#include "core/async/broadcast.h"
#include "core/async/lifetime.h"
#include "core/logger/layer_loggers.h"
#include "core/preferences/actions_at_closing.h"
#include "core/providers/provider_container.h"
#include "platform/window/window_control.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace zindle {

// The close policy and the app's answers to the system, for the outermost view. While alive it hears the
// window's close button and focus and the app's exit requests (termination signals, the session's end).
//
// Close button: without the root scaffold mounted (the sign-in pages) the window hides; otherwise the stored
// action_at_close decides: exit quits, hide hides, ask shows the closing dialog (one at a time).
class WindowWrapperModel
    : public QObject
    , public PresLogger
    , public platform::WindowListener
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool closingDialogShown READ closingDialogShown NOTIFY closingDialogShownChanged)
public:
    // The ProviderScope's container; without one the model does nothing.
    explicit WindowWrapperModel(QObject* parent = nullptr);
    // The given container, which must outlive the model.
    explicit WindowWrapperModel(ProviderContainer& container, QObject* parent = nullptr);
    ~WindowWrapperModel() override;

    [[nodiscard]] bool closingDialogShown() const { return m_dialogShown; }

    void onWindowClose() override;
    void onWindowFocus() override { emit windowFocused(); }

    // The dialog's buttons; remember stores the choice in action_at_close first.
    Q_INVOKABLE void chooseExit(bool remember);
    Q_INVOKABLE void chooseHide(bool remember);
    // The dialog is gone, by a button or dismissed.
    Q_INVOKABLE void closingDialogGone();

    // The system asks the app to end: the teardown (shared with every other way out), then the exit.
    void onExitRequested(const QString& reason);
    // The session ends: the teardown starts now; the session's termination signal joins it.
    void onSessionEnding();

signals:
    void closingDialogShownChanged();
    void closingDialogRequested();
    void closingDialogDismissRequested();
    void windowFocused();

private:
    void attach(ProviderContainer& container);
    void setDialogShown(bool shown);
    void remember(ActionsAtClosing action);

    ProviderContainer* m_container = nullptr;
    platform::WindowControl* m_control = nullptr;
    Subscription m_window;
    bool m_dialogShown = false;
};

} // namespace zindle
