import QtQuick
import Zindle

// A glyph in the primary colour on a tinted square: small 36 (glyph 20, corners 10), large 76 (34, 20).
Rectangle {
    property string icon
    property bool large: false

    implicitWidth: large ? 76 : 36
    implicitHeight: implicitWidth
    width: implicitWidth
    height: implicitHeight
    radius: large ? 20 : 10
    color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.10)

    BrandIcon {
        anchors.centerIn: parent
        name: parent.icon
        size: parent.large ? 34 : 20
        iconColor: Theme.primary
    }
}
