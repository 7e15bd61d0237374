pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Zindle

// "Order Management": the user's orders as cards, pull to refresh, a details sheet per order, and Cancel and
// Pay for an unpaid one. Rules live in OrderPageModel.
Page {
    id: page

    implicitWidth: 368
    implicitHeight: 568
    background: Rectangle { color: Theme.background }

    OrderPageModel {
        id: vm
    }

    readonly property bool showsList: !vm.loading && vm.loadError.length === 0 && vm.orders.length > 0

    // The details sheet of the card at index, over the page.
    function showOrderDetails(index, card) {
        const sheet = detailsSheet.createObject(page, {order: vm.orders[index], index: index, card: card}) as OrderDetailsSheet
        sheet.open()
        return sheet
    }

    function chipColour(tone: string): color {
        return tone === "unpaid" ? Theme.error : tone === "paid" ? Theme.tertiary : Theme.textOnSurfaceVariant
    }

    Component {
        id: detailsSheet
        OrderDetailsSheet {
            onCancelRequested: (index, card) => vm.cancelOrder(index, card)
            onPayRequested: (index, card) => vm.payOrder(index, card)
            onCopyRequested: (value, message, row) => vm.copy(value, message, row)
        }
    }

    header: BrandPageHeader { title: Texts.t("order.title") }

    ListView {
        id: list
        objectName: "orderList"
        anchors.fill: parent
        clip: true
        spacing: 12
        topMargin: 8
        bottomMargin: 16
        flickableDirection: Flickable.VerticalFlick
        boundsBehavior: Flickable.DragAndOvershootBounds
        model: page.showsList ? vm.orders : []

        delegate: OrderCard {}

        BusyIndicator {
            objectName: "orderListLoading"
            anchors.centerIn: parent
            running: vm.loading
            visible: running
        }

        ColumnLayout {
            objectName: "orderListMessage"
            visible: !vm.loading && !page.showsList
            anchors.centerIn: parent
            width: Math.min(parent.width - 48, 420)
            spacing: 10

            BrandIconBadge {
                large: true
                icon: vm.loadError.length > 0 ? "errorCircle" : "orders"
                Layout.alignment: Qt.AlignHCenter
            }
            Label {
                objectName: "orderListMessageTitle"
                text: vm.loadError.length > 0 ? Texts.t("ticket.loadFailed") : Texts.t("order.noOrders")
                textFormat: Text.PlainText
                color: Theme.textOnSurface
                font.pixelSize: Theme.bodyLargeSize
                font.weight: Theme.titleWeight
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                Layout.fillWidth: true
                Layout.topMargin: 6
            }
            Label {
                objectName: "orderListMessageLine"
                text: vm.loadError.length > 0 ? vm.loadError : Texts.t("order.noOrdersDescription")
                textFormat: Text.PlainText
                color: Theme.textOnSurfaceVariant
                font.pixelSize: Theme.bodyMediumSize
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                maximumLineCount: 6
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
            Button {
                id: retry
                objectName: "orderListRetry"
                visible: vm.loadError.length > 0
                // The name for assistive technology; contentItem draws the label.
                text: Texts.t("purchase.retry")
                Material.background: Theme.primary
                Material.foreground: Theme.textOnPrimary
                onClicked: vm.refresh()
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 6
                contentItem: RowLayout {
                    spacing: 8
                    BrandIcon {
                        name: "refresh"
                        size: 18
                        iconColor: Theme.textOnPrimary
                    }
                    Label {
                        text: retry.text
                        color: Theme.textOnPrimary
                        font.weight: Theme.labelWeight
                    }
                }
            }
        }
    }

    PullToRefresh {
        flickable: list
        refreshing: false
        onRefresh: vm.refresh()
    }

    // One order: badge, plan and period, chevron; amount and status; time and trade number; the actions of
    // an unpaid order.
    component OrderCard: ItemDelegate {
        id: card

        required property var modelData
        required property int index

        objectName: "orderCard" + index
        width: Math.min(ListView.view.width - 32, 640)
        x: (ListView.view.width - width) / 2
        padding: 16
        onClicked: page.showOrderDetails(index, card)

        background: Rectangle {
            radius: Theme.cardRadius
            color: card.hovered ? Qt.tint(Theme.card, Theme.highlight) : Theme.card
            border.color: Theme.outlineVariant
        }

        contentItem: ColumnLayout {
            spacing: 10
            RowLayout {
                spacing: 12
                Layout.fillWidth: true
                BrandIconBadge {
                    icon: "orders"
                    Layout.alignment: Qt.AlignTop
                }
                ColumnLayout {
                    spacing: 2
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignVCenter
                    Label {
                        objectName: "orderTitle"
                        text: card.modelData.title
                        textFormat: Text.PlainText
                        color: Theme.textOnSurface
                        font.pixelSize: Theme.bodyLargeSize
                        font.bold: true
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                        Layout.fillWidth: true
                    }
                    Label {
                        objectName: "orderSubtitle"
                        visible: text.length > 0
                        text: card.modelData.subtitle
                        textFormat: Text.PlainText
                        color: Theme.textOnSurfaceVariant
                        font.pixelSize: Theme.bodySmallSize
                        elide: Text.ElideRight
                        Layout.fillWidth: true
                    }
                }
                BrandIcon {
                    name: "chevron"
                    size: 22
                    iconColor: Theme.textOnSurfaceVariant
                }
            }
            RowLayout {
                spacing: 10
                Layout.fillWidth: true
                Label {
                    objectName: "orderAmount"
                    text: card.modelData.amount
                    textFormat: Text.PlainText
                    color: Theme.textOnSurface
                    font.pixelSize: Theme.titleLargeSize
                    font.weight: Theme.titleWeight
                    elide: Text.ElideRight
                    // Shrinks (elided) before the chip does.
                    Layout.fillWidth: true
                    Layout.maximumWidth: implicitWidth
                }
                OrderStatusChip {
                    objectName: "orderStatus"
                    text: card.modelData.statusText
                    tint: page.chipColour(card.modelData.statusTone)
                }
                Item { Layout.fillWidth: true }
            }
            Rectangle {
                implicitHeight: 1
                color: Theme.outlineVariant
                Layout.fillWidth: true
            }
            ColumnLayout {
                spacing: 4
                Layout.fillWidth: true
                Label {
                    objectName: "orderTime"
                    text: card.modelData.timeText
                    textFormat: Text.PlainText
                    color: Theme.textOnSurfaceVariant
                    font.pixelSize: Theme.bodySmallSize
                    Layout.fillWidth: true
                }
                Label {
                    objectName: "orderNumber"
                    text: Texts.t("order.orderDetails.orderNumber") + " · " + card.modelData.tradeNoText
                    textFormat: Text.PlainText
                    color: Theme.textOnSurfaceVariant
                    font.pixelSize: Theme.bodySmallSize
                    maximumLineCount: 1
                    elide: Text.ElideRight
                    Layout.fillWidth: true
                }
            }
            OrderActions {
                visible: card.modelData.unpaid
                canPay: card.modelData.canPay
                onCancel: vm.cancelOrder(card.index, card)
                onPay: vm.payOrder(card.index, card)
                Layout.fillWidth: true
                Layout.topMargin: 2
            }
        }
    }
}
