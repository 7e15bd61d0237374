#pragma once

#include "core/logger/layer_loggers.h"
#include "core/providers/provider_container.h"

#include <QCoroTask>
#include <variant>

namespace zindle {

// What the app-wide key combinations ask for; QuitAppIntent has no key and is there for any caller.
struct CloseWindowIntent
{
};
struct OpenSettingsIntent
{
};
struct PasteIntent
{
};
struct QuitAppIntent
{
};
using ShortcutIntent = std::variant<CloseWindowIntent, OpenSettingsIntent, PasteIntent, QuitAppIntent>;

// The action of each intent:
// - close window: WindowNotifier::close;
// - open settings: go to the settings page;
// - paste: push the add-profile sheet with the clipboard's text (the empty text when it holds none, or when
//   it cannot be read); the sheet decides what the text is;
// - quit: WindowNotifier::quit.
// Settings and paste need the root navigator on screen and do nothing before. The task completes when the
// window operation has; the navigation ones do not wait for the page they open.
class ShortcutActions : public PresLogger
{
public:
    // The container must outlive the actions and every task they start.
    explicit ShortcutActions(ProviderContainer& container)
        : m_container(&container)
    { }

    [[nodiscard]] QCoro::Task<> perform(ShortcutIntent intent) const;

private:
    void openSettings() const;
    void paste() const;

    ProviderContainer* m_container;
};

} // namespace zindle
