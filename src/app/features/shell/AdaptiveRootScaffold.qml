pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Templates as T
import Zindle

// The frame around the shell's pages: a drawer below 600 px, a compact rail from 600, an extended rail with
// the traffic statistics from 840; "/proxies" and "/order" show alone. Registered as the root scaffold.
Item {
    id: scaffold
    objectName: "adaptiveRootScaffold"

    // The current page (the shell navigator's view).
    default property alias content: body.data
    // Opened by the logout destination.
    property Component logoutDialog: null
    // Made when first asked for and kept with the scaffold: a dialog destroyed from its own closing signal
    // was still being closed when logging out took the scaffold down.
    property T.Popup shownLogoutDialog: null

    readonly property alias model: scaffoldModel
    readonly property string layout: scaffoldModel.layout
    readonly property bool hasDrawer: scaffoldModel.showNavigation && scaffoldModel.layout === "drawer"
    readonly property bool drawerOpen: drawer.opened
    readonly property bool railShown: scaffoldModel.showNavigation && scaffoldModel.layout !== "drawer"
    readonly property bool extended: scaffoldModel.showNavigation && scaffoldModel.layout === "extendedRail"

    // Holds text keys, not texts: a new language then only re-reads each row's label. A list rebuilt per
    // language made both repeaters destroy their rows inside the layouts, and the closed drawer's layout
    // went on to lay out the destroyed rows.
    readonly property var destinations: [
        {labelKey: "home.pageTitle", icon: "home", selectedSize: 27},
        {labelKey: "purchase.pageTitle", icon: "plans", selectedSize: 27},
        {labelKey: "userInfo.pageTitle", icon: "account", selectedSize: 27},
        {labelKey: "settings.pageTitle", icon: "settings", selectedSize: 24},
        {labelKey: "about.pageTitle", icon: "info", selectedSize: 24},
        {labelKey: "logout.buttonText", icon: "logout", selectedSize: 24}
    ]

    function openDrawer() {
        if (hasDrawer)
            drawer.open()
    }
    function closeDrawer() {
        drawer.close()
    }

    AdaptiveRootScaffoldModel {
        id: scaffoldModel
        windowWidth: scaffold.width
        onLogoutRequested: {
            if (!scaffold.shownLogoutDialog && scaffold.logoutDialog)
                scaffold.shownLogoutDialog = scaffold.logoutDialog.createObject(scaffold) as T.Popup
            scaffold.shownLogoutDialog?.open()
        }
    }

    Component.onCompleted: RootScaffoldKey.mount(scaffold)
    Component.onDestruction: RootScaffoldKey.unmount(scaffold)
    onHasDrawerChanged: if (!hasDrawer) drawer.close()

    Rectangle {
        anchors.fill: parent
        color: Theme.background
    }

    Rectangle {
        id: rail
        objectName: "navigationRail"
        // Anchored, not placed, so that it moves to the right in a mirrored window; the body likewise.
        anchors.left: parent.left
        visible: scaffold.railShown || width > 0.5
        width: !scaffold.railShown ? 0 : scaffold.extended ? 192 + 16 : 72 + 16
        height: parent.height
        color: Theme.surface
        clip: true
        Behavior on width { NumberAnimation { duration: 1000; easing.type: Easing.OutCubic } }

        Flickable {
            anchors.fill: parent
            anchors.margins: 8
            contentHeight: railColumn.implicitHeight
            boundsBehavior: Flickable.StopAtBounds
            clip: true

            ColumnLayout {
                id: railColumn
                width: parent.width
                height: Math.max(implicitHeight, rail.height - 16)
                spacing: 4

                Repeater {
                    model: scaffold.destinations
                    delegate: ItemDelegate {
                        id: railItem
                        required property var modelData
                        required property int index
                        readonly property bool selected: index === scaffoldModel.selectedIndex
                        objectName: "railDestination" + index
                        Layout.fillWidth: true
                        implicitHeight: scaffold.extended ? 48 : 56
                        // The name for assistive technology; contentItem draws the label.
                        text: Texts.t(modelData.labelKey)
                        focusPolicy: Qt.StrongFocus
                        Accessible.selectable: true
                        Accessible.selected: selected
                        onClicked: scaffoldModel.select(index)
                        ToolTip.text: text
                        ToolTip.visible: hovered && !scaffold.extended
                        background: Rectangle {
                            radius: height / 2
                            color: railItem.selected ? Theme.navigationIndicator : "transparent"
                            x: scaffold.extended ? 0 : (parent.width - 56) / 2
                            width: scaffold.extended ? parent.width : 56
                            height: scaffold.extended ? parent.height : 32
                            y: (parent.height - height) / 2
                        }
                        contentItem: Row {
                            spacing: 12
                            leftPadding: scaffold.extended ? 8 : Math.max(0, (railItem.availableWidth - 27) / 2)
                            BrandIcon {
                                name: railItem.modelData.icon
                                size: railItem.selected ? railItem.modelData.selectedSize : 24
                                iconColor: railItem.selected ? Theme.primary : Theme.textOnSurfaceVariant
                                anchors.verticalCenter: parent.verticalCenter
                            }
                            Label {
                                visible: scaffold.extended
                                text: Texts.t(railItem.modelData.labelKey)
                                // A destination's first line only: the Arabic about title has a credit below.
                                maximumLineCount: 1
                                color: railItem.selected ? Theme.primary : Theme.textOnSurfaceVariant
                                font.weight: railItem.selected ? Theme.labelWeight : Font.Normal
                                anchors.verticalCenter: parent.verticalCenter
                            }
                        }
                    }
                }
                // Keeps the compact rail's destinations at the top.
                Item {
                    Layout.fillHeight: true
                    visible: !scaffold.extended
                }
                Item {
                    Layout.fillHeight: true
                    Layout.fillWidth: true
                    visible: scaffold.extended
                    implicitHeight: stats.implicitHeight

                    SideBarStatsOverview {
                        id: stats
                        objectName: "sideBarStats"
                        width: Math.min(parent.width, 176)
                        anchors.bottom: parent.bottom
                        anchors.horizontalCenter: parent.horizontalCenter
                    }
                }
            }
        }
        Rectangle {
            anchors.right: parent.right
            width: 1
            height: parent.height
            color: Theme.outlineVariant
        }
    }

    Item {
        id: body
        objectName: "scaffoldBody"
        anchors.left: rail.visible ? rail.right : parent.left
        anchors.right: parent.right
        height: parent.height
        opacity: fade.running ? 0.6 : 1
        NumberAnimation { id: fade; target: body; property: "opacity"; from: 0; to: 1; duration: 1000 }
    }
    onLayoutChanged: fade.restart()

    Drawer {
        id: drawer
        objectName: "drawer"
        // The side the pages start from.
        edge: BrandIcons.rtl ? Qt.RightEdge : Qt.LeftEdge
        width: scaffoldModel.drawerWidth
        height: scaffold.height
        interactive: scaffold.hasDrawer
        padding: 0
        // The theme's scrim: Material's own dim lightens the page in the dark theme.
        Overlay.modal: Rectangle {
            color: Theme.barrier
            Behavior on opacity { NumberAnimation { duration: 150 } }
        }
        background: Rectangle {
            color: Theme.background
            radius: 16
            // Only the page-side corners are rounded.
            Rectangle {
                anchors.left: parent.left
                width: 16
                height: parent.height
                color: parent.color
            }
        }

        ColumnLayout {
            anchors.fill: parent
            anchors.leftMargin: 12
            anchors.rightMargin: 12
            spacing: 0

            RowLayout {
                Layout.fillWidth: true
                Layout.topMargin: 12
                Label {
                    text: Texts.t("general.appTitle")
                    // At the start, also when the window is mirrored and the name is Latin.
                    horizontalAlignment: Text.AlignLeft
                    color: Theme.primary
                    font.pixelSize: 20
                    font.weight: Font.ExtraBold
                    Layout.fillWidth: true
                }
                RoundButton {
                    objectName: "drawerCloseButton"
                    Accessible.name: qsTranslate("QPlatformTheme", "Close")
                    implicitWidth: 36
                    implicitHeight: 36
                    flat: true
                    onClicked: drawer.close()
                    background: Rectangle {
                        radius: 18
                        color: Qt.rgba(Theme.textOnSurface.r, Theme.textOnSurface.g, Theme.textOnSurface.b, 0.2)
                    }
                    contentItem: ShellIcon {
                        name: "close"
                        size: 20
                        color: Theme.primary
                    }
                }
            }
            Item { implicitHeight: scaffold.height * 0.02 }
            Rectangle {
                objectName: "accountCard"
                Layout.fillWidth: true
                implicitHeight: accountColumn.implicitHeight + 24
                radius: 16
                color: Qt.rgba(Theme.textOnSurface.r, Theme.textOnSurface.g, Theme.textOnSurface.b, 0.1)
                border.color: Qt.rgba(Theme.textOnSurface.r, Theme.textOnSurface.g, Theme.textOnSurface.b, 0.2)

                ColumnLayout {
                    id: accountColumn
                    anchors.centerIn: parent
                    width: parent.width - 24
                    spacing: 0
                    Rectangle {
                        implicitWidth: 56
                        implicitHeight: 56
                        radius: 14
                        clip: true
                        color: "transparent"
                        Layout.alignment: Qt.AlignHCenter
                        AssetGenImage {
                            anchors.fill: parent
                            path: "assets/images/logo.png"
                        }
                    }
                    Item { implicitHeight: 6 }
                    Label {
                        objectName: "accountEmail"
                        visible: scaffoldModel.hasAccount
                        text: scaffoldModel.email
                        textFormat: Text.PlainText
                        horizontalAlignment: Text.AlignHCenter
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font.pixelSize: 15
                        font.weight: Font.Bold
                        color: Theme.textOnSurface
                        Layout.fillWidth: true
                    }
                    Row {
                        objectName: "accountExpiry"
                        visible: scaffoldModel.expiryDate.length > 0
                        spacing: 4
                        topPadding: 3
                        Layout.alignment: Qt.AlignHCenter
                        BrandIcon {
                            name: "calendar"
                            size: 11
                            iconColor: Qt.rgba(Theme.textOnSurface.r, Theme.textOnSurface.g, Theme.textOnSurface.b, 0.7)
                        }
                        Label {
                            text: Texts.t("userInfo.expiredAt") + ": " + scaffoldModel.expiryDate
                            font.pixelSize: 11
                            color: Qt.rgba(Theme.textOnSurface.r, Theme.textOnSurface.g, Theme.textOnSurface.b, 0.7)
                        }
                    }
                }
            }
            Item { Layout.fillHeight: true }
            Repeater {
                model: scaffold.destinations
                delegate: ItemDelegate {
                    id: row
                    required property var modelData
                    required property int index
                    readonly property bool selected: index === scaffoldModel.selectedIndex
                    readonly property bool logout: index === scaffold.destinations.length - 1
                    readonly property color tint: logout ? "#E53935" : selected ? Theme.primary
                                                                            : Theme.textOnSurfaceVariant
                    objectName: "drawerDestination" + index
                    Layout.fillWidth: true
                    Layout.bottomMargin: 6
                    implicitHeight: 44
                    // The name for assistive technology; contentItem draws the label.
                    text: Texts.t(modelData.labelKey)
                    focusPolicy: Qt.StrongFocus
                    Accessible.selectable: true
                    Accessible.selected: selected
                    onClicked: scaffoldModel.select(index)
                    background: Rectangle {
                        radius: 12
                        color: row.logout ? Qt.rgba(0.898, 0.224, 0.208, 0.2)
                                          : row.selected ? Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.12)
                                                         : Theme.surfaceContainerLow
                        border.color: row.logout ? Qt.rgba(0.898, 0.224, 0.208, 0.3)
                                                 : row.selected ? Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.28)
                                                                : Theme.outlineVariant
                    }
                    contentItem: Row {
                        spacing: 16
                        BrandIcon {
                            name: row.modelData.icon
                            size: 24
                            iconColor: row.tint
                            anchors.verticalCenter: parent.verticalCenter
                        }
                        Label {
                            text: Texts.t(row.modelData.labelKey)
                            maximumLineCount: 1
                            color: row.tint
                            font.pixelSize: 14
                            font.weight: row.selected ? Font.DemiBold : Font.Normal
                            anchors.verticalCenter: parent.verticalCenter
                        }
                    }
                }
            }
            Item { implicitHeight: scaffold.height * 0.05 }
        }
    }
}
