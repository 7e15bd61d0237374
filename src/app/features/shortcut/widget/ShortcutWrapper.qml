import QtQuick
import Zindle

// The app-wide key combinations, in force over every screen, sheet and dialog of its content. A focused
// control that handles a combination itself wins: a text field pastes on Ctrl+V. Each combination matches
// with exactly its modifiers; Ctrl is the Control key here and Command on macOS, and Meta is never used.
Item {
    id: wrapper

    default property alias content: holder.data
    readonly property alias model: model

    ShortcutWrapperModel {
        id: model
    }

    Item {
        id: holder
        anchors.fill: parent
    }

    Shortcut {
        objectName: "closeWindowShortcut"
        sequence: "Ctrl+W"
        context: Qt.ApplicationShortcut
        autoRepeat: true
        onActivated: model.closeWindow()
    }
    Shortcut {
        objectName: "openSettingsShortcut"
        sequence: "Ctrl+,"
        context: Qt.ApplicationShortcut
        autoRepeat: true
        onActivated: model.openSettings()
    }
    // Not the standard Paste, which adds Shift+Insert.
    Shortcut {
        objectName: "pasteShortcut"
        sequence: "Ctrl+V"
        context: Qt.ApplicationShortcut
        autoRepeat: true
        onActivated: model.paste()
    }
    Shortcut {
        objectName: "activateShortcut"
        sequence: "Select"
        context: Qt.ApplicationShortcut
        autoRepeat: true
        onActivated: model.activate(wrapper.Window.activeFocusItem)
    }
}
