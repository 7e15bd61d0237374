pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Zindle

// The payment-methods sheet: one card per method, Pay once one is chosen. With no method, "No Payments".
PaymentSheetPopup {
    id: popup
    objectName: "paymentMethodsDialog"

    required property PaymentMethodsViewModel viewModel

    implicitHeight: sheet.implicitHeight + 1

    Connections {
        target: popup.viewModel
        function onCloseRequested() { popup.close() }
    }

    contentChildren: [
        BrandSheet {
            id: sheet
            anchors.fill: parent
            anchors.topMargin: 1
            anchors.leftMargin: 1
            anchors.rightMargin: 1
            maxWidth: 640
            showDragHandle: true
            windowHeight: popup.parent ? popup.parent.height : 0
            title: popup.viewModel.empty ? Texts.t("purchase.selectPaymentMethod") : Texts.t("payments.dialog.title")
            subtitle: popup.viewModel.empty ? "" : Texts.t("payments.dialog.subtitle")
            onCloseRequested: popup.close()

            bodyItem: ColumnLayout {
                spacing: 10

                Label {
                    objectName: "noPayments"
                    visible: popup.viewModel.empty
                    text: Texts.t("payments.noPayments")
                    color: Theme.textOnSurfaceVariant
                    font.pixelSize: Theme.bodyLargeSize
                    horizontalAlignment: Text.AlignHCenter
                    Layout.fillWidth: true
                    Layout.topMargin: 24
                    Layout.bottomMargin: 24
                }

                Repeater {
                    model: popup.viewModel.methods
                    delegate: MethodCard {}
                }
            }

            actionsItem: Button {
                objectName: "payButton"
                visible: !popup.viewModel.empty
                enabled: popup.viewModel.hasSelection
                highlighted: true
                Material.accent: Theme.primary
                Material.foreground: Theme.textOnPrimary
                text: Texts.t("order.actions.pay")
                onClicked: popup.viewModel.pay()
            }
        }
    ]

    component MethodCard: Rectangle {
        id: card

        required property int index
        required property string name
        required property string iconKind
        required property string asset
        required property color tileColor
        required property string glyph
        required property int glyphSize
        readonly property bool selected: index === popup.viewModel.selectedIndex

        objectName: "paymentMethodCard"
        Layout.fillWidth: true
        implicitHeight: row.implicitHeight + 20
        radius: Theme.cardRadius
        color: selected ? Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.08)
                        : Theme.surfaceContainerLow
        border.width: selected ? 2 : 1
        border.color: selected ? Theme.primary : Theme.outlineVariant

        TapHandler {
            onTapped: popup.viewModel.selectPaymentMethod(card.index)
        }
        HoverHandler {
            cursorShape: Qt.PointingHandCursor
        }

        RowLayout {
            id: row
            anchors.fill: parent
            anchors.leftMargin: 4
            anchors.rightMargin: 16
            spacing: 8

            RadioButton {
                checked: card.selected
                onClicked: popup.viewModel.selectPaymentMethod(card.index)
            }
            PaymentIcon {
                iconKind: card.iconKind
                asset: card.asset
                tileColor: card.tileColor
                glyph: card.glyph
                glyphSize: card.glyphSize
            }
            Label {
                objectName: "paymentMethodName"
                text: card.name
                textFormat: Text.PlainText
                color: card.selected ? Theme.primary : Theme.textOnSurface
                font.pixelSize: Theme.bodyLargeSize
                font.weight: card.selected ? Font.Medium : Font.Normal
                elide: Text.ElideRight
                Layout.fillWidth: true
                Layout.leftMargin: 4
            }
        }
    }
}
