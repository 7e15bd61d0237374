pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zindle

// The panel's notices above the home page's content: nothing for none, one card for one, an 80 px pager that
// the view model advances every 6 s for more. A tap opens the notice list.
Item {
    id: banner

    implicitHeight: vm.mode === "none" ? 0 : vm.mode === "single" ? 64 + 16 : 80 + 16
    visible: vm.mode !== "none"

    NoticeBannerModel {
        id: vm
        // Shown, in a window that is neither hidden nor minimised.
        showing: pager.visible && banner.Window.visibility !== Window.Hidden
                  && banner.Window.visibility !== Window.Minimized
    }

    component NoticeCard: ItemDelegate {
        id: card
        property string title
        // The name for assistive technology; contentItem draws the title.
        text: card.title
        focusPolicy: Qt.StrongFocus
        onClicked: vm.open()
        background: Rectangle {
            radius: Theme.cardRadius
            color: Theme.card
            border.color: Theme.outlineVariant
        }
        contentItem: RowLayout {
            spacing: 12
            Rectangle {
                implicitWidth: 32
                implicitHeight: 32
                radius: 8
                color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.12)
                Text {
                    anchors.centerIn: parent
                    text: "\uef49" // campaign
                    font.family: BrandIcons.fontFamily
                    font.pixelSize: 20
                    color: Theme.primary
                }
            }
            Label {
                objectName: "noticeTitle"
                text: card.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                color: Theme.textOnSurface
                Layout.fillWidth: true
            }
            BrandIcon {
                name: "chevron"
                size: 20
                iconColor: Theme.textOnSurfaceVariant
            }
        }
    }

    NoticeCard {
        objectName: "noticeCard"
        visible: vm.mode === "single"
        x: 16
        y: 8
        width: banner.width - 32
        height: 64
        title: vm.titles.length > 0 ? vm.titles[0] : ""
    }

    ListView {
        id: pager
        objectName: "noticePager"
        visible: vm.mode === "carousel"
        x: 16
        y: 8
        width: banner.width - 32
        height: 80
        orientation: ListView.Horizontal
        snapMode: ListView.SnapOneItem
        highlightRangeMode: ListView.StrictlyEnforceRange
        highlightMoveDuration: 500
        clip: true
        model: vm.titles
        // Set from the view model, never bound (a swipe sets it too); a new width or list puts the view back
        // on the view model's page.
        function follow() {
            currentIndex = vm.index
            positionViewAtIndex(vm.index, ListView.Beginning)
        }
        onWidthChanged: follow()
        onCountChanged: follow()
        Connections {
            target: vm
            function onIndexChanged() { pager.currentIndex = vm.index }
        }
        delegate: NoticeCard {
            required property string modelData
            // Never 0 wide: zero-wide pages all sit at the start and the last one would count as current.
            width: Math.max(1, pager.width)
            height: pager.height
            title: modelData
        }
    }
}
