import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zindle

// The figures row of a subscription: the used and total traffic on the left, the time left on the right.
RowLayout {
    id: row

    property string consumedText
    property string consumedLabel
    property string remainingText
    property bool remainingIsError: false

    spacing: 8

    Label {
        objectName: "consumedText"
        text: row.consumedText
        // Sizes read left to right in every language.
        LayoutMirroring.enabled: false
        horizontalAlignment: Text.AlignLeft
        font.pixelSize: Theme.bodySmallSize
        color: Theme.textOnSurface
        elide: Text.ElideRight
        maximumLineCount: 1
        Accessible.name: row.consumedLabel
        Layout.fillWidth: true
    }
    Label {
        objectName: "remainingText"
        text: row.remainingText
        font.pixelSize: Theme.bodySmallSize
        color: row.remainingIsError ? Theme.error : Theme.textOnSurface
        elide: Text.ElideRight
        maximumLineCount: 1
        Layout.minimumWidth: Math.min(implicitWidth, row.width / 2)
        Layout.maximumWidth: row.width / 2
    }
}
