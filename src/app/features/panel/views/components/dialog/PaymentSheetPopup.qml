import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Zindle

// A modal bottom sheet of the payment sheets, at most 640 px wide and 90 % of the window high. finish(result)
// closes it with a result; a dismissal closes it without. finished(result) follows the close.
Popup {
    id: popup

    signal finished(var result)
    property var _result: undefined

    function finish(result) {
        _result = result
        close()
    }

    modal: true
    focus: true
    padding: 0
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    width: parent ? Math.min(640, parent.width) : 640
    height: parent ? Math.min(implicitHeight, parent.height * 0.9) : implicitHeight
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? parent.height - height : 0

    Material.theme: Theme.dark ? Material.Dark : Material.Light
    Material.primary: Theme.primary
    Material.accent: Theme.primary
    Material.background: Theme.surface
    Material.foreground: Theme.textOnSurface

    // A hairline around the sheet: in the dark theme the sheet's surface is the page's own colour.
    background: Rectangle {
        color: Theme.outlineVariant
        radius: Theme.sheetRadius
    }
    Overlay.modal: Rectangle { color: Theme.barrier }

    enter: Transition {
        NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 150 }
    }
    exit: Transition {
        NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 120 }
    }

    onClosed: finished(_result)
}
