import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Zindle

// A yes-or-no question: OK finishes with true; Cancel, a click outside or Escape with false.
ThemedDialog {
    id: dialog

    property string message
    // Optional glyph shown above the title.
    property url icon
    // Replaces the OK label when set.
    property string confirmText
    signal finished(var result)

    property bool _answer: false

    modal: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    // Centred by anchors, not by x and y bound to its own size: those bindings loop while the window is
    // resized. As wide as its text wants, between 280 and 560, and always 24 px clear of the window's sides.
    anchors.centerIn: parent
    readonly property real sideMargin: 24
    width: parent ? Math.min(Math.max(implicitWidth, 280), 560, parent.width - 2 * sideMargin) : implicitWidth
    height: parent ? Math.min(implicitHeight, parent.height - 2 * sideMargin) : implicitHeight
    padding: 24

    footer: DialogButtonBox {
        standardButtons: Dialog.Ok | Dialog.Cancel
        alignment: Qt.AlignRight
        background: null
        Component.onCompleted: {
            const ok = standardButton(Dialog.Ok)
            if (ok && dialog.confirmText.length > 0)
                ok.text = dialog.confirmText
        }
    }

    header: ColumnLayout {
        spacing: 12
        Image {
            visible: String(dialog.icon).length > 0
            source: dialog.icon
            sourceSize.width: 32
            sourceSize.height: 32
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 24
        }
        Label {
            objectName: "confirmationTitle"
            text: dialog.title
            textFormat: Text.PlainText
            visible: text.length > 0
            color: Theme.primary
            font.pixelSize: Theme.dialogTitleSize
            font.weight: Theme.titleWeight
            wrapMode: Text.Wrap
            Layout.fillWidth: true
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            Layout.topMargin: String(dialog.icon).length > 0 ? 0 : 24
        }
    }

    contentItem: Label {
        objectName: "confirmationMessage"
        text: dialog.message
        wrapMode: Text.Wrap
        color: Theme.textOnSurface
        textFormat: Text.PlainText
        font.pixelSize: Theme.bodyMediumSize
    }

    onAccepted: _answer = true
    onClosed: finished(_answer)
}
