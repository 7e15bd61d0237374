import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Zindle

// Unbound: Qt 6.4 does not load the list's header as a bound component, so its parts reach the page's ids.
// qmllint disable unqualified

// "Plans": the unpaid-order banner, an introduction and one card per plan, pull to refresh, the orders
// button and the support button. Rules live in PurchasePageModel.
Page {
    id: page

    implicitWidth: 368
    implicitHeight: 568
    background: Rectangle { color: Theme.background }

    PurchasePageModel {
        id: vm
        onPurchaseRequested: plan => page.showPurchaseSheet(plan)
    }

    Component.onCompleted: vm.fetchPlans()

    function showPurchaseSheet(plan) {
        const sheet = purchaseSheet.createObject(Overlay.overlay, { plan: plan }) as PurchaseDetailsDialog
        sheet.orderReady.connect(vm.refreshBanner)
        sheet.open()
    }

    Component {
        id: purchaseSheet
        PurchaseDetailsDialog {}
    }

    header: BrandPageHeader {
        title: Texts.t("purchase.pageTitle")
        ToolButton {
            objectName: "ordersButton"
            ToolTip.text: Texts.t("order.title")
            ToolTip.visible: hovered
            Accessible.name: Texts.t("order.title")
            contentItem: BrandIcon {
                name: "orders"
                size: 22
                iconColor: Theme.textOnSurface
            }
            onClicked: vm.openOrders()
        }
    }

    BusyIndicator {
        objectName: "plansLoading"
        anchors.centerIn: parent
        running: vm.loading
        visible: running
    }

    ListView {
        id: list
        objectName: "planList"
        visible: !vm.loading
        anchors.fill: parent
        clip: true
        spacing: 16
        topMargin: 12
        // Room for the support button over the last card.
        bottomMargin: 104
        boundsBehavior: Flickable.DragAndOvershootBounds
        model: !vm.failed ? vm.plans : []

        // The header grows once the plans and the banner arrive; until the user scrolls, keep its top in view
        // rather than the first card's.
        property bool userMoved: false
        onMovementStarted: userMoved = true
        Connections {
            target: list.headerItem
            function onHeightChanged() {
                if (!list.userMoved)
                    list.positionViewAtBeginning()
            }
        }
        onVisibleChanged: if (visible && !userMoved) positionViewAtBeginning()

        header: Column {
            width: list.width
            spacing: 0

            UnpaidOrderBanner {
                visible: vm.bannerShown
                width: Math.min(list.width - 32, 720)
                x: (list.width - width) / 2
            }
            Item {
                visible: vm.bannerShown
                width: 1
                height: 12
            }
            Introduction {
                visible: !vm.failed && vm.plans.length > 0
                width: Math.min(list.width - 32, 720)
                x: (list.width - width) / 2
            }
            Item {
                width: 1
                height: 16
            }
        }

        delegate: PlanCard {}

        PullToRefresh {
            flickable: list
            refreshing: vm.loading
            onRefresh: vm.fetchPlans()
        }
    }

    ColumnLayout {
        objectName: "plansMessage"
        visible: !vm.loading && (vm.failed || vm.plans.length === 0)
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 420)
        spacing: 10

        BrandIconBadge {
            large: true
            icon: vm.failed ? "warning" : "membership"
            Layout.alignment: Qt.AlignHCenter
        }
        Label {
            objectName: "plansMessageTitle"
            text: vm.failed ? Texts.t("purchase.loadFailed") : Texts.t("purchase.noPlans")
            color: Theme.textOnSurface
            font.pixelSize: Theme.bodyLargeSize
            font.weight: Theme.titleWeight
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            Layout.fillWidth: true
            Layout.topMargin: 6
        }
        Label {
            visible: !vm.failed
            text: Texts.t("purchase.noPlansDescription")
            color: Theme.textOnSurfaceVariant
            font.pixelSize: Theme.bodyMediumSize
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        Button {
            objectName: "plansRetry"
            visible: vm.failed
            Material.background: Theme.primary
            Material.foreground: Theme.textOnPrimary
            text: Texts.t("purchase.retry")
            onClicked: vm.fetchPlans()
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 6
        }
    }

    TicketFloatingButton {
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 16
    }

    // The first unpaid order, as a warning: tapping it pays it (when it can be paid from here).
    component UnpaidOrderBanner: ItemDelegate {
        id: banner
        objectName: "unpaidOrderBanner"
        enabled: vm.bannerTappable
        padding: 14
        onClicked: vm.bannerTapped(banner)
        background: Rectangle {
            radius: Theme.cardRadius
            color: Qt.rgba(Theme.error.r, Theme.error.g, Theme.error.b, banner.hovered ? 0.16 : 0.10)
            border.color: Qt.rgba(Theme.error.r, Theme.error.g, Theme.error.b, 0.45)
        }
        contentItem: RowLayout {
            spacing: 12
            BrandIcon {
                name: "payment"
                size: 24
                iconColor: Theme.error
                Layout.alignment: Qt.AlignVCenter
            }
            ColumnLayout {
                spacing: 2
                Layout.fillWidth: true
                Label {
                    text: Texts.t("order.unpaidOrder.title")
                    color: Theme.error
                    font.pixelSize: Theme.bodyMediumSize
                    font.weight: Theme.titleWeight
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
                Label {
                    objectName: "bannerOrderNumber"
                    text: vm.bannerOrderNumber
                    textFormat: Text.PlainText
                    color: Theme.textOnSurfaceVariant
                    font.pixelSize: Theme.bodySmallSize
                    elide: Text.ElideMiddle
                    Layout.fillWidth: true
                }
            }
            BrandIcon {
                objectName: "bannerChevron"
                visible: vm.bannerTappable
                name: "chevron"
                size: 22
                iconColor: Theme.error
            }
        }
    }

    component Introduction: RowLayout {
        spacing: 12
        ColumnLayout {
            spacing: 6
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            Label {
                text: Texts.t("purchase.pageSubtitle")
                color: Theme.textOnSurface
                font.pixelSize: Theme.titleLargeSize
                font.weight: Theme.headingWeight
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
            Label {
                text: Texts.t("purchase.pageDescription")
                color: Theme.textOnSurfaceVariant
                font.pixelSize: Theme.bodyMediumSize
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
        }
        AssetGenImage {
            readonly property int side: page.width >= 360 ? 156 : 128
            objectName: "plansCharacter"
            path: "assets/images/zindle_plans_character.png"
            Accessible.ignored: true
            Layout.preferredWidth: side
            Layout.preferredHeight: side
        }
    }

    // One plan: name and headline price beside the badge, the description, and the duration cue; the whole
    // card opens the purchase sheet.
    component PlanCard: ItemDelegate {
        id: card

        required property var modelData
        required property int index

        objectName: "planCard" + index
        width: Math.min(ListView.view.width - 32, 720)
        x: (ListView.view.width - width) / 2
        padding: 0
        Accessible.role: Accessible.Button
        Accessible.name: modelData.name
        onClicked: vm.openPurchase(index, card)

        background: Rectangle {
            radius: Theme.cardRadius
            color: card.hovered ? Qt.tint(Theme.card, Theme.highlight) : Theme.card
            border.color: Theme.outlineVariant
        }

        contentItem: ColumnLayout {
            spacing: 0
            RowLayout {
                spacing: 12
                Layout.fillWidth: true
                Layout.margins: 16
                ColumnLayout {
                    spacing: 4
                    Layout.fillWidth: true
                    Label {
                        objectName: "planName"
                        text: card.modelData.name
                        textFormat: Text.PlainText
                        color: Theme.textOnSurface
                        font.pixelSize: Theme.bodyLargeSize
                        font.weight: Theme.titleWeight
                        wrapMode: Text.Wrap
                        Layout.fillWidth: true
                    }
                    Row {
                        objectName: "planPrice"
                        // Scaled down to fit the card.
                        readonly property real fit: Math.min(1, parent.width / Math.max(1, implicitWidth))
                        spacing: 4
                        scale: fit
                        transformOrigin: Item.Left
                        Layout.fillWidth: true
                        PriceWidget {
                            price: card.modelData.price
                            color: Theme.primary
                            font.pixelSize: 26
                            font.weight: Theme.headingWeight
                        }
                        Label {
                            visible: card.modelData.period.length > 0
                            anchors.bottom: parent.bottom
                            anchors.bottomMargin: 5
                            text: card.modelData.period
                            color: Theme.textOnSurfaceVariant
                            font.pixelSize: Theme.bodyMediumSize
                        }
                    }
                }
                Rectangle {
                    Layout.alignment: Qt.AlignTop
                    implicitWidth: children[0].implicitWidth + 16
                    implicitHeight: children[0].implicitHeight + 8
                    radius: height / 2
                    color: Qt.rgba(Theme.tertiary.r, Theme.tertiary.g, Theme.tertiary.b, 0.14)
                    RowLayout {
                        anchors.centerIn: parent
                        spacing: 4
                        BrandIcon {
                            name: "plans"
                            size: 14
                            iconColor: Theme.tertiary
                        }
                        Label {
                            text: "Best Value"
                            color: Theme.tertiary
                            font.pixelSize: Theme.bodySmallSize
                            font.weight: Theme.labelWeight
                        }
                    }
                }
            }
            Rectangle {
                visible: card.modelData.content.length > 0
                implicitHeight: 1
                color: Theme.outlineVariant
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
            }
            PlanContentHtml {
                visible: card.modelData.content.length > 0
                content: card.modelData.content
                textColor: Theme.textOnSurface
                Layout.fillWidth: true
                Layout.margins: 16
            }
            Rectangle {
                radius: Theme.cardRadius
                color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.08)
                implicitHeight: children[0].implicitHeight + 20
                Layout.fillWidth: true
                Layout.margins: 6
                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 12
                    anchors.rightMargin: 8
                    Label {
                        text: Texts.t("purchase.subscriptionDuration")
                        color: Theme.primary
                        font.pixelSize: Theme.bodyMediumSize
                        font.weight: Theme.labelWeight
                        elide: Text.ElideRight
                        Layout.fillWidth: true
                    }
                    BrandIcon {
                        name: "chevron"
                        size: 20
                        iconColor: Theme.primary
                    }
                }
            }
        }
    }
}
