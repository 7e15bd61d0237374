import QtQuick
import QtQuick.Controls
import Zindle

// The figures row of a subscription: the used and total traffic on the left, the time left on the right.
// The right-hand text keeps its whole width up to 60% of the row; the left one takes the rest.
Item {
    id: row

    property string consumedText
    property string consumedLabel
    property string remainingText
    property bool remainingIsError: false

    implicitHeight: Math.max(consumed.implicitHeight, remaining.implicitHeight)
    implicitWidth: consumed.implicitWidth + 8 + remaining.implicitWidth

    Label {
        id: consumed
        objectName: "consumedText"
        anchors.left: parent.left
        anchors.right: remaining.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        text: row.consumedText
        // Sizes read left to right in every language.
        LayoutMirroring.enabled: false
        horizontalAlignment: Text.AlignLeft
        font.pixelSize: Theme.bodySmallSize
        color: Theme.textOnSurface
        elide: Text.ElideRight
        maximumLineCount: 1
        Accessible.name: row.consumedLabel
    }
    Label {
        id: remaining
        objectName: "remainingText"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        width: Math.min(implicitWidth, row.width * 0.6)
        text: row.remainingText
        horizontalAlignment: Text.AlignRight
        font.pixelSize: Theme.bodySmallSize
        color: row.remainingIsError ? Theme.error : Theme.textOnSurface
        elide: Text.ElideRight
        maximumLineCount: 1
    }
}
