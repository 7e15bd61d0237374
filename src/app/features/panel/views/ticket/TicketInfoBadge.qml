import QtQuick
import QtQuick.Controls
import Zindle

// A small rounded label: 12-point semi-bold text in the given colour on an 8 % fill of it.
Rectangle {
    id: badge

    property string text
    property color tint: Theme.primary

    implicitWidth: label.implicitWidth + 16
    implicitHeight: label.implicitHeight + 6
    radius: 8
    color: Qt.rgba(tint.r, tint.g, tint.b, 0.08)

    Label {
        id: label
        anchors.centerIn: parent
        text: badge.text
        textFormat: Text.PlainText
        color: badge.tint
        font.pixelSize: 12
        font.weight: Font.DemiBold
    }
}
