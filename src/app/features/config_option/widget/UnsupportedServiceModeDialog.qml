pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Zindle

// Asks for an offered service mode in place of the stored one. No buttons and no way around it: only a
// stored pick closes it.
ThemedDialog {
    id: dialog

    property alias storedValue: vm.storedValue

    modal: true
    closePolicy: Popup.NoAutoClose
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? Math.round((parent.height - height) / 2) : 0
    width: parent ? Math.min(parent.width - 32, 468) : 468
    padding: 24
    topPadding: 16
    title: Texts.t("config.unsupportedServiceMode.title")

    UnsupportedServiceModeDialogModel {
        id: vm
        onCloseRequested: dialog.close()
    }

    header: Label {
        text: dialog.title
        color: Theme.primary
        font.pixelSize: Theme.dialogTitleSize
        font.weight: Theme.titleWeight
        wrapMode: Text.Wrap
        leftPadding: 24
        rightPadding: 24
        topPadding: 24
    }

    contentItem: Choices {
        model: vm
        maximumHeight: dialog.parent ? dialog.parent.height * 0.7 : 480
    }

    // The message, a 16-pixel gap and one card per offered mode, scrolling when taller than the window
    // allows. A component of its own: ids inside the deferred contentItem would make it immediate.
    component Choices: ScrollView {
        id: scroll

        required property UnsupportedServiceModeDialogModel model
        property real maximumHeight: 480

        implicitWidth: 420
        implicitHeight: Math.min(column.implicitHeight, maximumHeight)
        contentWidth: availableWidth
        clip: true

        Column {
            id: column
            width: scroll.availableWidth
            spacing: 0

            Label {
                objectName: "unsupportedModeMessage"
                width: column.width
                text: scroll.model.message
                wrapMode: Text.Wrap
                color: Theme.textOnSurface
                font.pixelSize: Theme.bodyMediumSize
                textFormat: Text.PlainText
            }

            Item {
                width: 1
                height: 16
            }

            Column {
                width: column.width
                spacing: 8

                Repeater {
                    model: scroll.model.cards
                    delegate: ItemDelegate {
                        id: card
                        required property string modelData
                        required property int index
                        objectName: "serviceModeCard" + card.index
                        width: column.width
                        enabled: !scroll.model.storing
                        text: card.modelData
                        onClicked: scroll.model.pick(card.index)
                        background: Rectangle {
                            radius: 12
                            color: card.down ? Theme.splash : Theme.surfaceContainerLow
                            border.color: Theme.outlineVariant
                        }
                        contentItem: Label {
                            text: card.text
                            color: Theme.textOnSurface
                            elide: Text.ElideRight
                            verticalAlignment: Text.AlignVCenter
                        }
                    }
                }
            }
        }
    }
}
