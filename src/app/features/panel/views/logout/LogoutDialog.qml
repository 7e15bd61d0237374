import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Zindle

// Asks before signing the app out of the panel; LogoutDialogModel does the logout.
ThemedDialog {
    id: dialog
    objectName: "logoutDialog"

    modal: true
    width: 300
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? (parent.height - height) / 2 : 0
    closePolicy: vm.busy ? Popup.NoAutoClose : Popup.CloseOnEscape | Popup.CloseOnPressOutside

    LogoutDialogModel {
        id: vm
        onCloseRequested: dialog.close()
    }

    contentItem: ColumnLayout {
        spacing: 16
        RowLayout {
            spacing: 12
            Label {
                text: "⚠"
                font.pixelSize: 24
                color: Theme.error
            }
            Label {
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: Texts.t("logout.confirmationMessage")
            }
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            Button {
                objectName: "logoutCancelButton"
                flat: true
                enabled: !vm.busy
                text: Texts.t("logout.cancelButton")
                onClicked: dialog.close()
            }
            Button {
                objectName: "logoutConfirmButton"
                enabled: !vm.busy
                highlighted: true
                Material.accent: Theme.error
                Material.foreground: Theme.textOnError
                text: Texts.t("logout.confirmButton")
                onClicked: vm.logout()
            }
        }
    }
}
