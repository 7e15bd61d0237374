import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zindle

// Fills the rest of a page after its content failed: the error glyph over the message.
Item {
    id: placeholder

    property string message
    property string icon: "error"

    implicitHeight: column.implicitHeight + 32

    ColumnLayout {
        id: column
        anchors.centerIn: parent
        width: Math.min(placeholder.width - 32, implicitWidth)
        spacing: 16
        ShellIcon {
            name: placeholder.icon
            size: 32
            color: Theme.error
            Layout.alignment: Qt.AlignHCenter
        }
        Label {
            text: placeholder.message
            textFormat: Text.PlainText
            color: Theme.textOnSurfaceVariant
            font.pixelSize: Theme.bodyMediumSize
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
    }
}
