import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zindle

// A switch row; toggling reports the new value through changed() and leaves `value` to the caller.
ItemDelegate {
    id: tile

    property string title
    property string subtitle
    property string iconName
    property bool value
    signal changed(bool value)

    // The name and description for assistive technology; contentItem draws them.
    text: tile.title
    Accessible.description: tile.subtitle
    focusPolicy: Qt.StrongFocus
    implicitHeight: Math.max(60, implicitContentHeight + 6)
    // Three above and below, as the height allows: a subtitle wrapped to several lines stays inside.
    verticalPadding: 3
    leftPadding: Theme.listPaddingX
    rightPadding: Theme.listPaddingX
    background: BrandTileBackground { control: tile }
    onClicked: tile.changed(!tile.value)

    contentItem: RowLayout {
        spacing: 16
        BrandIconBadge { icon: tile.iconName }
        ColumnLayout {
            spacing: 2
            Layout.fillWidth: true
            Label {
                text: tile.title
                color: Theme.textOnSurface
                font.pixelSize: Theme.bodyLargeSize
                font.weight: Theme.labelWeight
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
            Label {
                objectName: "tileSubtitle"
                visible: tile.subtitle.length > 0
                text: tile.subtitle
                color: Theme.textOnSurfaceVariant
                font.pixelSize: Theme.bodySmallSize
                // Explanations run to several lines in a narrow window rather than losing their end.
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
        }
        Switch {
            objectName: "tileSwitch"
            Accessible.name: tile.title
            checked: tile.value
            onToggled: {
                const next = checked
                checked = Qt.binding(() => tile.value)
                tile.changed(next)
            }
        }
    }
}
