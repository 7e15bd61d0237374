import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Zindle

// Cancel and Confirm at the end of a dialog's bottom row; while busy both are off and Confirm spins.
Item {
    id: row

    property bool busy: false
    signal cancelled()
    signal confirmed()

    implicitHeight: buttons.implicitHeight + 32
    implicitWidth: buttons.implicitWidth + 48

    RowLayout {
        id: buttons
        anchors.right: parent.right
        anchors.rightMargin: 24
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 16
        spacing: 8
        Button {
            objectName: "dialogCancel"
            flat: true
            enabled: !row.busy
            text: Texts.t("ensure.cancel")
            onClicked: row.cancelled()
        }
        Button {
            objectName: "dialogConfirm"
            enabled: !row.busy
            highlighted: true
            Material.accent: Theme.primary
            Material.foreground: Theme.textOnPrimary
            Layout.minimumWidth: 96
            text: row.busy ? "" : Texts.t("ensure.confirm")
            onClicked: row.confirmed()
            BusyIndicator {
                anchors.centerIn: parent
                Material.accent: Theme.textOnPrimary
                width: 24
                height: 24
                visible: row.busy
                running: visible
            }
        }
    }
}
