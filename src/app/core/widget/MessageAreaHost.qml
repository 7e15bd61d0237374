import QtQuick
import QtQuick.Controls
import Zindle

// The window's message area: the app's current snack bar at the bottom centre, drawn in the window's
// overlay so that it stays above open dialogs and their dimming. The bar takes no input.
Item {
    id: host

    MessageAreaModel {
        id: messages
    }

    SnackBar {
        objectName: "messageBar"
        parent: (host.Overlay.overlay as Item) ?? host
        z: 1001
        message: messages.text
        visible: messages.showing
        tint: messages.hasBackground ? messages.background : "transparent"
        icon: messages.icon
        spinner: messages.spinner
    }
}
