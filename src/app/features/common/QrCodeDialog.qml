import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Zindle

// A QR code straight on the dimmed window with its caption below; a click outside or Escape closes it.
ThemedPopup {
    id: popup

    property string data
    property string message
    property int codeWidth: 268
    property color backgroundColor: "white"

    modal: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    padding: 8
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? Math.round((parent.height - height) / 2) : 0
    background: null

    contentItem: Column {
        spacing: 0

        QrCodeItem {
            objectName: "qrCode"
            width: popup.codeWidth
            height: popup.codeWidth
            text: popup.data
            backgroundColor: popup.backgroundColor
            Accessible.name: "qr code"
            Accessible.role: Accessible.Graphic
        }

        Label {
            objectName: "qrCaption"
            width: popup.codeWidth
            padding: 8
            horizontalAlignment: Text.AlignHCenter
            text: popup.message
            color: Theme.textOnBackground
            elide: Text.ElideRight
            maximumLineCount: 1
            textFormat: Text.PlainText
            background: Rectangle {
                color: Theme.background
            }
        }
    }
}
