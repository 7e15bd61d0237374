pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Zindle

// The outbounds of the first group while connected: sort menu, delay test, and tiles as a list or a grid by
// width. Rules live in ProxiesPageModel and ProxyTileRules.
Page {
    id: page

    signal closeRequested()

    background: Rectangle { color: Theme.background }

    ProxiesPageModel { id: vm }

    // The server information is asked for once the page has drawn its first frame.
    Timer {
        interval: 0
        running: true
        onTriggered: if (page.visible) vm.pageShown()
    }

    header: ToolBar {
        Material.background: Theme.background
        Material.foreground: Theme.textOnBackground
        Material.elevation: 0
        RowLayout {
            anchors.fill: parent
            ToolButton {
                objectName: "backButton"
                ToolTip.text: qsTranslate("QShortcut", "Back")
                ToolTip.visible: hovered
                Accessible.name: ToolTip.text
                contentItem: ShellIcon { name: "back"; size: 24 }
                onClicked: page.closeRequested()
            }
            Label {
                text: Texts.t("proxies.pageTitle")
                font.pixelSize: Theme.appBarTitleSize
                font.weight: Theme.titleWeight
                elide: Label.ElideRight
                Layout.fillWidth: true
            }
            ToolButton {
                objectName: "sortButton"
                ToolTip.text: Texts.t("proxies.sortTooltip")
                ToolTip.visible: hovered
                Accessible.name: ToolTip.text
                contentItem: Text {
                    text: "\ue164" // sort
                    font.family: BrandIcons.fontFamily
                    font.pixelSize: 24
                    color: Theme.textOnSurface
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                onClicked: sortMenu.open()
                ThemedMenu {
                    id: sortMenu
                    objectName: "sortMenu"
                    y: parent.height
                    Repeater {
                        model: [
                            {name: "unsorted", label: Texts.t("proxies.sortOptions.unsorted")},
                            {name: "name", label: Texts.t("proxies.sortOptions.name")},
                            {name: "delay", label: Texts.t("proxies.sortOptions.delay")}
                        ]
                        delegate: MenuItem {
                            required property var modelData
                            text: modelData.label
                            checkable: true
                            checked: vm.sort === modelData.name
                            onTriggered: vm.setSort(modelData.name)
                        }
                    }
                }
            }
            ToolButton {
                objectName: "delayTestButton"
                enabled: vm.delayTestEnabled
                ToolTip.text: Texts.t("proxies.delayTestTooltip")
                ToolTip.visible: hovered
                Accessible.name: ToolTip.text
                contentItem: BrandIcon { name: "refresh"; size: 24; opacity: enabled ? 1 : 0.4 }
                onClicked: vm.testDelay()
            }
        }
    }

    ProgressBar {
        objectName: "busyBar"
        anchors.top: parent.top
        width: parent.width
        height: 2
        indeterminate: true
        visible: vm.testing || vm.switching
        z: 1
    }

    BusyIndicator {
        anchors.centerIn: parent
        visible: vm.content === "loading"
        running: visible
    }
    Label {
        objectName: "proxiesMessage"
        anchors.centerIn: parent
        visible: vm.content === "error" || vm.content === "empty"
        text: vm.content === "error" ? vm.listError : Texts.t("proxies.emptyProxiesMsg")
        textFormat: Text.PlainText
        color: Theme.textOnSurfaceVariant
    }

    GridView {
        id: grid
        objectName: "proxyTiles"
        readonly property int columns: Math.max(1, ProxyTileRules.columns(page.width))
        readonly property bool asList: ProxyTileRules.columns(page.width) < 2
        anchors.fill: parent
        anchors.leftMargin: 20
        // A grid cell carries the 16 px gap on its right; the last one's runs into the margin.
        anchors.rightMargin: asList ? 20 : 4
        anchors.topMargin: 8
        visible: vm.content === "tiles"
        boundsBehavior: Flickable.DragOverBounds
        // The arrows move between the tiles themselves; the grid's own current item would take the focus.
        keyNavigationEnabled: false
        model: vm.items
        cellWidth: asList ? width : width / columns
        cellHeight: asList ? 64 : 100 + 16
        delegate: Item {
            id: cell
            required property string tag
            required property int delay
            required property bool selected
            width: grid.cellWidth
            height: grid.cellHeight
            ProxyTile {
                width: grid.asList ? cell.width : cell.width - 16
                height: grid.asList ? 56 : 100
                tag: cell.tag
                delay: cell.delay
                selected: cell.selected
                onClicked: vm.select(cell.tag)
            }
        }
    }
}
