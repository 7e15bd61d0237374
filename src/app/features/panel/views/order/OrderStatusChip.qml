import QtQuick
import QtQuick.Controls
import Zindle

// An order's status: bold text in the status colour on a 10 % fill of it.
Rectangle {
    id: chip

    property string text
    property color tint: Theme.textOnSurfaceVariant

    implicitWidth: label.implicitWidth + 20
    implicitHeight: label.implicitHeight + 8
    radius: 8
    color: Qt.rgba(tint.r, tint.g, tint.b, 0.10)

    Label {
        id: label
        objectName: "chipText"
        anchors.centerIn: parent
        text: chip.text
        textFormat: Text.PlainText
        color: chip.tint
        font.pixelSize: Theme.bodySmallSize
        font.bold: true
    }
}
