pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Zindle

// The first tab: the connection area (wordmark, slogan, power button in its rings, status, server card), or
// the way to the plan shop when there is no active profile. Rules live in HomePageModel and ServerCardModel.
Page {
    id: page

    property string location

    background: Rectangle { color: Theme.background }

    HomePageModel {
        id: vm
        availableHeight: body.height
        shown: page.visible
    }

    header: ToolBar {
        Material.background: Theme.background
        Material.foreground: Theme.textOnBackground
        Material.elevation: 0
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: RootScaffoldKey.hasDrawer ? 4 : 16
            ToolButton {
                objectName: "menuButton"
                visible: RootScaffoldKey.hasDrawer
                onClicked: RootScaffoldKey.openDrawer()
                ToolTip.text: qsTranslate("QShortcut", "Menu")
                ToolTip.visible: hovered
                Accessible.name: ToolTip.text
                contentItem: ShellIcon { name: "menu"; color: Theme.primary }
            }
            BrandWordmark {
                fontSize: Theme.appBarTitleSize
            }
            Item { Layout.fillWidth: true }
            ToolButton {
                objectName: "nodeSelectorButton"
                onClicked: AppRouter.push("/proxies")
                ToolTip.text: Texts.t("proxies.pageTitle")
                ToolTip.visible: hovered
                Accessible.name: ToolTip.text
                contentItem: BrandIcon {
                    name: "globe"
                    iconColor: Theme.primary
                }
            }
        }
    }

    NoticeBanner {
        id: notices
        objectName: "noticeBanner"
        width: parent.width
    }

    Item {
        id: body
        anchors.fill: parent
        anchors.topMargin: notices.implicitHeight

        BusyIndicator {
            objectName: "profileLoading"
            anchors.centerIn: parent
            visible: vm.profileState === "loading"
            running: visible
        }

        Label {
            objectName: "profileError"
            anchors.centerIn: parent
            width: parent.width - 32
            visible: vm.profileState === "error"
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            color: Theme.error
            text: "Error: " + vm.profileError
            textFormat: Text.PlainText
        }

        ColumnLayout {
            objectName: "emptyState"
            anchors.centerIn: parent
            width: Math.min(parent.width - 48, 420)
            visible: vm.profileState === "empty"
            spacing: 12

            Rectangle {
                Layout.alignment: Qt.AlignHCenter
                implicitWidth: 80
                implicitHeight: 80
                radius: 40
                color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.12)
                Text {
                    anchors.centerIn: parent
                    text: "\ue156" // inbox
                    font.family: BrandIcons.fontFamily
                    font.pixelSize: 40
                    color: Theme.primary
                }
            }
            Label {
                objectName: "emptyTitle"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: Texts.t("home.noAvailableSubscription")
                color: Theme.textOnSurface
                font.pixelSize: Theme.titleLargeSize
                font.weight: Font.Bold
                wrapMode: Text.Wrap
            }
            Label {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: Texts.t("home.noAvailableSubscriptionDesc")
                color: Theme.textOnSurfaceVariant
                wrapMode: Text.Wrap
            }
            Button {
                objectName: "goToPurchaseButton"
                Layout.alignment: Qt.AlignHCenter
                highlighted: true
                text: Texts.t("home.goToPurchasePage")
                onClicked: AppRouter.push("/purchase")
            }
        }

        Flickable {
            id: content
            objectName: "homeContent"
            anchors.fill: parent
            visible: vm.profileState === "content"
            contentHeight: Math.max(height, column.implicitHeight)
            boundsBehavior: Flickable.StopAtBounds
            clip: true

            ColumnLayout {
                id: column
                width: content.width
                height: content.contentHeight
                spacing: 0

                Item { Layout.fillHeight: true; Layout.preferredHeight: 1 }
                ConnectionStatusDisplay {
                    Layout.alignment: Qt.AlignHCenter
                    Layout.fillWidth: true
                }
                Item { implicitHeight: vm.compact ? 12 : 24 }
                Item { Layout.fillHeight: true; Layout.preferredHeight: 2 }
                ServerLocationCard {
                    Layout.fillWidth: true
                    Layout.leftMargin: vm.compact ? 16 : 24
                    Layout.rightMargin: vm.compact ? 16 : 24
                    Layout.maximumWidth: 560
                    Layout.alignment: Qt.AlignHCenter
                }
                Item { Layout.fillHeight: true; Layout.preferredHeight: 1 }
            }
        }
    }

    component ConnectionStatusDisplay: ColumnLayout {
        spacing: vm.compact ? 4 : 8

        BrandWordmark {
            Layout.alignment: Qt.AlignHCenter
            fontSize: 24
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: Texts.t("home.brandSlogan")
            color: Theme.textOnSurfaceVariant
        }
        Item {
            objectName: "ringSquare"
            Layout.alignment: Qt.AlignHCenter
            implicitWidth: vm.ringSize
            implicitHeight: vm.ringSize

            HomeConnectionRings {
                anchors.centerIn: parent
                objectName: "connectionRings"
                active: vm.connected
                size: vm.ringSize
                // Still while the desktop asks for less motion, and while the window is hidden to the tray or
                // minimised: a connection is often left on for hours with the window out of sight.
                animationsEnabled: !SystemMotion.reduceMotion && Window.visibility !== Window.Hidden
                                   && Window.visibility !== Window.Minimized
            }
            Rectangle {
                anchors.centerIn: parent
                width: 128
                height: 128
                radius: 64
                color: "transparent"
                border.width: 1
                border.color: Theme.primary
            }
            RoundButton {
                id: power
                objectName: "powerButton"
                anchors.centerIn: parent
                width: 120
                height: 120
                enabled: vm.powerEnabled
                onClicked: vm.toggle()
                ToolTip.text: vm.powerTooltip
                ToolTip.visible: hovered
                Accessible.name: vm.powerTooltip
                background: Rectangle {
                    radius: 60
                    color: vm.powerFilled ? Theme.primary : Theme.surface
                    border.width: vm.powerFilled ? 0 : 1
                    border.color: Theme.outline
                }
                contentItem: Item {
                    BrandIcon {
                        anchors.centerIn: parent
                        visible: !vm.powerBusy
                        name: "power"
                        size: 48
                        iconColor: vm.powerFilled ? Theme.textOnPrimary : Theme.primary
                    }
                    BusyIndicator {
                        anchors.centerIn: parent
                        visible: vm.powerBusy
                        running: visible
                        Material.accent: Theme.textOnPrimary
                    }
                }
            }
        }
        Label {
            objectName: "statusText"
            Layout.alignment: Qt.AlignHCenter
            text: vm.statusText
            textFormat: Text.PlainText
            color: vm.connected ? Theme.primary : Theme.textOnSurfaceVariant
            font.pixelSize: Theme.bodyLargeSize
            font.weight: Font.DemiBold
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        Label {
            objectName: "failureMessage"
            Layout.fillWidth: true
            Layout.maximumWidth: 560
            Layout.alignment: Qt.AlignHCenter
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            visible: vm.failureMessage.length > 0
            text: vm.failureMessage
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            color: Theme.error
            wrapMode: Text.Wrap
            maximumLineCount: 4
            elide: Text.ElideRight
        }
    }

    component ServerLocationCard: ColumnLayout {
        spacing: 8

        ServerCardModel { id: card }

        Label {
            text: Texts.t("home.selectServer")
            color: Theme.textOnSurfaceVariant
            font.pixelSize: Theme.bodyMediumSize
        }
        ItemDelegate {
            objectName: "serverCard"
            Layout.fillWidth: true
            implicitHeight: 56
            enabled: card.tappable
            // Read as "Select Server: <node>"; contentItem draws the node alone.
            text: card.text
            Accessible.description: Texts.t("home.selectServer")
            onClicked: page.openNodeSheet(card)

            background: Rectangle {
                radius: Theme.cardRadius
                color: Theme.card
                border.color: Theme.outlineVariant
            }
            contentItem: RowLayout {
                spacing: 12
                Label {
                    objectName: "serverCardText"
                    text: card.text
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.weight: Font.DemiBold
                    color: Theme.textOnSurface
                    Layout.fillWidth: true
                }
                BusyIndicator {
                    visible: card.loading
                    running: visible
                    implicitWidth: 20
                    implicitHeight: 20
                }
                BrandIcon {
                    visible: !card.loading
                    name: "chevron"
                    size: 20
                    iconColor: Theme.textOnSurfaceVariant
                }
            }
        }
    }

    // The sheet exists only while open, so that it watches the proxy list only then; it keeps the group it
    // was opened for.
    property NodeSelectionSheet nodeSheet: null

    function openNodeSheet(card: ServerCardModel) {
        const sheet = sheetComponent.createObject(page, {groupTag: card.groupTag}) as NodeSelectionSheet
        sheet.switchRequested.connect((group, outbound) => card.switchTo(group, outbound))
        sheet.closed.connect(unload.start)
        page.nodeSheet = sheet
        sheet.open()
    }

    Component {
        id: sheetComponent
        NodeSelectionSheet {}
    }
    // Destroys the closed sheet once its closing signal has run its course.
    Timer {
        id: unload
        interval: 0
        onTriggered: {
            page.nodeSheet?.destroy()
            page.nodeSheet = null
        }
    }
}
