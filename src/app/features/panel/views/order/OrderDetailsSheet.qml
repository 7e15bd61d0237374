pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Zindle

// One order's details over the page: the summary, the order number (copyable), time and payment cycle, and
// Cancel and Pay for an unpaid order. The actions close the sheet first and run on the order's card.
TicketSheetPopup {
    id: popup
    objectName: "orderDetailsSheet"

    // A card of OrderPageModel.orders.
    property var order: ({})
    property int index: -1
    property Item card: null
    signal cancelRequested(int index, Item card)
    signal payRequested(int index, Item card)
    signal copyRequested(string value, string message, Item row)

    function chipColour(tone: string): color {
        return tone === "unpaid" ? Theme.error : tone === "paid" ? Theme.tertiary : Theme.textOnSurfaceVariant
    }

    implicitHeight: sheet.implicitHeight + 1

    contentChildren: [
        BrandSheet {
            id: sheet
            anchors.fill: parent
            anchors.topMargin: 1
            anchors.leftMargin: 1
            anchors.rightMargin: 1
            title: Texts.t("order.title")
            showDragHandle: true
            maxWidth: 640
            windowHeight: popup.parent ? popup.parent.height : 0
            onCloseRequested: popup.close()

            bodyItem: ColumnLayout {
                spacing: 0

                Rectangle {
                    objectName: "orderSummary"
                    radius: 12
                    color: Theme.surfaceContainer
                    border.color: Theme.outlineVariant
                    implicitHeight: summary.implicitHeight + 32
                    Layout.fillWidth: true
                    Layout.bottomMargin: 8

                    ColumnLayout {
                        id: summary
                        anchors.fill: parent
                        anchors.margins: 16
                        spacing: 6
                        Label {
                            objectName: "summaryTitle"
                            text: popup.order.title ?? ""
                            textFormat: Text.PlainText
                            color: Theme.textOnSurface
                            font.pixelSize: Theme.bodyLargeSize
                            font.bold: true
                            wrapMode: Text.Wrap
                            Layout.fillWidth: true
                        }
                        Label {
                            text: Texts.t("order.orderDetails.amount")
                            color: Theme.textOnSurfaceVariant
                            font.pixelSize: Theme.bodySmallSize
                            Layout.fillWidth: true
                            Layout.topMargin: 4
                        }
                        Flow {
                            spacing: 10
                            Layout.fillWidth: true
                            Label {
                                objectName: "summaryAmount"
                                text: popup.order.amount ?? ""
                                textFormat: Text.PlainText
                                color: Theme.textOnSurface
                                font.pixelSize: Theme.titleLargeSize
                                font.weight: Theme.titleWeight
                            }
                            OrderStatusChip {
                                y: 4
                                text: popup.order.statusText ?? ""
                                tint: popup.chipColour(popup.order.statusTone ?? "")
                            }
                        }
                    }
                }

                Repeater {
                    model: popup.order.details ?? []
                    delegate: DetailRow {}
                }
            }

            actionsItem: OrderActions {
                visible: popup.order.unpaid ?? false
                canPay: popup.order.canPay ?? false
                onCancel: {
                    const card = popup.card
                    popup.close()
                    popup.cancelRequested(popup.index, card)
                }
                onPay: {
                    const card = popup.card
                    popup.close()
                    popup.payRequested(popup.index, card)
                }
            }
        }
    ]

    // A label over its selectable value; a copy button at the end when the row is copyable.
    component DetailRow: ColumnLayout {
        id: row

        required property var modelData
        required property int index

        objectName: "detailRow" + index
        spacing: 0
        Layout.fillWidth: true

        Rectangle {
            visible: row.index > 0
            implicitHeight: 1
            color: Theme.outlineVariant
            Layout.fillWidth: true
        }
        RowLayout {
            spacing: 8
            Layout.fillWidth: true
            Layout.topMargin: 10
            Layout.bottomMargin: 10
            ColumnLayout {
                spacing: 4
                Layout.fillWidth: true
                Label {
                    text: row.modelData.label
                    color: Theme.textOnSurfaceVariant
                    font.pixelSize: Theme.bodySmallSize
                    Layout.fillWidth: true
                }
                TextEdit {
                    objectName: "detailValue"
                    text: row.modelData.value
                    textFormat: TextEdit.PlainText
                    readOnly: true
                    selectByMouse: true
                    color: Theme.textOnSurface
                    selectionColor: Theme.primary
                    selectedTextColor: Theme.textOnPrimary
                    font.pixelSize: Theme.bodyMediumSize
                    wrapMode: TextEdit.Wrap
                    Layout.fillWidth: true
                }
            }
            ToolButton {
                objectName: "copyButton"
                visible: row.modelData.copyable
                ToolTip.text: row.modelData.copyTooltip
                ToolTip.visible: hovered
                onClicked: popup.copyRequested(row.modelData.value, row.modelData.copiedMessage, row)
                contentItem: BrandIcon {
                    name: "copy"
                    size: 20
                    iconColor: Theme.primary
                }
            }
        }
    }
}
