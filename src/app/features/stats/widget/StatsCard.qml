pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zindle

// A small card: the title over rows of label (start) and value (end), 2 px apart.
Rectangle {
    id: card

    property string title
    // Each row: {value: text, label: text, icon: shell glyph name, labelColor: colour, semanticLabel: text}.
    property var rows: []

    implicitWidth: 160
    implicitHeight: column.implicitHeight + 16
    radius: Theme.cardRadius
    color: Theme.card
    border.color: Theme.outlineVariant

    ColumnLayout {
        id: column
        x: 12
        y: 8
        width: card.width - 24
        spacing: 4

        Label {
            text: card.title
            color: Theme.textOnSurfaceVariant
            font.pixelSize: Theme.bodySmallSize
            elide: Text.ElideRight
            Layout.fillWidth: true
        }
        Column {
            id: rowColumn
            Layout.fillWidth: true
            Repeater {
                id: repeater
                model: card.rows
                delegate: Item {
                    id: row
                    required property var modelData
                    objectName: "statsRow"
                    width: rowColumn.width
                    implicitHeight: Math.max(labelBox.implicitHeight, value.implicitHeight)
                    height: implicitHeight

                    Item {
                        id: labelBox
                        // Anchored, so that a mirrored window puts it at the right, before the value.
                        anchors.left: parent.left
                        implicitWidth: row.modelData.icon ? 14 : labelText.implicitWidth
                        implicitHeight: Math.max(14, labelText.implicitHeight)
                        width: Math.min(implicitWidth, row.width / 2)
                        height: implicitHeight
                        clip: true
                        ShellIcon {
                            visible: !!row.modelData.icon
                            name: row.modelData.icon ?? ""
                            size: 14
                            color: Theme.textOnSurfaceVariant
                            anchors.verticalCenter: parent.verticalCenter
                        }
                        Label {
                            id: labelText
                            visible: !row.modelData.icon
                            text: row.modelData.label ?? ""
                            color: row.modelData.labelColor ?? Theme.textOnSurface
                            elide: Text.ElideRight
                            width: parent.width
                        }
                        HoverHandler { id: hover }
                        ToolTip.visible: hover.hovered && !!row.modelData.semanticLabel
                        ToolTip.text: row.modelData.semanticLabel ?? ""
                    }
                    Label {
                        id: value
                        objectName: "statsValue"
                        anchors.right: parent.right
                        anchors.left: labelBox.right
                        anchors.leftMargin: 8
                        horizontalAlignment: Text.AlignRight
                        text: row.modelData.value
                        color: Theme.textOnSurface
                        font.pixelSize: Theme.bodySmallSize
                        font.weight: Theme.labelWeight
                        elide: Text.ElideRight
                    }
                }
            }
        }
    }
}
