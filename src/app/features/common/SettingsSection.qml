import QtQuick
import QtQuick.Controls
import Zindle

// A dense section heading. The view key names it for tests and focus.
Item {
    id: section

    property string title
    property string viewKey
    // Without a font: the theme's small title style.
    property var textFont: undefined
    property color textColor: Theme.textOnSurface
    property real leftInset: 16
    property real rightInset: 16
    property real topInset: 4
    property real bottomInset: 4

    objectName: viewKey
    implicitHeight: Math.max(40, label.implicitHeight + topInset + bottomInset)
    implicitWidth: label.implicitWidth + leftInset + rightInset

    Label {
        id: label
        x: section.leftInset
        y: section.topInset
        width: section.width - section.leftInset - section.rightInset
        height: section.height - section.topInset - section.bottomInset
        verticalAlignment: Text.AlignVCenter
        text: section.title
        color: section.textColor
        font.pixelSize: section.textFont !== undefined ? section.textFont.pixelSize : 14
        font.weight: section.textFont !== undefined ? section.textFont.weight : Font.Medium
        elide: Text.ElideRight
    }
}
