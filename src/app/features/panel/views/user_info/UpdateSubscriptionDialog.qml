import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Zindle

// Asks before re-importing the account's subscription as the active profile; the import reports its own
// outcome. Open it with open(); it needs nothing from its opener.
Dialog {
    id: dialog
    objectName: "updateSubscriptionDialog"

    modal: true
    // Popups take their colours from the theme, not from the item they are opened over.
    Material.theme: Theme.dark ? Material.Dark : Material.Light
    Material.background: Theme.surface
    Material.foreground: Theme.textOnSurface
    width: Math.min(340, parent ? parent.width - 32 : 340)
    height: Math.min(implicitHeight, parent ? parent.height - 32 : implicitHeight)
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? (parent.height - height) / 2 : 0
    padding: 24
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    UpdateSubscriptionDialogModel {
        id: vm
        onCloseRequested: dialog.close()
    }

    header: RowLayout {
        spacing: 12
        Item { implicitWidth: 12 }
        BrandIcon {
            Layout.topMargin: 24
            name: "sync"
            size: 24
            iconColor: Theme.primary
        }
        Label {
            Layout.topMargin: 24
            Layout.fillWidth: true
            text: Texts.t("userInfo.updateSubscription")
            font.pixelSize: Theme.dialogTitleSize
            font.weight: Font.Bold
            wrapMode: Text.Wrap
        }
        Item { implicitWidth: 12 }
    }

    contentItem: ScrollView {
        contentWidth: availableWidth
        clip: true

        Frame {
            width: parent.width
            padding: 16
            background: Rectangle {
                radius: 12
                color: "transparent"
                border.color: Theme.outline
                border.width: 1
            }

            ColumnLayout {
                anchors.left: parent.left
                anchors.right: parent.right
                spacing: 8
                RowLayout {
                    spacing: 8
                    BrandIcon {
                        name: "info"
                        size: 20
                        iconColor: Theme.primary
                    }
                    Label {
                        Layout.fillWidth: true
                        text: Texts.t("userInfo.updateSubscriptionSubtitle")
                        font.weight: Font.DemiBold
                        wrapMode: Text.Wrap
                    }
                }
                Label {
                    Layout.fillWidth: true
                    text: Texts.t("userInfo.updateSubscriptionDescription")
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    lineHeight: 1.2
                    color: Theme.textOnSurfaceVariant
                    font.pixelSize: Theme.bodyMediumSize
                }
            }
        }
    }

    footer: DialogButtonRow {
        busy: vm.loading
        onCancelled: dialog.close()
        onConfirmed: vm.confirm()
    }
}
