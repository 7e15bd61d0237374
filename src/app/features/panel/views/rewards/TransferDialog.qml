import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Zindle

// Moves commission to the balance. The opener gives the commission to show and sends the amount on
// confirmed(amount); it closes the dialog once the transfer is done. Each opening starts empty.
Dialog {
    id: dialog
    objectName: "transferDialog"

    property string commission
    property bool busy: false
    signal confirmed(string amount)

    modal: true
    Material.theme: Theme.dark ? Material.Dark : Material.Light
    Material.background: Theme.surface
    Material.foreground: Theme.textOnSurface
    width: Math.min(400, parent ? parent.width - 32 : 400)
    height: Math.min(implicitHeight, parent ? parent.height - 32 : implicitHeight)
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? (parent.height - height) / 2 : 0
    padding: 24
    topPadding: 8
    closePolicy: busy ? Popup.NoAutoClose : Popup.CloseOnEscape | Popup.CloseOnPressOutside

    onAboutToShow: amountField.text = ""

    header: RowLayout {
        spacing: 8
        Label {
            objectName: "transferTitle"
            Layout.topMargin: 20
            Layout.leftMargin: 24
            Layout.fillWidth: true
            text: Texts.t("transferDialog.transferTitle")
            font.pixelSize: Theme.dialogTitleSize
            font.weight: Font.Bold
            wrapMode: Text.Wrap
        }
        ToolButton {
            objectName: "transferClose"
            Layout.topMargin: 12
            Layout.rightMargin: 8
            Layout.alignment: Qt.AlignTop
            enabled: !dialog.busy
            contentItem: BrandIcon {
                name: "close"
                size: 20
                iconColor: Theme.textOnSurfaceVariant
            }
            onClicked: dialog.close()
        }
    }

    ColumnLayout {
            anchors.left: parent.left
            anchors.right: parent.right
            spacing: 12

            Label {
                text: Texts.t("transferDialog.transferHint")
                color: Theme.textOnSurfaceVariant
                font.pixelSize: Theme.bodyMediumSize
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
            Rectangle {
                implicitHeight: balanceLine.implicitHeight + 20
                radius: 12
                color: Theme.surfaceContainerHigh
                Layout.fillWidth: true
                Label {
                    id: balanceLine
                    objectName: "transferCurrentBalance"
                    anchors.fill: parent
                    anchors.margins: 10
                    anchors.leftMargin: 14
                    text: Texts.t("transferDialog.currentBalance") + ": " + dialog.commission
                    textFormat: Text.PlainText
                    color: Theme.textOnSurface
                    font.pixelSize: Theme.bodyMediumSize
                    font.weight: Theme.labelWeight
                    verticalAlignment: Text.AlignVCenter
                    elide: Text.ElideRight
                }
            }
            Label {
                text: Texts.t("transferDialog.transferAmount")
                color: Theme.textOnSurface
                font.pixelSize: Theme.bodyMediumSize
                font.weight: Theme.labelWeight
                Layout.topMargin: 4
            }
            TextField {
                id: amountField
                objectName: "transferAmount"
                enabled: !dialog.busy
                inputMethodHints: Qt.ImhDigitsOnly
                placeholderText: "0"
                selectByMouse: true
                Layout.fillWidth: true
                onAccepted: dialog.confirmed(text)
            }
    }

    footer: DialogButtonRow {
        busy: dialog.busy
        onCancelled: dialog.close()
        onConfirmed: dialog.confirmed(amountField.text)
    }
}
