pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Zindle

// The account centre: who is signed in, the plan and its expiry, and the account actions. Rules live in
// UserInfoPageModel.
Page {
    id: page

    implicitWidth: 368
    implicitHeight: 568
    background: Rectangle { color: Theme.background }

    UserInfoPageModel {
        id: vm
        onChangePasswordRequested: token => page.openDialog(changePasswordDialog, { token: token })
    }

    readonly property var changePasswordRow: ({ name: "changePasswordRow", icon: "keyRound", text: "userInfo.changePassword" })
    readonly property var viewOrdersRow: ({ name: "viewOrdersRow", icon: "receiptText", text: "userInfo.viewOrders" })
    readonly property var restoreRow: ({ name: "restorePurchasesRow", icon: "restore", text: "order.recovery.title" })
    readonly property var updateRow: ({ name: "updateSubscriptionRow", icon: "refreshCw", text: "userInfo.updateSubscription" })
    readonly property var settingsRow: ({ name: "settingsRow", icon: "settings2", text: "settings.pageTitle" })
    readonly property var aboutRow: ({ name: "aboutRow", icon: "info", text: "about.pageTitle" })
    readonly property var logoutRow: ({ name: "logoutRow", icon: "logout", text: "userInfo.logout" })

    function act(name: string) {
        if (name === "changePasswordRow")
            vm.changePassword()
        else if (name === "viewOrdersRow")
            vm.viewOrders()
        else if (name === "restorePurchasesRow")
            vm.recoverOrders()
        else if (name === "updateSubscriptionRow")
            page.openDialog(updateSubscriptionDialog, {})
        else if (name === "settingsRow")
            vm.openSettings()
        else if (name === "aboutRow")
            vm.openAbout()
        else if (name === "logoutRow")
            page.openDialog(logoutDialog, {})
    }

    // Dialogs open over the page and go once closed.
    function openDialog(component: Component, properties: var) {
        const dialog = component.createObject(page, properties) as Popup
        dialog.closed.connect(() => dialog.destroy())
        dialog.open()
    }

    Component {
        id: changePasswordDialog
        ChangePasswordDialog {}
    }
    Component {
        id: updateSubscriptionDialog
        UpdateSubscriptionDialog {}
    }
    Component {
        id: logoutDialog
        LogoutDialog {}
    }

    header: BrandPageHeader {
        title: Texts.t("userInfo.pageTitle")
        ToolButton {
            objectName: "refreshButton"
            ToolTip.text: Texts.t("userInfo.refresh")
            Accessible.name: ToolTip.text
            ToolTip.visible: hovered
            contentItem: BrandIcon {
                name: "refresh"
                size: 22
                iconColor: Theme.primary
            }
            onClicked: vm.refresh()
        }
    }

    BusyIndicator {
        objectName: "userInfoLoading"
        anchors.centerIn: parent
        running: vm.loading
        visible: running
    }

    Flickable {
        id: list
        objectName: "userInfoList"
        anchors.fill: parent
        visible: !vm.loading
        clip: true
        contentWidth: width
        contentHeight: body.implicitHeight + 32
        // Always pullable, also when the content is short.
        boundsBehavior: Flickable.DragAndOvershootBounds
        flickableDirection: Flickable.VerticalFlick
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: body
            x: (list.width - width) / 2
            y: 8
            width: Math.min(list.width - 32, Theme.contentMaxWidth)
            spacing: 0

            Label {
                objectName: "noUserInfo"
                visible: !vm.hasUser
                text: Texts.t("userInfo.noUserInfo")
                color: Theme.textOnSurfaceVariant
                font.pixelSize: Theme.bodyLargeSize
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                Layout.fillWidth: true
                Layout.topMargin: 80
            }

            UserCard {
                visible: vm.hasUser
                Layout.fillWidth: true
            }

            Label {
                visible: vm.hasUser
                text: Texts.t("userInfo.accountManagement")
                color: Theme.textOnSurface
                font.pixelSize: Theme.bodyLargeSize
                font.weight: Theme.titleWeight
                elide: Text.ElideRight
                Layout.fillWidth: true
                Layout.topMargin: 24
                Layout.bottomMargin: 12
                Layout.leftMargin: 4
            }

            // Four blank blocks while the store's answer is pending.
            ColumnLayout {
                objectName: "accountActionsLoading"
                visible: vm.hasUser && vm.actionState === "pending"
                spacing: 8
                Layout.fillWidth: true
                Repeater {
                    model: 4
                    Rectangle {
                        required property int index
                        implicitHeight: 64
                        radius: 16
                        color: Theme.surfaceContainerHigh
                        Layout.fillWidth: true
                    }
                }
            }

            Button {
                objectName: "accountActionsRetry"
                visible: vm.hasUser && vm.actionState === "failed"
                flat: true
                text: Texts.t("userInfo.refresh")
                icon.width: 0
                onClicked: vm.loadActionState()
                Layout.alignment: Qt.AlignHCenter
            }

            ColumnLayout {
                objectName: "accountActions"
                visible: vm.hasUser && vm.actionState === "ready"
                spacing: 16
                Layout.fillWidth: true

                Pane {
                    padding: 0
                    background: GroupBackground {}
                    Layout.fillWidth: true
                    contentItem: ColumnLayout {
                        spacing: 0
                        Repeater {
                            model: vm.showRestorePurchases
                                ? [page.changePasswordRow, page.viewOrdersRow, page.restoreRow, page.updateRow]
                                : [page.changePasswordRow, page.viewOrdersRow, page.updateRow]
                            delegate: actionRow
                        }
                    }
                }
                Pane {
                    padding: 0
                    background: GroupBackground {}
                    Layout.fillWidth: true
                    contentItem: ColumnLayout {
                        spacing: 0
                        Repeater {
                            model: [page.settingsRow, page.aboutRow, page.logoutRow]
                            delegate: actionRow
                        }
                    }
                }
            }
        }
    }

    PullToRefresh {
        flickable: list
        onRefresh: vm.refresh()
    }

    // The gradient card: avatar, e-mail and, with a plan, the plan's row.
    component UserCard: Rectangle {
        implicitHeight: cardColumn.implicitHeight + 40
        radius: 20
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: Theme.dark ? "#2B4FC8" : "#2F63F5" }
            GradientStop { position: 1; color: Theme.dark ? "#5B3CC4" : "#7B5CF0" }
        }

        ColumnLayout {
            id: cardColumn
            anchors.fill: parent
            anchors.margins: 20
            spacing: 16

            RowLayout {
                spacing: 16
                Layout.fillWidth: true
                Avatar {}
                Label {
                    objectName: "userEmail"
                    text: vm.email
                    textFormat: Text.PlainText
                    color: "#FFFFFF"
                    font.pixelSize: Theme.bodyLargeSize
                    font.weight: Theme.titleWeight
                    wrapMode: Text.WrapAnywhere
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    Layout.fillWidth: true
                }
            }

            Rectangle {
                visible: vm.hasPlan
                implicitHeight: 1
                color: Qt.rgba(1, 1, 1, 0.25)
                Layout.fillWidth: true
            }

            RowLayout {
                objectName: "planRow"
                visible: vm.hasPlan
                spacing: 12
                Layout.fillWidth: true

                Rectangle {
                    implicitWidth: 36
                    implicitHeight: 36
                    radius: 10
                    color: Qt.rgba(1, 1, 1, 0.18)
                    BrandIcon {
                        anchors.centerIn: parent
                        name: "membership"
                        size: 20
                        iconColor: "#FFFFFF"
                    }
                }
                ColumnLayout {
                    spacing: 2
                    Layout.fillWidth: true
                    Label {
                        objectName: "planName"
                        text: vm.planName
                        textFormat: Text.PlainText
                        color: "#FFFFFF"
                        font.pixelSize: Theme.bodyLargeSize
                        font.weight: Theme.titleWeight
                        elide: Text.ElideRight
                        Layout.fillWidth: true
                    }
                    Label {
                        objectName: "expiryLine"
                        visible: text.length > 0
                        text: vm.expiryLine
                        color: Qt.rgba(1, 1, 1, 0.8)
                        font.pixelSize: Theme.bodySmallSize
                        elide: Text.ElideRight
                        Layout.fillWidth: true
                    }
                }
                Rectangle {
                    objectName: "expiryBadge"
                    visible: vm.badge.length > 0
                    implicitWidth: Math.min(100, badgeText.implicitWidth + 20)
                    implicitHeight: badgeText.implicitHeight + 8
                    radius: height / 2
                    color: Qt.rgba(1, 1, 1, 0.2)
                    Label {
                        id: badgeText
                        anchors.centerIn: parent
                        width: Math.min(implicitWidth, 80)
                        text: vm.badge
                        color: "#FFFFFF"
                        font.pixelSize: Theme.bodySmallSize
                        font.weight: Theme.labelWeight
                        elide: Text.ElideRight
                        horizontalAlignment: Text.AlignHCenter
                    }
                }
            }
        }
    }

    // A 54 px circle: the picture cut to a circle, or the letter while there is none or it fails.
    component Avatar: Rectangle {
        implicitWidth: 54
        implicitHeight: 54
        radius: 27
        color: Qt.rgba(1, 1, 1, 0.22)
        readonly property bool pictureShown: picture.status === Image.Ready

        Image {
            id: picture
            visible: false
            source: vm.avatarUrl
            asynchronous: true
            onStatusChanged: circle.requestPaint()
        }
        Canvas {
            id: circle
            anchors.fill: parent
            visible: parent.pictureShown
            onPaint: {
                const ctx = getContext("2d")
                ctx.reset()
                if (picture.status !== Image.Ready)
                    return
                ctx.beginPath()
                ctx.arc(width / 2, height / 2, width / 2, 0, 2 * Math.PI)
                ctx.clip()
                // Cover the circle: the shorter side fills it, the longer one is cut in the middle.
                const side = Math.min(picture.implicitWidth, picture.implicitHeight)
                ctx.drawImage(picture, (picture.implicitWidth - side) / 2, (picture.implicitHeight - side) / 2,
                              side, side, 0, 0, width, height)
            }
        }
        Label {
            objectName: "avatarLetter"
            anchors.centerIn: parent
            visible: !parent.pictureShown
            text: vm.avatarLetter
            textFormat: Text.PlainText
            color: "#FFFFFF"
            font.pixelSize: 24
            font.weight: Font.Bold
        }
    }

    // The card behind a group of action rows.
    component GroupBackground: Rectangle {
        radius: 16
        color: Theme.card
        border.color: Theme.outlineVariant
    }

    // One action row; the group's last row draws no divider below it.
    Component {
        id: actionRow
        ActionRow {
            required property var modelData
            objectName: modelData.name
            iconName: modelData.icon
            title: Texts.t(modelData.text)
            danger: modelData.name === "logoutRow"
            last: modelData.name === "updateSubscriptionRow" || modelData.name === "logoutRow"
            onClicked: page.act(modelData.name)
        }
    }

    component ActionRow: ItemDelegate {
        id: row
        property string iconName
        property string title
        property bool danger: false
        // The group's last row draws no divider below it.
        property bool last: false

        implicitHeight: Math.max(58, implicitContentHeight + 12)
        leftPadding: 16
        rightPadding: 16
        Layout.fillWidth: true
        background: Rectangle {
            color: row.down ? Theme.highlight : row.hovered ? Theme.splash : "transparent"
            radius: 16
            Rectangle {
                visible: !row.last
                anchors.bottom: parent.bottom
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.leftMargin: 52
                anchors.rightMargin: 16
                height: 1
                color: Theme.outlineVariant
            }
        }
        contentItem: RowLayout {
            spacing: 14
            BrandIcon {
                name: row.iconName
                size: 22
                iconColor: row.danger ? Theme.error : Theme.primary
            }
            Label {
                text: row.title
                color: row.danger ? Theme.error : Theme.textOnSurface
                font.pixelSize: Theme.bodyLargeSize
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
            BrandIcon {
                name: "chevron"
                size: 18
                iconColor: Theme.textOnSurfaceVariant
            }
        }
    }
}
