import QtQuick
import QtQuick.Controls
import Zindle

// The layer over the window where toasts (bottom left, newest at the bottom) and message dialogs show.
NotificationContext {
    id: host

    alertDialog: Component {
        CustomAlertDialog {}
    }

    // A popup of its own keeps the toasts above open dialogs and their dimming.
    Popup {
        id: toastLayer
        parent: host
        x: 16
        y: host.height - height - 16
        z: 1000
        padding: 0
        modal: false
        dim: false
        focus: false
        closePolicy: Popup.NoAutoClose
        background: null
        enter: null
        exit: null
        visible: host.toasts.count > 0

        contentItem: Column {
            objectName: "toastColumn"
            spacing: 8

            Repeater {
                model: host.toasts
                delegate: CustomToast {
                    required property var model
                    objectName: "toast"
                    message: model.message
                    kind: model.kind
                    onCloseRequested: model.handle.close()
                }
            }
        }
    }
}
