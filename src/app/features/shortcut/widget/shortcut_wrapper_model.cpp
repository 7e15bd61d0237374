/*
 * Runs shortcut intents as tasks of the view model, and activates a focused control by sending it
 * a synthetic Space key.
 */
#include "features/shortcut/widget/shortcut_wrapper_model.h"

#include <QCoreApplication>
#include <QKeyEvent>

namespace zindle {

ShortcutWrapperModel::ShortcutWrapperModel(QObject* parent)
    : ViewModel(parent)
{
    if (hasContainer())
        m_actions.emplace(container());
}

ShortcutWrapperModel::ShortcutWrapperModel(ProviderContainer& container, QObject* parent)
    : ViewModel(container, parent)
    , m_actions(std::in_place, container)
{ }

void ShortcutWrapperModel::perform(ShortcutIntent intent)
{
    if (m_actions)
        run(m_actions->perform(intent));
}

bool ShortcutWrapperModel::activate(QQuickItem* focused)
{
    // inherits also matches base classes, so the Qt Quick Controls text fields built on these two
    // are covered.
    if (!focused || !focused->isEnabled() || focused->inherits("QQuickTextInput")
        || focused->inherits("QQuickTextEdit"))
        return false;
    // Both halves are sent because a button clicks on the release, not on the press.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QCoreApplication::sendEvent(focused, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QCoreApplication::sendEvent(focused, &release);
    return press.isAccepted();
}

} // namespace zindle
