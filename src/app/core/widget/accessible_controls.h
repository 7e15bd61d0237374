#pragma once

namespace zindle {

// What assistive technology (AT-SPI on Linux) may do with the app's controls, set up once for the process.
//
// - Press, and Toggle on checkable buttons, do exactly what a click does on every control derived from
//   AbstractButton (Button, ToolButton, RoundButton, ItemDelegate, MenuItem, TabButton, CheckBox, Switch,
//   ...): a plain Qt Quick button ignores Press, an ItemDelegate offers no action at all, and Toggle on a
//   check box changes `checked` without `toggled()` or `clicked()`. Anything a user can click is therefore
//   built on AbstractButton (or one of its controls) and handles `clicked`; it then needs nothing else.
// - The keyboard: Enter on a focused button does what Space does; the arrow keys move between the entries
//   (ItemDelegates) of one list, that is one scrolling view or one parent, in the focus chain's order. So a
//   list entry takes keyboard focus (`focusPolicy: Qt.StrongFocus`) and handles `clicked`.
// - A text field whose `echoMode` is not Normal exposes no text while it is hidden: its accessible text
//   is bullets of the same length. Qt would hand out the password in clear. Such a field declares
//   `readonly property string secretName: <its accessible name>`, which also names it when Qt Quick has
//   dropped its `Accessible.name` (it does so for password fields when accessibility comes on late).
//
// Safe to call more than once; the first call must come before the first Qt Quick window is shown.
void installAccessibleControls();

} // namespace zindle
