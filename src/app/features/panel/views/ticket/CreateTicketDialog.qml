pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Zindle

// The new-ticket sheet: subject, priority and description, checked on Submit. Finishes with true once the
// ticket is created; a dismissal gives no result, and a submission still under way then shows nothing.
TicketSheetPopup {
    id: dialog
    objectName: "createTicketDialog"

    property string subject
    property string description

    CreateTicketDialogModel {
        id: vm
        onCreated: dialog.finish(true)
    }

    implicitHeight: sheet.implicitHeight + 1

    contentChildren: [
        BrandSheet {
            id: sheet
            anchors.fill: parent
            anchors.topMargin: 1
            anchors.leftMargin: 1
            anchors.rightMargin: 1
            title: Texts.t("ticket.createTicket")
            subtitle: Texts.t("ticket.createFormDesc")
            showDragHandle: true
            maxWidth: 640
            windowHeight: dialog.parent ? dialog.parent.height : 0
            onCloseRequested: dialog.close()

            bodyItem: ColumnLayout {
                spacing: 8

                FieldTitle { text: Texts.t("ticket.subject") }
                TextField {
                    id: subjectField
                    objectName: "subjectField"
                    placeholderText: Texts.t("ticket.subjectHint")
                    text: dialog.subject
                    onTextChanged: dialog.subject = text
                    onAccepted: descriptionField.forceActiveFocus()
                    Layout.fillWidth: true
                }
                FieldError {
                    objectName: "subjectError"
                    text: vm.subjectError
                }

                FieldTitle {
                    text: Texts.t("ticket.priority")
                    Layout.topMargin: 8
                }
                Flow {
                    spacing: 8
                    Layout.fillWidth: true
                    Repeater {
                        model: [Texts.t("ticket.priorityLow"), Texts.t("ticket.priorityMedium"),
                            Texts.t("ticket.priorityHigh")]
                        delegate: LevelChip {}
                    }
                }

                FieldTitle {
                    text: Texts.t("ticket.message")
                    Layout.topMargin: 8
                }
                ScrollView {
                    id: descriptionScroll
                    // Four to eight lines.
                    readonly property real lineHeight: descriptionField.font.pixelSize * 1.45
                    Layout.fillWidth: true
                    Layout.preferredHeight: Math.max(lineHeight * 4,
                                                     Math.min(descriptionField.implicitHeight, lineHeight * 8))
                        + descriptionField.topPadding
                    TextArea {
                        id: descriptionField
                        objectName: "descriptionField"
                        placeholderText: Texts.t("ticket.messageHint")
                        textFormat: TextEdit.PlainText
                        wrapMode: TextEdit.Wrap
                        text: dialog.description
                        onTextChanged: dialog.description = text
                    }
                }
                FieldError {
                    objectName: "descriptionError"
                    text: vm.descriptionError
                }

                Label {
                    text: Texts.t("ticket.ticketTip")
                    color: Theme.textOnSurfaceVariant
                    font.pixelSize: Theme.bodySmallSize
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                    Layout.topMargin: 8
                }
            }

            actionsItem: Button {
                objectName: "submitTicketButton"
                Material.background: Theme.primary
                Material.foreground: Theme.textOnPrimary
                enabled: !vm.submitting
                text: vm.submitting ? "" : Texts.t("ticket.submit")
                onClicked: vm.submit(dialog.subject, dialog.description)
                BusyIndicator {
                    anchors.centerIn: parent
                    width: 24
                    height: 24
                    running: vm.submitting
                    visible: running
                }
            }
        }
    ]

    component FieldTitle: Label {
        color: Theme.textOnSurface
        font.pixelSize: Theme.bodyMediumSize
        font.weight: Theme.labelWeight
    }

    component FieldError: Label {
        visible: text.length > 0
        textFormat: Text.PlainText
        color: Theme.error
        font.pixelSize: Theme.bodySmallSize
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }

    // One of the three levels; exactly one is selected.
    component LevelChip: AbstractButton {
        id: chip

        required property string modelData
        required property int index
        readonly property bool selected: vm.level === index

        objectName: "levelChip" + index
        checkable: false
        padding: 8
        leftPadding: 14
        rightPadding: 14
        onClicked: vm.level = index
        background: Rectangle {
            radius: 8
            color: chip.selected ? Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.12)
                                 : chip.hovered ? Theme.highlight : "transparent"
            border.color: chip.selected ? Theme.primary : Theme.outline
        }
        contentItem: Label {
            text: (chip.selected ? "\u2713 " : "") + chip.modelData
            color: chip.selected ? Theme.primary : Theme.textOnSurface
            font.pixelSize: Theme.bodyMediumSize
            font.weight: chip.selected ? Font.DemiBold : Font.Normal
        }
    }
}
