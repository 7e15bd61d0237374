import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Zindle

// Asks before signing the app out of the panel; LogoutDialogModel does the logout.
Dialog {
    id: dialog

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
                color: Material.color(Material.Red)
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
                flat: true
                enabled: !vm.busy
                text: Texts.t("logout.cancelButton")
                onClicked: dialog.close()
            }
            Button {
                enabled: !vm.busy
                highlighted: true
                Material.accent: Material.Red
                text: Texts.t("logout.confirmButton")
                onClicked: vm.logout()
            }
        }
    }
}
