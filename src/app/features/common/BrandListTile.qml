import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zindle

// A row at least 60 high: a small badge, title, optional subtitle, and the trailing view or a chevron.
ItemDelegate {
    id: tile

    property string title
    property string subtitle
    property string iconName
    property Component trailing: null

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
        Loader {
            active: tile.trailing !== null
            visible: active
            sourceComponent: tile.trailing
        }
        BrandIcon {
            objectName: "tileChevron"
            visible: tile.trailing === null
            name: "chevron"
            size: 18
            iconColor: Theme.textOnSurfaceVariant
        }
    }
}
