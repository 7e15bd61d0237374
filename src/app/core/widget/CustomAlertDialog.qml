import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Zindle

// The message dialog: an optional title, the message in a 468-pixel scrolling box and one OK button.
// A click outside or Escape closes it too.
Dialog {
    id: dialog

    property string message

    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? Math.round((parent.height - height) / 2) : 0
    padding: 24
    topPadding: title.length > 0 ? 16 : 24

    // Popups take their colours from the theme, not from the item they are opened over.
    Material.theme: Theme.dark ? Material.Dark : Material.Light
    Material.primary: Theme.primary
    Material.accent: Theme.primary
    Material.background: Theme.surface
    Material.foreground: Theme.textOnSurface

    footer: DialogButtonBox {
        standardButtons: Dialog.Ok
        alignment: Qt.AlignRight
        background: null
    }

    background: Rectangle {
        color: Theme.surface
        radius: Theme.dialogRadius
    }

    header: Label {
        visible: dialog.title.length > 0
        text: dialog.title
        color: Theme.primary
        font.pixelSize: Theme.dialogTitleSize
        font.weight: Theme.titleWeight
        font.family: Theme.fontFamily.length > 0 ? Theme.fontFamily : Qt.application.font.family
        elide: Label.ElideRight
        leftPadding: 24
        rightPadding: 24
        topPadding: 24
    }

    contentItem: ScrollView {
        id: scroll
        implicitWidth: 468
        implicitHeight: Math.min(body.implicitHeight, dialog.parent ? dialog.parent.height * 0.6 : 400)
        contentWidth: availableWidth
        clip: true

        Label {
            id: body
            objectName: "alertMessage"
            width: scroll.availableWidth
            text: dialog.message
            wrapMode: Text.Wrap
            color: Theme.textOnSurface
            font.pixelSize: Theme.bodyMediumSize
            textFormat: Text.PlainText
        }
    }
}
