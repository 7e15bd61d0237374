pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Zindle

// "My Tickets": the user's tickets as cards, pull to refresh, and the new-ticket sheet. Rules live in
// TicketListPageModel.
Page {
    id: page
    objectName: "ticketListPage"

    implicitWidth: 368
    implicitHeight: 568
    background: Rectangle { color: Theme.background }

    TicketListPageModel {
        id: vm
    }

    Component.onCompleted: vm.load()

    function showCreateTicketDialog() {
        const sheet = createSheet.createObject(page) as CreateTicketDialog
        sheet.finished.connect(result => vm.createSheetClosed(result))
        sheet.open()
    }

    Component {
        id: createSheet
        CreateTicketDialog {}
    }

    header: BrandPageHeader { title: Texts.t("ticket.myTickets") }

    ListView {
        id: list
        objectName: "ticketList"
        anchors.fill: parent
        clip: true
        spacing: 12
        topMargin: 8
        bottomMargin: 16
        boundsBehavior: Flickable.DragAndOvershootBounds
        model: !vm.loading && vm.loadError.length === 0 ? vm.tickets : []
        // Pulled down past the top and let go: load again.
        onDragEnded: if (verticalOvershoot < -64) vm.load()

        delegate: TicketCard {}

        BusyIndicator {
            objectName: "ticketListLoading"
            anchors.centerIn: parent
            running: vm.loading
            visible: running
        }

        ColumnLayout {
            objectName: "ticketListMessage"
            visible: !vm.loading && (vm.loadError.length > 0 || vm.tickets.length === 0)
            anchors.centerIn: parent
            width: Math.min(parent.width - 48, 420)
            spacing: 10

            BrandIconBadge {
                large: true
                icon: vm.loadError.length > 0 ? "warning" : "inbox"
                Layout.alignment: Qt.AlignHCenter
            }
            Label {
                objectName: "ticketListMessageTitle"
                text: vm.loadError.length > 0 ? Texts.t("ticket.loadTicketsFailed") : Texts.t("ticket.noTickets")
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
                objectName: "ticketListMessageLine"
                text: vm.loadError.length > 0 ? vm.loadError : Texts.t("ticket.noTicketsDesc")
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
                objectName: "ticketListRetry"
                visible: vm.loadError.length > 0
                Material.background: Theme.primary
                Material.foreground: Theme.textOnPrimary
                text: Texts.t("ticket.retry")
                onClicked: vm.load()
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 6
            }
        }
    }

    footer: Rectangle {
        implicitHeight: createButton.implicitHeight + 32
        color: Theme.background

        Rectangle {
            anchors.top: parent.top
            width: parent.width
            height: 1
            color: Theme.outlineVariant
        }

        Button {
            id: createButton
            objectName: "createTicketButton"
            anchors.centerIn: parent
            width: Math.min(parent.width - 32, 640)
            Material.background: Theme.primary
            Material.foreground: Theme.textOnPrimary
            icon.width: 0
            onClicked: page.showCreateTicketDialog()
            contentItem: RowLayout {
                spacing: 8
                Item { Layout.fillWidth: true }
                BrandIcon {
                    name: "add"
                    size: 20
                    iconColor: Theme.textOnPrimary
                }
                Label {
                    text: Texts.t("ticket.createTicket")
                    color: Theme.textOnPrimary
                    font.weight: Theme.labelWeight
                    elide: Text.ElideRight
                    Layout.maximumWidth: createButton.availableWidth - 28
                }
                Item { Layout.fillWidth: true }
            }
        }
    }

    // One ticket: icon badge, subject (two lines at most) and chevron; status and priority; relative time.
    component TicketCard: ItemDelegate {
        id: card

        required property var modelData
        required property int index

        objectName: "ticketCard" + index
        width: Math.min(ListView.view.width - 32, 640)
        x: (ListView.view.width - width) / 2
        padding: 16
        onClicked: vm.openTicket(index)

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
                    icon: "ticket"
                    Layout.alignment: Qt.AlignTop
                }
                Label {
                    objectName: "ticketSubject"
                    text: card.modelData.subject
                    textFormat: Text.PlainText
                    color: Theme.textOnSurface
                    font.pixelSize: Theme.bodyLargeSize
                    font.bold: true
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignVCenter
                }
                BrandIcon {
                    name: "chevron"
                    size: 22
                    iconColor: Theme.textOnSurfaceVariant
                }
            }
            Flow {
                spacing: 8
                Layout.fillWidth: true
                TicketInfoBadge {
                    objectName: "ticketStatus"
                    text: card.modelData.statusText
                    tint: card.modelData.open ? Theme.primary : Theme.textOnSurfaceVariant
                }
                TicketInfoBadge {
                    objectName: "ticketPriority"
                    text: card.modelData.priorityText
                    tint: Theme.textOnSurfaceVariant
                }
            }
            Label {
                objectName: "ticketTime"
                text: card.modelData.timeText
                textFormat: Text.PlainText
                color: Theme.textOnSurfaceVariant
                font.pixelSize: Theme.bodySmallSize
            }
        }
    }
}
