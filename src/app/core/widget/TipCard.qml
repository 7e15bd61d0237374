import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zindle

// A hint on a card: an info glyph and the message beside it.
Item {
    id: card

    property string message

    implicitWidth: box.implicitWidth + 24
    implicitHeight: box.implicitHeight + 8

    Rectangle {
        id: box
        x: 12
        y: 4
        width: card.width - 24
        implicitWidth: row.implicitWidth
        implicitHeight: row.implicitHeight
        height: implicitHeight
        radius: Theme.cardRadius
        color: Theme.card
        border.color: Theme.outlineVariant

        RowLayout {
            id: row
            width: parent.width
            spacing: 0
            ShellIcon {
                name: "info"
                color: Theme.primary
                Layout.margins: 8
                Layout.alignment: Qt.AlignTop
            }
            Label {
                text: card.message
                wrapMode: Text.Wrap
                color: Theme.textOnSurface
                Layout.margins: 8
                Layout.fillWidth: true
            }
        }
    }
}
