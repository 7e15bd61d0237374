import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Zindle

// Cancel (outlined) and Pay (filled) of an unpaid order, sharing the width equally. Pay stays disabled when
// the order lacks what the payment sheet needs.
RowLayout {
    id: actions

    property bool canPay: true
    signal cancel()
    signal pay()

    spacing: 12

    Button {
        id: cancelButton
        objectName: "cancelOrderButton"
        flat: true
        text: Texts.t("order.actions.cancel")
        onClicked: actions.cancel()
        Layout.fillWidth: true
        Layout.preferredWidth: 1
        background: Rectangle {
            implicitHeight: 40
            radius: Theme.buttonRadius
            color: cancelButton.hovered ? Theme.highlight : "transparent"
            border.color: Theme.outline
        }
        contentItem: Label {
            text: cancelButton.text
            color: Theme.primary
            font.weight: Theme.labelWeight
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }
    }
    Button {
        id: payButton
        objectName: "payOrderButton"
        enabled: actions.canPay
        text: Texts.t("order.actions.pay")
        onClicked: actions.pay()
        Layout.fillWidth: true
        Layout.preferredWidth: 1
        background: Rectangle {
            implicitHeight: 40
            radius: Theme.buttonRadius
            color: payButton.enabled ? (payButton.hovered ? Qt.darker(Theme.primary, 1.08) : Theme.primary)
                                     : Qt.rgba(Theme.textOnSurface.r, Theme.textOnSurface.g,
                                               Theme.textOnSurface.b, 0.12)
        }
        contentItem: Label {
            text: payButton.text
            color: payButton.enabled ? Theme.textOnPrimary
                                     : Qt.rgba(Theme.textOnSurface.r, Theme.textOnSurface.g,
                                               Theme.textOnSurface.b, 0.38)
            font.weight: Theme.labelWeight
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }
    }
}
