import QtQuick
import Zindle

// The layer over the window where toasts (bottom left, newest at the bottom) and message dialogs show.
NotificationContext {
    id: host

    alertDialog: Component {
        CustomAlertDialog {}
    }

    Column {
        objectName: "toastColumn"
        anchors.left: parent.left
        anchors.bottom: parent.bottom
        anchors.margins: 16
        spacing: 8

        Repeater {
            model: host.toasts
            delegate: CustomToast {
                required property var model
                objectName: "toast"
                message: model.message
                kind: model.kind
                onCloseRequested: host.toasts.close(model.toastId)
            }
        }
    }
}
