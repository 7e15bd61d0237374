import QtQuick
import Zindle

// A card around one child: 6 above and below, no side margin, 4 of padding above and below its child.
Item {
    id: section

    default property alias content: inner.data

    implicitWidth: inner.childrenRect.width
    implicitHeight: inner.childrenRect.height + 8 + 12

    Rectangle {
        anchors.fill: parent
        anchors.topMargin: 6
        anchors.bottomMargin: 6
        radius: Theme.cardRadius
        color: Theme.card
        border.color: Theme.outlineVariant
        clip: true

        Item {
            id: inner
            y: 4
            width: parent.width
            height: parent.height - 8
        }
    }
}
