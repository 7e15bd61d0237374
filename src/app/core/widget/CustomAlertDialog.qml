import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Zindle

// The message dialog: an optional title, the message in a 468-pixel scrolling box and one OK button.
// A click outside or Escape closes it too.
ThemedDialog {
    id: dialog

    property string message

    modal: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? Math.round((parent.height - height) / 2) : 0
    padding: 24
    topPadding: title.length > 0 ? 16 : 24
    // As wide as the message box: a long title elides rather than widening the dialog.
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding, implicitFooterWidth)

    footer: DialogButtonBox {
        standardButtons: Dialog.Ok
        alignment: Qt.AlignRight
        background: null
    }

    header: Label {
        objectName: "alertTitle"
        visible: dialog.title.length > 0
        text: dialog.title
        textFormat: Text.PlainText
        color: Theme.primary
        font.pixelSize: Theme.dialogTitleSize
        font.weight: Theme.titleWeight
        font.family: Theme.fontFamily.length > 0 ? Theme.fontFamily : dialog.font.family
        elide: Label.ElideRight
        leftPadding: 24
        rightPadding: 24
        topPadding: 24
    }

    contentItem: MessageBox {
        text: dialog.message
        maximumHeight: dialog.parent ? dialog.parent.height * 0.6 : 400
    }

    // The message in a 468-pixel box that scrolls once taller than maximumHeight. A component of its own:
    // ids inside the deferred contentItem would make it immediate.
    component MessageBox: ScrollView {
        id: scroll

        property alias text: body.text
        property real maximumHeight: 400

        implicitWidth: 468
        implicitHeight: Math.min(body.implicitHeight, maximumHeight)
        contentWidth: availableWidth
        clip: true

        Label {
            id: body
            objectName: "alertMessage"
            width: scroll.availableWidth
            wrapMode: Text.Wrap
            color: Theme.textOnSurface
            font.pixelSize: Theme.bodyMediumSize
            textFormat: Text.PlainText
        }
    }
}
