import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Zindle

// The frame of the input, picker and slider dialogs: a card with the title and a close button, the body and
// a row of buttons at the end. finish(result) closes with a result; any other close is a dismissal.
ThemedPopup {
    id: frame

    property string title
    property SettingsDialogBridge bridge
    default property alias body: bodyHolder.data
    property alias buttons: buttonRow.data
    signal finished(var result)

    property var _result: ({})

    function finish(result) {
        _result = result
        close()
    }
    onClosed: finished(_result)

    readonly property real sideInset: parent && parent.width > 500 ? parent.width * 0.3 : 40
    readonly property real maxHeight: parent ? parent.height * 0.7 : 400

    modal: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    padding: 0
    x: sideInset
    width: parent ? parent.width - 2 * sideInset : 320
    height: Math.min(implicitHeight, maxHeight)
    y: parent ? Math.round((parent.height - height) / 2) : 0

    Material.elevation: 6

    background: Rectangle {
        color: Theme.surface
        radius: Theme.dialogRadius
        border.color: Theme.outlineVariant
    }

    contentChildren: [
    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 8
            Layout.topMargin: 6
            Layout.bottomMargin: 6
            Label {
                objectName: "dialogTitle"
                text: frame.title
                font.pixelSize: Theme.bodyLargeSize
                font.bold: true
                // Long titles ("Auto Update Interval (in Hours)") wrap rather than lose their end.
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
            RoundButton {
                objectName: "closeButton"
                text: "\u2715"
                flat: true
                focusPolicy: Qt.NoFocus
                implicitWidth: 36
                implicitHeight: 36
                onClicked: frame.close()
            }
        }
        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.outlineVariant }

        Item {
            id: bodyHolder
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.margins: 16
            implicitHeight: childrenRect.height
        }

        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.outlineVariant }
        RowLayout {
            id: buttonRow
            Layout.alignment: Qt.AlignRight
            Layout.margins: 8
            spacing: 4
        }
    }
    ]
}
