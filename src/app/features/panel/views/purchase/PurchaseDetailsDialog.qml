pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Zindle

// The purchase sheet of one plan: period rows, a coupon and Subscribe. Body and actions sit side by side on
// a wide, low window and are stacked otherwise (the body then scrolls above the actions). Rules live in
// PurchaseDetailsViewModel; the sheet removes itself once closed.
Popup {
    id: dialog
    objectName: "purchaseDetailsDialog"

    // The plan as PurchasePageModel handed it.
    property var plan
    signal orderReady()

    readonly property real windowWidth: parent ? parent.width : 0
    readonly property real windowHeight: parent ? parent.height : 0
    readonly property bool sideBySide: vm.sideBySideFor(windowWidth, windowHeight)

    PurchaseDetailsViewModel {
        id: vm
        plan: dialog.plan
        onOrderReady: dialog.orderReady()
        onSheetCloseRequested: dialog.close()
    }

    CurrencyFormat {
        id: prices
    }

    modal: true
    focus: true
    padding: 0
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    width: Math.min(sideBySide ? 840 : 640, windowWidth)
    height: Math.min(sheet.implicitHeight + 1, windowHeight)
    x: Math.round((windowWidth - width) / 2)
    y: windowHeight - height

    Material.theme: Theme.dark ? Material.Dark : Material.Light
    Material.primary: Theme.primary
    Material.accent: Theme.primary
    Material.background: Theme.surface
    Material.foreground: Theme.textOnSurface

    // A hairline around the sheet: in the dark theme the sheet's surface is the page's own colour.
    background: Rectangle {
        color: Theme.outlineVariant
        radius: Theme.sheetRadius
    }
    Overlay.modal: Rectangle { color: Theme.barrier }

    enter: Transition {
        NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 150 }
    }

    onOpened: vm.selectDefault()
    onClosed: destroy()

    contentChildren: [
        BrandSheet {
            id: sheet
            anchors.fill: parent
            anchors.topMargin: 1
            anchors.leftMargin: 1
            anchors.rightMargin: 1
            title: Texts.t("purchase.subscriptionDuration")
            subtitle: vm.planName
            showDragHandle: true
            sideBySide: dialog.sideBySide
            maxWidth: dialog.sideBySide ? 840 : 640
            maxHeight: 600
            maxHeightFactor: dialog.sideBySide ? 0.94 : 0.72
            windowHeight: dialog.windowHeight
            onCloseRequested: dialog.close()

            bodyItem: ColumnLayout {
                spacing: 8

                Label {
                    objectName: "noPrices"
                    visible: vm.rows.length === 0
                    text: Texts.t("purchase.noPlans")
                    color: Theme.textOnSurfaceVariant
                    font.pixelSize: Theme.bodyMediumSize
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
                Repeater {
                    model: vm.rows
                    delegate: PeriodRow {}
                }
                CouponSection {
                    visible: !dialog.sideBySide
                    Layout.fillWidth: true
                    Layout.topMargin: 12
                }
            }

            actionsItem: ColumnLayout {
                spacing: 12

                CouponSection {
                    visible: dialog.sideBySide
                    Layout.fillWidth: true
                }
                Rectangle {
                    visible: dialog.sideBySide
                    implicitHeight: 1
                    color: Theme.outlineVariant
                    Layout.fillWidth: true
                }
                RowLayout {
                    spacing: 12
                    Layout.fillWidth: true
                    Label {
                        text: Texts.t("purchase.total")
                        color: Theme.textOnSurfaceVariant
                        font.pixelSize: Theme.bodyMediumSize
                        Layout.fillWidth: true
                    }
                    Label {
                        objectName: "amountToPay"
                        text: vm.amountToPay === null || vm.amountToPay === undefined ? Texts.t("purchase.noData")
                                                                                     : prices.format(vm.amountToPay)
                        textFormat: Text.PlainText
                        color: Theme.primary
                        font.pixelSize: Theme.titleLargeSize
                        font.weight: Theme.titleWeight
                        fontSizeMode: Text.HorizontalFit
                        minimumPixelSize: 12
                        horizontalAlignment: Text.AlignRight
                        Layout.maximumWidth: sheet.width * 0.5
                    }
                }
                Button {
                    objectName: "subscribeButton"
                    enabled: vm.canSubscribe
                    text: vm.submitting ? "" : Texts.t("purchase.subscribe")
                    Material.background: Theme.primary
                    Material.foreground: Theme.textOnPrimary
                    Layout.fillWidth: true
                    onClicked: vm.subscribe(sheet)
                    BusyIndicator {
                        anchors.centerIn: parent
                        width: 24
                        height: 24
                        running: vm.submitting
                        visible: running
                    }
                }
            }
        }
    ]

    // One period: label and full price, the selected one in the primary colour with a filled radio mark.
    component PeriodRow: AbstractButton {
        id: row

        required property var modelData
        required property int index

        objectName: "periodRow_" + modelData.key
        checkable: false
        checked: modelData.selected
        Accessible.role: Accessible.RadioButton
        Accessible.name: modelData.label
        padding: 12
        leftPadding: 14
        rightPadding: 16
        Layout.fillWidth: true
        onClicked: vm.selectPeriod(modelData.key)

        background: Rectangle {
            radius: 12
            color: row.modelData.selected ? Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.10)
                                          : row.hovered ? Theme.highlight : "transparent"
            border.color: row.modelData.selected ? Theme.primary : Theme.outlineVariant
            border.width: row.modelData.selected ? 1.5 : 1
        }
        contentItem: RowLayout {
            spacing: 12
            BrandIcon {
                name: row.modelData.selected ? "radioSelected" : "radio"
                size: 20
                iconColor: row.modelData.selected ? Theme.primary : Theme.textOnSurfaceVariant
            }
            Label {
                text: row.modelData.label
                color: row.modelData.selected ? Theme.primary : Theme.textOnSurface
                font.pixelSize: Theme.bodyLargeSize
                font.weight: row.modelData.selected ? Theme.labelWeight : Font.Normal
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
            Label {
                text: prices.format(row.modelData.price)
                textFormat: Text.PlainText
                color: row.modelData.selected ? Theme.primary : Theme.textOnSurface
                font.pixelSize: Theme.bodyLargeSize
                font.weight: Theme.labelWeight
            }
        }
    }

    // Heading, code field with Verify, and the verification's message.
    component CouponSection: ColumnLayout {
        spacing: 8
        Label {
            text: Texts.t("payments.coupon.title")
            color: Theme.textOnSurface
            font.pixelSize: Theme.bodyMediumSize
            font.weight: Theme.labelWeight
        }
        RowLayout {
            spacing: 8
            Layout.fillWidth: true
            TextField {
                objectName: "couponField"
                placeholderText: Texts.t("payments.coupon.placeholder")
                text: vm.couponText
                onTextEdited: vm.couponText = text
                onAccepted: vm.verifyCoupon()
                Layout.fillWidth: true
            }
            Button {
                objectName: "verifyCouponButton"
                enabled: !vm.verifyingCoupon
                text: vm.verifyingCoupon ? "" : Texts.t("payments.coupon.verify")
                flat: true
                Material.foreground: Theme.primary
                onClicked: vm.verifyCoupon()
                BusyIndicator {
                    anchors.centerIn: parent
                    width: 20
                    height: 20
                    running: vm.verifyingCoupon
                    visible: running
                }
            }
        }
        Label {
            objectName: "couponMessage"
            visible: text.length > 0
            text: vm.couponMessage
            textFormat: Text.PlainText
            color: vm.couponVerified ? Theme.tertiary : Theme.error
            font.pixelSize: Theme.bodySmallSize
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
    }
}
