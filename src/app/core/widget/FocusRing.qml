import QtQuick
import Zindle

// The keyboard focus, drawn around whichever control holds it after Tab, Shift+Tab or an arrow key (the
// control's own visualFocus): one ring for every page, sheet and dialog of the window. The ring is laid into
// the focused control, so that it follows the control as it moves and scrolls.
Item {
    id: host

    readonly property Item target: {
        const item = host.Window.activeFocusItem
        return item && item.visualFocus === true ? item : null
    }

    Rectangle {
        objectName: "focusRing"
        parent: host.target ?? host
        visible: host.target !== null
        anchors.fill: parent
        anchors.margins: -2
        z: 10000
        radius: Math.min(12, height / 2)
        color: "transparent"
        border.width: 2
        border.color: Theme.primary
    }
}
