#pragma once

#include "core/viewmodel/view_model.h"
#include "features/shortcut/notifier/shortcut_actions.h"

#include <QObject>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>
#include <optional>

namespace zindle {

// The actions behind ShortcutWrapper's key combinations, one method each.
class ShortcutWrapperModel : public zindle::ViewModel
{
    Q_OBJECT
    QML_ELEMENT
public:
    // The ProviderScope's container; without one every action does nothing.
    explicit ShortcutWrapperModel(QObject* parent = nullptr);
    // The given container, which must outlive the model.
    explicit ShortcutWrapperModel(ProviderContainer& container, QObject* parent = nullptr);

    Q_INVOKABLE void closeWindow() { perform(CloseWindowIntent{}); }
    Q_INVOKABLE void openSettings() { perform(OpenSettingsIntent{}); }
    Q_INVOKABLE void paste() { perform(PasteIntent{}); }
    Q_INVOKABLE void quitApp() { perform(QuitAppIntent{}); }

    // The standard activation of the focused control, as the Space key gives it (a button clicks, a check
    // box toggles, a combo box opens). Text fields are left alone: activation means nothing there, and the
    // Space would be typed. Returns whether the item was activated.
    Q_INVOKABLE static bool activate(QQuickItem* focused);

private:
    void perform(ShortcutIntent intent);

    std::optional<ShortcutActions> m_actions;
};

} // namespace zindle
