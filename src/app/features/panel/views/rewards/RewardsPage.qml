pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Zindle

// Invite rewards: the balance and commission with Transfer, the invite codes, and how rewards work. Rules
// live in RewardsPageModel.
Page {
    id: page

    implicitWidth: 368
    implicitHeight: 568
    background: Rectangle { color: Theme.background }
    focus: true
    Keys.onBackPressed: vm.back()

    RewardsPageModel {
        id: vm
        onTransferFinished: transferDialog.close()
    }

    TransferDialog {
        id: transferDialog
        parent: page
        commission: vm.commission
        busy: vm.transferring
        onConfirmed: amount => vm.transfer(amount)
    }

    header: BrandPageHeader {
        title: Texts.t("userInfo.inviteRewards")
        customBack: true
        onBack: vm.back()
    }

    Flickable {
        id: list
        objectName: "rewardsList"
        anchors.fill: parent
        clip: true
        contentWidth: width
        contentHeight: body.implicitHeight + 32
        flickableDirection: Flickable.VerticalFlick
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: body
            x: (list.width - width) / 2
            y: 8
            width: Math.min(list.width - 32, Theme.contentMaxWidth)
            spacing: 16

            // Intro
            Rectangle {
                implicitHeight: intro.implicitHeight + 32
                radius: 20
                Layout.fillWidth: true
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    GradientStop { position: 0; color: Theme.dark ? "#2B4FC8" : "#2F63F5" }
                    GradientStop { position: 1; color: Theme.dark ? "#5B3CC4" : "#7B5CF0" }
                }
                RowLayout {
                    id: intro
                    anchors.fill: parent
                    anchors.margins: 16
                    spacing: 14
                    Rectangle {
                        implicitWidth: 44
                        implicitHeight: 44
                        radius: 12
                        color: Qt.rgba(1, 1, 1, 0.18)
                        Layout.alignment: Qt.AlignTop
                        BrandIcon {
                            anchors.centerIn: parent
                            name: "gift"
                            size: 24
                            iconColor: "#FFFFFF"
                        }
                    }
                    ColumnLayout {
                        spacing: 6
                        Layout.fillWidth: true
                        Label {
                            text: Texts.t("inviteCode.inviteRewards")
                            color: "#FFFFFF"
                            font.pixelSize: Theme.bodyLargeSize
                            font.weight: Theme.titleWeight
                            wrapMode: Text.Wrap
                            Layout.fillWidth: true
                        }
                        Label {
                            text: Texts.t("inviteCode.inviteRewardsSubtitle")
                            color: Qt.rgba(1, 1, 1, 0.85)
                            font.pixelSize: Theme.bodySmallSize
                            wrapMode: Text.Wrap
                            Layout.fillWidth: true
                        }
                    }
                }
            }

            BalanceCard {
                Layout.fillWidth: true
            }

            InviteCodeCard {
                Layout.fillWidth: true
            }

            // Usage
            Card {
                Layout.fillWidth: true
                ColumnLayout {
                    width: parent.width
                    spacing: 10
                    Label {
                        text: Texts.t("inviteCode.inviteRewardsUsage")
                        color: Theme.textOnSurface
                        font.pixelSize: Theme.bodyLargeSize
                        font.weight: Theme.titleWeight
                        wrapMode: Text.Wrap
                        Layout.fillWidth: true
                    }
                    Repeater {
                        model: ["inviteCode.inviteRewardsUsageItem1", "inviteCode.inviteRewardsUsageItem2",
                            "inviteCode.inviteRewardsUsageItem3"]
                        RowLayout {
                            id: usageRow
                            required property string modelData
                            spacing: 10
                            Layout.fillWidth: true
                            BrandIcon {
                                name: "check"
                                size: 18
                                iconColor: Theme.tertiary
                                Layout.alignment: Qt.AlignTop
                            }
                            Label {
                                text: Texts.t(usageRow.modelData)
                                color: Theme.textOnSurfaceVariant
                                font.pixelSize: Theme.bodyMediumSize
                                wrapMode: Text.Wrap
                                Layout.fillWidth: true
                            }
                        }
                    }
                }
            }
        }
    }

    // A flat card with a thin outline around one column.
    component Card: Rectangle {
        default property alias content: inner.data
        implicitHeight: inner.childrenRect.height + 32
        radius: 16
        color: Theme.card
        border.color: Theme.outlineVariant
        Item {
            id: inner
            x: 16
            y: 16
            width: parent.width - 32
        }
    }

    component BalanceCard: Card {
        objectName: "balanceCard"
        ColumnLayout {
            width: parent.width
            spacing: 12

            // Loading: the spinner and the fixed text every language shows.
            ColumnLayout {
                objectName: "balanceLoading"
                visible: vm.balanceState === "loading"
                spacing: 16
                Layout.fillWidth: true
                BusyIndicator {
                    running: parent.visible
                    Layout.alignment: Qt.AlignHCenter
                }
                Label {
                    text: "加载中..."
                    color: Theme.textOnSurfaceVariant
                    Layout.alignment: Qt.AlignHCenter
                }
            }

            ColumnLayout {
                objectName: "balanceError"
                visible: vm.balanceState === "error"
                spacing: 16
                Layout.fillWidth: true
                BrandIcon {
                    name: "errorCircle"
                    size: 32
                    iconColor: Theme.error
                    Layout.alignment: Qt.AlignHCenter
                }
                Label {
                    text: Texts.t("userInfo.fetchUserInfoError") + " " + vm.balanceError
                    textFormat: Text.PlainText
                    color: Theme.error
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
            }

            Label {
                objectName: "balanceEmpty"
                visible: vm.balanceState === "empty"
                text: Texts.t("userInfo.noData")
                color: Theme.textOnSurfaceVariant
                horizontalAlignment: Text.AlignHCenter
                Layout.fillWidth: true
            }

            ColumnLayout {
                objectName: "balanceFigures"
                visible: vm.balanceState === "ready"
                spacing: 12
                Layout.fillWidth: true

                Figure {
                    label: Texts.t("userInfo.balance") + " (" + Texts.t("userInfo.onlyForConsumption") + ")"
                    amount: vm.balance
                    amountObjectName: "balanceAmount"
                }
                Rectangle {
                    implicitHeight: 1
                    color: Theme.outlineVariant
                    Layout.fillWidth: true
                }
                Figure {
                    label: Texts.t("userInfo.commissionBalance")
                    amount: vm.commission
                    amountObjectName: "commissionAmount"
                }
                Button {
                    id: transferButton
                    objectName: "transferButton"
                    text: Texts.t("transferDialog.transfer")
                    flat: true
                    icon.width: 0
                    Material.foreground: Theme.primary
                    Layout.fillWidth: true
                    Layout.topMargin: 4
                    background: Rectangle {
                        implicitHeight: 40
                        radius: Theme.buttonRadius
                        color: transferButton.down ? Theme.highlight : "transparent"
                        border.color: Theme.primary
                    }
                    onClicked: transferDialog.open()
                }
            }
        }
    }

    component Figure: ColumnLayout {
        property string label
        property string amount
        property string amountObjectName
        spacing: 4
        Layout.fillWidth: true
        Label {
            text: parent.label
            color: Theme.textOnSurfaceVariant
            font.pixelSize: Theme.bodyMediumSize
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        Label {
            objectName: parent.amountObjectName
            text: parent.amount
            textFormat: Text.PlainText
            color: Theme.textOnSurface
            font.pixelSize: 24
            font.weight: Font.Bold
            elide: Text.ElideRight
            Layout.fillWidth: true
        }
    }

    component InviteCodeCard: Card {
        objectName: "inviteCodeCard"
        ColumnLayout {
            width: parent.width
            spacing: 12

            RowLayout {
                spacing: 8
                Layout.fillWidth: true
                Label {
                    text: Texts.t("inviteCode.inviteCodeListTitle")
                    color: Theme.textOnSurface
                    font.pixelSize: Theme.bodyLargeSize
                    font.weight: Theme.titleWeight
                    elide: Text.ElideRight
                    Layout.fillWidth: true
                }
                Button {
                    objectName: "generateButton"
                    text: Texts.t("inviteCode.generateInviteCode")
                    icon.width: 0
                    Material.background: Theme.primary
                    Material.foreground: Theme.textOnPrimary
                    onClicked: vm.generate()
                }
            }

            BusyIndicator {
                objectName: "codesLoading"
                visible: vm.codesState === "loading"
                running: visible
                Layout.alignment: Qt.AlignHCenter
            }

            Label {
                objectName: "codesError"
                visible: vm.codesState === "error"
                text: Texts.t("inviteCode.inviteCodeGenerateError") + ": " + vm.codesError
                textFormat: Text.PlainText
                color: Theme.error
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }

            ColumnLayout {
                objectName: "codesEmpty"
                visible: vm.codesState === "empty"
                spacing: 8
                Layout.fillWidth: true
                Layout.topMargin: 8
                Layout.bottomMargin: 8
                BrandIcon {
                    name: "inbox"
                    size: 40
                    iconColor: Theme.textOnSurfaceVariant
                    Layout.alignment: Qt.AlignHCenter
                }
                Label {
                    text: Texts.t("inviteCode.noInviteCodes")
                    color: Theme.textOnSurface
                    font.weight: Theme.labelWeight
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
                Label {
                    text: Texts.t("inviteCode.generateInviteCodeHint")
                    color: Theme.textOnSurfaceVariant
                    font.pixelSize: Theme.bodySmallSize
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
            }

            ColumnLayout {
                objectName: "codeRows"
                visible: vm.codesState === "ready"
                spacing: 8
                Layout.fillWidth: true
                Repeater {
                    model: vm.codes
                    CodeRow {}
                }
            }
        }
    }

    component CodeRow: Rectangle {
        id: codeRow
        required property string modelData
        implicitHeight: 48
        radius: 12
        color: Theme.surfaceContainerHigh
        Layout.fillWidth: true
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 14
            anchors.rightMargin: 4
            spacing: 0
            Label {
                objectName: "inviteCodeText"
                text: codeRow.modelData
                textFormat: Text.PlainText
                color: Theme.textOnSurface
                font.family: "monospace"
                font.pixelSize: Theme.bodyLargeSize
                font.weight: Theme.labelWeight
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
            ToolButton {
                objectName: "copyCodeButton"
                ToolTip.text: "复制邀请码"
                ToolTip.visible: hovered
                contentItem: BrandIcon {
                    name: "copy"
                    size: 20
                    iconColor: Theme.primary
                }
                onClicked: vm.copyCode(codeRow.modelData)
            }
            ToolButton {
                objectName: "copyLinkButton"
                ToolTip.text: "复制完整链接"
                ToolTip.visible: hovered
                contentItem: BrandIcon {
                    name: "link"
                    size: 20
                    iconColor: Theme.primary
                }
                onClicked: vm.copyLink(codeRow.modelData)
            }
        }
    }
}
