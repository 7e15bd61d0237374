import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Zindle

// A number on a slider of equal steps; the chip and the handle's label show the value's text.
SettingsDialogFrame {
    id: dialog

    property real initialValue
    property real from: 0
    property real to: 1
    property int divisions: 1
    readonly property alias value: slider.value
    readonly property string label: bridge ? bridge.presentValue(slider.value) : String(slider.value)

    ColumnLayout {
        width: parent.width
        spacing: 12

        Label {
            objectName: "valueChip"
            text: dialog.label
            Layout.alignment: Qt.AlignHCenter
            padding: 8
            leftPadding: 14
            rightPadding: 14
            background: Rectangle {
                radius: height / 2
                color: Theme.primaryContainer
            }
            color: Theme.textOnPrimaryContainer
        }
        Slider {
            id: slider
            objectName: "slider"
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 280
            from: dialog.from
            to: dialog.to
            stepSize: dialog.divisions > 0 ? (dialog.to - dialog.from) / dialog.divisions : 0
            snapMode: Slider.SnapAlways
            value: dialog.initialValue
            ToolTip.visible: pressed
            ToolTip.text: dialog.label
        }
    }

    buttons: [
        Button {
            objectName: "resetButton"
            flat: true
            text: Texts.t("general.reset")
            onClicked: dialog.finish({ action: "reset" })
        },
        Button {
            objectName: "cancelButton"
            flat: true
            text: dialog.bridge ? dialog.bridge.cancelText : ""
            onClicked: dialog.close()
        },
        Button {
            objectName: "okButton"
            // Accented text: the app-wide Material background would fill a raised one in the page's colour.
            flat: true
            highlighted: true
            text: dialog.bridge ? dialog.bridge.okText : ""
            onClicked: dialog.finish({ action: "ok", value: slider.value })
        }
    ]
}
