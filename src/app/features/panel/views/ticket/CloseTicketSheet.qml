pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Zindle

// Asks before closing a ticket: Confirm finishes with true, Cancel with false, a dismissal with nothing.
TicketSheetPopup {
    id: confirmation
    objectName: "closeTicketSheet"

    implicitHeight: sheet.implicitHeight + 1

    contentChildren: [
        BrandSheet {
            id: sheet
            anchors.fill: parent
            anchors.topMargin: 1
            anchors.leftMargin: 1
            anchors.rightMargin: 1
            title: Texts.t("ticket.closeTicket")
            showDragHandle: true
            maxWidth: 640
            windowHeight: confirmation.parent ? confirmation.parent.height : 0
            onCloseRequested: confirmation.close()

            bodyItem: Label {
                text: Texts.t("ticket.closeTicketConfirm")
                color: Theme.textOnSurface
                font.pixelSize: Theme.bodyMediumSize
                wrapMode: Text.Wrap
            }

            actionsItem: ColumnLayout {
                spacing: 8
                Button {
                    objectName: "confirmCloseButton"
                    Material.background: Theme.error
                    Material.foreground: Theme.textOnError
                    text: Texts.t("ticket.confirm")
                    onClicked: confirmation.finish(true)
                    Layout.fillWidth: true
                }
                Button {
                    objectName: "cancelCloseButton"
                    flat: true
                    text: Texts.t("ticket.cancel")
                    onClicked: confirmation.finish(false)
                    Layout.fillWidth: true
                }
            }
        }
    ]
}
