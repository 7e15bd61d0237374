import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Zindle

// A payment flow's question over the whole window: Cancel or Continue Waiting. Only the flow closes it.
ThemedDialog {
    id: dialog
    objectName: "paymentFlowDialog"

    required property PaymentFlowDialogModel flow

    modal: true
    closePolicy: Popup.NoAutoClose
    padding: 24
    width: parent ? Math.min(400, parent.width - 32) : 400
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? Math.round((parent.height - height) / 2) : 0

    contentItem: ColumnLayout {
        spacing: 16

        RowLayout {
            spacing: 12
            Layout.fillWidth: true
            Text {
                text: dialog.flow.glyph
                color: Theme.primary
                font.family: BrandIcons.fontFamily
                font.pixelSize: 28
                Accessible.ignored: true
            }
            Label {
                objectName: "paymentFlowDialogTitle"
                text: dialog.flow.title
                color: Theme.textOnSurface
                font.pixelSize: Theme.dialogTitleSize
                font.weight: Theme.titleWeight
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
        }
        Label {
            objectName: "paymentFlowDialogMessage"
            text: dialog.flow.message
            color: Theme.textOnSurfaceVariant
            font.pixelSize: Theme.bodyMediumSize
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        Flow {
            spacing: 8
            layoutDirection: Qt.RightToLeft
            Layout.fillWidth: true
            Button {
                objectName: "continueWaitingButton"
                highlighted: true
                Material.accent: Theme.primary
                Material.foreground: Theme.textOnPrimary
                text: Texts.t("payments.errors.continueWaiting")
                onClicked: dialog.flow.keepWaiting()
            }
            Button {
                objectName: "cancelPaymentButton"
                flat: true
                text: Texts.t("payments.errors.cancelPayment")
                onClicked: dialog.flow.cancel()
            }
        }
    }
}
