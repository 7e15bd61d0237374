pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Zindle

// One ticket's conversation: the ticket card, the messages as bubbles, the reply bar and Close Ticket while
// the ticket is not closed. Rules live in TicketDetailPageModel; the page leaves with true once closed.
Page {
    id: page
    objectName: "ticketDetailPage"

    // The ticket handed in by the list (its fields under the panel's keys).
    property var ticket: ({})

    implicitWidth: 368
    implicitHeight: 568
    background: Rectangle { color: Theme.background }

    TicketDetailPageModel {
        id: vm
        ticket: page.ticket
        onScrollToEndRequested: page.scrollPending = true
        onCloseRequested: result => AppRouter.pop(result)
    }

    Component.onCompleted: vm.load()

    // Set after a load: the next drawn frame has the conversation laid out, then it scrolls to its end.
    property bool scrollPending: false
    Connections {
        target: page.Window.window
        enabled: page.scrollPending
        function onFrameSwapped() {
            page.scrollPending = false
            page.scrollToEnd()
            settling.restart()
        }
    }
    // That frame may have been under way when the load came: a layout that lands just after it scrolls too.
    Timer {
        id: settling
        interval: 150
    }

    function scrollToEnd() {
        const end = Math.max(0, list.contentHeight - list.height)
        scroll.to = end
        scroll.restart()
    }

    function confirmClose() {
        const sheet = closeSheet.createObject(page) as CloseTicketSheet
        sheet.finished.connect(result => vm.closeConfirmed(result))
        sheet.open()
    }

    Component {
        id: closeSheet
        CloseTicketSheet {}
    }

    header: BrandPageHeader {
        title: Texts.t("ticket.ticketDetail")
        Button {
            objectName: "closeTicketButton"
            visible: vm.open
            enabled: !vm.loading
            flat: true
            text: Texts.t("ticket.closeTicket")
            onClicked: page.confirmClose()
        }
    }

    Flickable {
        id: list
        objectName: "conversation"
        anchors.fill: parent
        clip: true
        contentWidth: width
        contentHeight: column.implicitHeight + 24
        boundsBehavior: Flickable.DragAndOvershootBounds
        // Pulled down past the top and let go: load again.
        onDragEnded: if (verticalOvershoot < -64) vm.load()
        onContentHeightChanged: if (settling.running) page.scrollToEnd()
        ScrollBar.vertical: ScrollBar {}

        NumberAnimation {
            id: scroll
            target: list
            property: "contentY"
            duration: 300
            easing.type: Easing.OutCubic
        }

        ColumnLayout {
            id: column
            y: 8
            width: list.width
            spacing: 0

            TicketCard {
                Layout.fillWidth: true
                Layout.maximumWidth: 760
                Layout.alignment: Qt.AlignHCenter
                Layout.leftMargin: 16
                Layout.rightMargin: 16
            }

            BusyIndicator {
                objectName: "conversationLoading"
                visible: vm.loading
                running: visible
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 24
            }

            ColumnLayout {
                objectName: "conversationError"
                visible: !vm.loading && vm.loadError.length > 0
                spacing: 12
                Layout.preferredWidth: column.width - 48
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 24
                Label {
                    objectName: "conversationErrorText"
                    text: vm.loadError
                    textFormat: Text.PlainText
                    color: Theme.textOnSurfaceVariant
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
                Button {
                    objectName: "conversationRetry"
                    Material.background: Theme.primary
                    Material.foreground: Theme.textOnPrimary
                    text: Texts.t("ticket.retry")
                    onClicked: vm.load()
                    Layout.alignment: Qt.AlignHCenter
                }
            }

            Column {
                objectName: "noMessages"
                visible: !vm.loading && vm.loadError.length === 0 && vm.messages.length === 0
                spacing: 12
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 40
                BrandIconBadge {
                    large: true
                    icon: "chat"
                    anchors.horizontalCenter: parent.horizontalCenter
                }
                Label {
                    text: Texts.t("ticket.noMessages")
                    color: Theme.textOnSurfaceVariant
                    font.pixelSize: Theme.bodyLargeSize
                    anchors.horizontalCenter: parent.horizontalCenter
                }
            }

            Repeater {
                model: !vm.loading && vm.loadError.length === 0 ? vm.messages : []
                delegate: Bubble {
                    Layout.fillWidth: true
                    Layout.topMargin: 14
                }
            }
        }
    }

    footer: Rectangle {
        objectName: "replyBar"
        visible: vm.open
        implicitHeight: visible ? replyRow.implicitHeight + 24 : 0
        color: Theme.background

        Rectangle {
            anchors.top: parent.top
            width: parent.width
            height: 1
            color: Theme.outlineVariant
        }

        RowLayout {
            id: replyRow
            anchors.fill: parent
            anchors.leftMargin: 16
            anchors.rightMargin: 16
            anchors.topMargin: 12
            anchors.bottomMargin: 12
            spacing: 10

            ScrollView {
                id: replyScroll
                readonly property real lineHeight: replyField.font.pixelSize * 1.45
                // One to four lines.
                Layout.fillWidth: true
                Layout.preferredHeight: Math.min(Math.max(replyField.implicitHeight, 48),
                                                 lineHeight * 4 + replyField.topPadding + replyField.bottomPadding)
                Layout.alignment: Qt.AlignBottom
                TextArea {
                    id: replyField
                    objectName: "replyField"
                    placeholderText: Texts.t("ticket.replyHint")
                    textFormat: TextEdit.PlainText
                    wrapMode: TextEdit.Wrap
                    text: vm.reply
                    onTextChanged: if (text !== vm.reply) vm.reply = text
                    background: Rectangle {
                        radius: 14
                        color: Theme.surfaceContainerLow
                        border.color: replyField.activeFocus ? Theme.primary : Theme.outlineVariant
                    }
                    leftPadding: 14
                    rightPadding: 14
                    topPadding: 12
                    bottomPadding: 12
                }
            }

            Button {
                id: sendButton
                objectName: "sendButton"
                implicitWidth: 48
                implicitHeight: 48
                padding: 0
                enabled: !vm.sending && !vm.loading
                ToolTip.text: Texts.t("ticket.send")
                ToolTip.visible: hovered
                Accessible.name: Texts.t("ticket.send")
                Layout.alignment: Qt.AlignBottom
                onClicked: vm.sendReply()
                background: Rectangle {
                    radius: 14
                    color: sendButton.enabled ? Theme.primary
                                              : Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.38)
                }
                contentItem: Item {
                    BrandIcon {
                        anchors.centerIn: parent
                        visible: !vm.sending
                        name: "send"
                        size: 22
                        iconColor: Theme.textOnPrimary
                    }
                    BusyIndicator {
                        anchors.centerIn: parent
                        width: 28
                        height: 28
                        visible: vm.sending
                        running: visible
                    }
                }
            }
        }
    }

    // The ticket: icon badge and subject, status and priority, creation time.
    component TicketCard: Rectangle {
        objectName: "ticketCard"
        implicitHeight: cardColumn.implicitHeight + 32
        radius: Theme.cardRadius
        color: Theme.card
        border.color: Theme.outlineVariant

        ColumnLayout {
            id: cardColumn
            anchors.fill: parent
            anchors.margins: 16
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
                    text: vm.subject
                    textFormat: Text.PlainText
                    color: Theme.textOnSurface
                    font.pixelSize: Theme.titleLargeSize - 2
                    font.weight: Theme.titleWeight
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
            }
            Flow {
                spacing: 8
                Layout.fillWidth: true
                TicketInfoBadge {
                    objectName: "ticketStatus"
                    text: vm.statusText
                    tint: vm.open ? Theme.primary : Theme.textOnSurfaceVariant
                }
                TicketInfoBadge {
                    objectName: "ticketPriority"
                    text: vm.priorityText
                    tint: Theme.textOnSurfaceVariant
                }
            }
            Label {
                objectName: "ticketCreated"
                text: vm.createdText
                textFormat: Text.PlainText
                color: Theme.textOnSurfaceVariant
                font.pixelSize: Theme.bodySmallSize
            }
        }
    }

    // One message: author label, the text (selectable) in a rounded box, its time. Own messages stand at the
    // end in the primary colour; the others at the start behind a person badge. 36 px stay free on the far
    // side.
    component Bubble: Item {
        id: bubble

        required property var modelData
        required property int index
        readonly property bool mine: modelData.mine
        readonly property real sideGap: 36
        readonly property real avatarSpace: mine ? 0 : 36 + 8
        readonly property real maxBox: Math.min(width, 760) - sideGap - avatarSpace - 32

        objectName: "bubble" + index
        implicitHeight: bubbleColumn.implicitHeight

        BrandIconBadge {
            visible: !bubble.mine
            icon: "account"
            x: 16
            y: author.height + 4
        }

        ColumnLayout {
            id: bubbleColumn
            spacing: 4
            x: bubble.mine ? bubble.width - 16 - width : 16 + bubble.avatarSpace
            width: Math.min(bubble.maxBox, Math.max(author.implicitWidth, textBox.implicitWidth, time.implicitWidth))

            Label {
                id: author
                objectName: "bubbleAuthor"
                text: bubble.modelData.author
                color: Theme.textOnSurfaceVariant
                font.pixelSize: Theme.bodySmallSize
                font.weight: Font.DemiBold
                Layout.alignment: bubble.mine ? Qt.AlignRight : Qt.AlignLeft
            }
            Rectangle {
                id: textBox
                implicitWidth: Math.min(bubble.maxBox, messageText.implicitWidth + 28)
                implicitHeight: messageText.implicitHeight + 20
                radius: 16
                color: bubble.mine ? Theme.primary : Theme.surfaceContainerLow
                border.color: bubble.mine ? "transparent" : Theme.outlineVariant
                Layout.alignment: bubble.mine ? Qt.AlignRight : Qt.AlignLeft

                TextEdit {
                    id: messageText
                    objectName: "bubbleText"
                    x: 14
                    y: 10
                    width: textBox.width - 28
                    text: bubble.modelData.text
                    textFormat: TextEdit.PlainText
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.Wrap
                    color: bubble.mine ? Theme.textOnPrimary : Theme.textOnSurface
                    selectionColor: bubble.mine ? Theme.textOnPrimary : Theme.primary
                    selectedTextColor: bubble.mine ? Theme.primary : Theme.textOnPrimary
                    font.pixelSize: Theme.bodyMediumSize
                }
            }
            Label {
                id: time
                objectName: "bubbleTime"
                text: bubble.modelData.timeText
                color: Theme.textOnSurfaceVariant
                font.pixelSize: 11
                Layout.alignment: bubble.mine ? Qt.AlignRight : Qt.AlignLeft
            }
        }
    }
}
