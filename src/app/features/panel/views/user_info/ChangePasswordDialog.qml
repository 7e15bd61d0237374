import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Zindle

// Changes the account password, then signs out. The opener sets token to the stored authorization value it
// read just before opening:  ChangePasswordDialog { token: storedToken }  and calls open().
Dialog {
    id: dialog
    objectName: "changePasswordDialog"

    property alias token: vm.token

    modal: true
    // Popups take their colours from the theme, not from the item they are opened over.
    Material.theme: Theme.dark ? Material.Dark : Material.Light
    Material.background: Theme.surface
    Material.foreground: Theme.textOnSurface
    width: Math.min(420, parent ? parent.width - 32 : 420)
    height: Math.min(implicitHeight, parent ? parent.height - 32 : implicitHeight)
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? (parent.height - height) / 2 : 0
    padding: 24
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    ChangePasswordDialogModel {
        id: vm
        onCloseRequested: dialog.close()
    }

    header: RowLayout {
        spacing: 12
        Item { implicitWidth: 12 }
        BrandIcon {
            Layout.topMargin: 24
            name: "lock"
            size: 24
            iconColor: Theme.primary
        }
        Label {
            Layout.topMargin: 24
            Layout.fillWidth: true
            text: Texts.t("userInfo.changePassword")
            font.pixelSize: Theme.dialogTitleSize
            font.weight: Font.Bold
            elide: Text.ElideRight
        }
        Item { implicitWidth: 12 }
    }

    // Scrolls when the window is too short for the three fields.
    contentItem: ScrollView {
        contentWidth: availableWidth
        clip: true

        ColumnLayout {
            width: parent.width
            spacing: 12

            PanelFormField {
                objectName: "oldPassword"
                Layout.fillWidth: true
                lockIcon: true
                password: true
                enabled: !vm.loading
                label: Texts.t("userInfo.oldPassword")
                hidden: vm.hideOld
                text: vm.oldPassword
                errorText: vm.oldError
                onEdited: text => vm.oldPassword = text
                onToggleHidden: vm.toggleHideOld()
            }
            PanelFormField {
                objectName: "newPassword"
                Layout.fillWidth: true
                lockIcon: true
                password: true
                enabled: !vm.loading
                label: Texts.t("userInfo.newPassword")
                hidden: vm.hideNew
                text: vm.newPassword
                errorText: vm.newError
                onEdited: text => vm.newPassword = text
                onToggleHidden: vm.toggleHideNew()
            }
            PanelFormField {
                objectName: "confirmPassword"
                Layout.fillWidth: true
                lockIcon: true
                password: true
                enabled: !vm.loading
                label: Texts.t("userInfo.confirmPassword")
                hidden: vm.hideConfirm
                text: vm.confirmPassword
                errorText: vm.confirmError
                onEdited: text => vm.confirmPassword = text
                onToggleHidden: vm.toggleHideConfirm()
                onAccepted: vm.confirm()
            }
        }
    }

    footer: DialogButtonRow {
        busy: vm.loading
        onCancelled: dialog.close()
        onConfirmed: vm.confirm()
    }
}
