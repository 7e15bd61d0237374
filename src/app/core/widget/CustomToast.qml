import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Zindle

// A toast: the message on the filled colour of its kind; the close button shows while the pointer is over it.
Rectangle {
    id: toast

    property string message
    // "info", "error" or "success"
    property string kind: "info"
    signal closeRequested()

    implicitWidth: Math.min(row.implicitWidth + 32, 420)
    implicitHeight: Math.max(row.implicitHeight + 20, 48)
    radius: 8
    color: Theme.toastColor(kind)

    HoverHandler {
        id: hover
    }

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 8
        spacing: 8

        Label {
            objectName: "toastMessage"
            Layout.fillWidth: true
            Layout.maximumWidth: 340
            text: toast.message
            color: Theme.toastTextColor(toast.kind)
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            font.pixelSize: Theme.bodyMediumSize
            font.weight: Font.Medium
        }

        ToolButton {
            objectName: "toastClose"
            visible: hover.hovered
            text: "\u2715"
            Layout.preferredWidth: 32
            Layout.preferredHeight: 32
            Material.foreground: Theme.toastTextColor(toast.kind)
            onClicked: toast.closeRequested()
        }
    }
}
