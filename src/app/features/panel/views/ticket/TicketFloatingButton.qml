import QtQuick
import QtQuick.Controls
import Zindle

// The round support button: opens "My Tickets"; a pulsing red badge while a ticket is not closed.
Item {
    id: fab
    objectName: "ticketFloatingButton"

    implicitWidth: 56
    implicitHeight: 56

    TicketFloatingButtonModel {
        id: vm
    }

    Component.onCompleted: vm.checkUnreadTickets()

    RoundButton {
        id: button
        objectName: "ticketButton"
        anchors.fill: parent
        padding: 0
        ToolTip.text: Texts.t("ticket.ticketSystemTooltip")
        ToolTip.visible: hovered
        Accessible.name: Texts.t("ticket.ticketSystemTooltip")
        onClicked: vm.openTicketList()
        background: Rectangle {
            radius: width / 2
            color: button.down ? Qt.darker(Theme.primary, 1.15) : button.hovered ? Qt.lighter(Theme.primary, 1.08)
                                                                                  : Theme.primary
        }
        contentItem: BrandIcon {
            name: "support"
            size: 26
            iconColor: "#FFFFFF"
        }
    }

    Rectangle {
        id: badge
        objectName: "ticketBadge"
        visible: vm.hasOpenTickets
        width: 18
        height: 18
        radius: 9
        // On the top right corner, a little outside the button.
        x: fab.width - width + 3
        y: -3
        color: "#F44336"
        border.color: "#FFFFFF"
        border.width: 2

        Rectangle {
            anchors.centerIn: parent
            width: 6
            height: 6
            radius: 3
            color: "#FFFFFF"
        }
    }

    // Pulses while the badge is on screen; a pulse of a hidden badge would only keep the window drawing.
    SequentialAnimation {
        objectName: "ticketPulse"
        running: badge.visible
        loops: Animation.Infinite
        onRunningChanged: if (!running) badge.scale = 1
        NumberAnimation {
            target: badge
            property: "scale"
            from: 1.0
            to: 1.2
            duration: 1500
            easing.type: Easing.InOutQuad
        }
        NumberAnimation {
            target: badge
            property: "scale"
            from: 1.2
            to: 1.0
            duration: 1500
            easing.type: Easing.InOutQuad
        }
    }
}
